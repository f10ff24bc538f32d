// The "Misc" page: the aliases of FTPS.INI ([Aliases] name=directory). Aliases are added and
// changed here, never deleted.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "dialogs/config_page.h"

namespace qftp {

class MiscPage : public ConfigPage {
 public:
  explicit MiscPage(ServerConfigContext& context);
  void Load() override;

 private:
  void NameChanged(const QString& name);
  void NewClick();
  void SaveClick();
  void BrowseClick();

  QComboBox* ComboBox3;  // "Alias name:"
  QLineEdit* Edit14;     // "Actual path:"
};

}  // namespace qftp
