// The "Anonymous" page: the [Anonymous] section of FTPS.INI.
#pragma once

#include <QCheckBox>
#include <QLineEdit>

#include "dialogs/config_page.h"

namespace qftp {

class AnonymousPage : public ConfigPage {
 public:
  explicit AnonymousPage(ServerConfigContext& context);
  void Load() override;

 private:
  void SaveClick();
  void BrowseClick();

  QCheckBox* CheckBox1;  // "Allow Anonymous"
  QCheckBox* CheckBox2;  // "Force full e-mail as pass"
  QLineEdit* Edit1;      // "Anonymous root:"
  QLineEdit* Edit13;     // "Read-only directories:"
  QLineEdit* Edit6;      // "Read-Write directories:"
  QLineEdit* Edit7;      // "Maximum anon connections:"
  BrowseTarget* target_;
};

}  // namespace qftp
