// The "Messages" page: edits the welcome and goodbye files that the server sends (Welcome.FTP
// and Bye.FTP in the configuration directory).
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>

#include "dialogs/config_page.h"

namespace qftp {

class MessagesPage : public ConfigPage {
 public:
  explicit MessagesPage(ServerConfigContext& context);
  void Load() override;

  // The file being edited; empty until a message is chosen.
  const QString& FileName() const { return fileName_; }

 private:
  void MessageChosen(const QString& text);
  void NoMessage();
  void SaveClick();
  void DeleteClick();

  QComboBox* ComboBox2;  // "Message to edit:"
  QPlainTextEdit* Memo1;
  QString fileName_;
  bool latin1_ = false;  // the file was not UTF-8: it is written back as it was read
};

}  // namespace qftp
