// What the pages of the server configuration dialog share: the dialog's INI accessor (present
// only while the dialog is shown), the directory picker of the Browse buttons, and the report of
// a failed write.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QWidget>
#include <memory>

#include "dialogs/dir_dlg.h"
#include "platform/ini_file.h"

namespace qftp {

struct ServerConfigContext {
  QString configDir;
  TBtnRightDlg& picker;
  std::unique_ptr<IniFile> ini;  // created when the dialog is shown, freed when it closes

  QString PathOf(const char* fileName) const { return configDir + '/' + fileName; }
};

class ConfigPage : public QWidget {
 public:
  explicit ConfigPage(ServerConfigContext& context) : context_(context) {}
  // Fills the page from the file; called each time the dialog is shown.
  virtual void Load() = 0;

 protected:
  IniFile& Ini() { return *context_.ini; }
  // Runs one Save: the keys are written in order; a failed write stops there and is shown, and
  // the keys written before it stay written. False when a write failed.
  template <class Fn>
  bool Saving(Fn&& writes) {
    if (!context_.ini) return false;
    try {
      writes();
      return true;
    } catch (const IniWriteError& e) {
      ReportWriteError(e);
      return false;
    }
  }
  void ReportWriteError(const IniWriteError& e);
  // Shows the picker modally; true and the directory in `dir` when it closes with OK.
  bool PickDirectory(QString& dir);

  ServerConfigContext& context_;
};

// Remembers which of a page's directory fields had the focus last: that field is the target of
// the page's Browse button. No target until one of them was focused.
class BrowseTarget : public QObject {
 public:
  explicit BrowseTarget(QObject* parent) : QObject(parent) {}
  void Watch(QLineEdit* field);
  QLineEdit* Field() const { return field_; }
  // Puts `dir` into the target: as its text when it is empty, else after a ";".
  void Append(const QString& dir);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* field_ = nullptr;
};

}  // namespace qftp
