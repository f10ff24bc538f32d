// The "Users" page: one section of FTPS.INI per named user, with its password, home directory
// and directory lists.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/config_page.h"

namespace qftp {

class UsersPage : public ConfigPage {
 public:
  explicit UsersPage(ServerConfigContext& context);
  void Load() override;

  // The section heads that are not users; compared exactly, so "[SECURITY]" is a user.
  static bool IsReservedSection(const QString& name);

 private:
  void NameChanged(const QString& name);
  void NewClick();
  void SaveClick();
  void DeleteClick();
  void BrowseClick();
  void ClearFields();

  QComboBox* ComboBox1;  // "User Name:"
  QLineEdit* Edit4;      // "Password:"
  QLineEdit* Edit5;      // "Home directory:"
  QLineEdit* Edit2;      // "Read-Only dirs:"
  QLineEdit* Edit3;      // "Read-Write dirs:"
  BrowseTarget* target_;
};

}  // namespace qftp
