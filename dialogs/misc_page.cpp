/*
 * Edits the [Aliases] section of the server settings. Load lists the alias names in the name box
 * and clears the fields, and picking a name shows its stored path. Save writes the typed name and
 * path as one key; Browse only fills the path field, so nothing reaches the file until Save.
 */
#include "dialogs/misc_page.h"

#include <QGroupBox>
#include <QPushButton>

#include "dialogs/dialog_kit.h"
#include "server/ftps_keys.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::ToStd;

MiscPage::MiscPage(ServerConfigContext& context) : ConfigPage(context) {
  auto* aliases =
      dialogs::Place(new QGroupBox("Aliases", this), "GroupBox1", "Aliases", 8, 6, 364, 130);
  ComboBox3 = dialogs::AddNameBox(aliases, "ComboBox3", "Alias name:", 104, 24, 150);
  Edit14 = AddEdit(aliases, "Edit14", "Actual path:", 104, 56, 248);
  AddLabel(aliases, "Alias name:", ComboBox3, 12, 27, 88);
  AddLabel(aliases, "Actual path:", Edit14, 12, 59, 88);
  auto* newButton = AddButton(aliases, "Button14", "New", 104, 94);
  auto* save = AddButton(aliases, "Button15", "Save", 190, 94);
  auto* browse = AddButton(aliases, "Button16", "Browse", 277, 94);
  connect(ComboBox3, &QComboBox::currentTextChanged, this, &MiscPage::NameChanged);
  connect(newButton, &QPushButton::clicked, this, &MiscPage::NewClick);
  connect(save, &QPushButton::clicked, this, &MiscPage::SaveClick);
  connect(browse, &QPushButton::clicked, this, &MiscPage::BrowseClick);
}

void MiscPage::Load() {
  QStringList names;
  for (const std::string& key : Ini().ReadSection(ftps_keys::kAliases)) names << FromStd(key);
  dialogs::SetItemsKeepingText(ComboBox3, names);
  // Clearing after the list is set leaves no alias chosen, so a Save needs a name typed or picked
  // first.
  NewClick();
}

void MiscPage::NameChanged(const QString& name) {
  // context_.ini is null while the dialog is hidden, so a text change then reads nothing.
  if (name.isEmpty() || !context_.ini) return;
  Edit14->setText(FromStd(Ini().ReadString(ftps_keys::kAliases, ToStd(name), "")));
}

void MiscPage::NewClick() {
  dialogs::SetTextQuietly(ComboBox3, "");
  Edit14->clear();
}

void MiscPage::SaveClick() {
  const QString name = ComboBox3->currentText();
  if (name.isEmpty()) return;
  if (Saving([&] { Ini().WriteString(ftps_keys::kAliases, ToStd(name), ToStd(Edit14->text())); })) {
    // A name is appended, at the end and unsorted, only after the write succeeded and only if it
    // is not already listed in any case; re-saving "Docs" when "docs" is listed adds nothing.
    if (dialogs::FindWithoutCase(ComboBox3, name) < 0) {
      dialogs::InsertItemKeepingText(ComboBox3, ComboBox3->count(), name);
    }
  }
}

void MiscPage::BrowseClick() {
  QString dir;
  if (PickDirectory(dir)) Edit14->setText(dir);
}

}  // namespace qftp
