// The "Security" page: the [Security] section of FTPS.INI, and a test of the IP filter as typed.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "dialogs/config_page.h"

namespace qftp {

class SecurityPage : public ConfigPage {
 public:
  explicit SecurityPage(ServerConfigContext& context);
  void Load() override;

 private:
  void SaveClick();
  void Button12Click();
  int LogLevel() const;

  QLineEdit* Edit8;   // "Max Conns:"
  QLineEdit* Edit9;   // "Timeout:"
  QLineEdit* Edit10;  // "Listening Port:"
  QLineEdit* Edit11;  // "IP filter:"
  QLineEdit* Edit15;  // "Ban after failed logins:"
  QLineEdit* Edit16;  // "Ban minutes:"
  QLineEdit* Edit17;  // "Max conns per IP:"
  QRadioButton* levels_[3];
  QLineEdit* Edit12;  // the address to test
  QLabel* Label10;    // "Pass" or "No Pass"
};

}  // namespace qftp
