// The "Users" page: one section of FTPS.INI per named user, with its password, home directory
// and directory lists.
#pragma once

#include <QCheckBox>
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
  // The names that Save and Delete refuse, in any case: saving one would write into that
  // settings section, deleting it would erase the settings.
  static bool IsSettingsSection(const QString& name);

 private:
  void NameChanged(const QString& name);
  void NewClick();
  void SaveClick();
  void DeleteClick();
  void BrowseClick();
  void ClearFields();
  // Refuses a settings section's name with a message; true when refused.
  bool RefusedName(const QString& name);

  QComboBox* ComboBox1;  // "User Name:"
  QLineEdit* Edit4;      // "Password:"
  QLineEdit* Edit5;      // "Home directory:"
  QLineEdit* Edit2;      // "Read-Only dirs:"
  QLineEdit* Edit3;      // "Read-Write dirs:"
  QCheckBox* CheckBox3;  // Confine: the home directory is the user's root
  QCheckBox* CheckBox4;  // AllowFXP: server-to-server copies
  BrowseTarget* target_;
};

}  // namespace qftp
