/*
 * Edits the user sections of the server settings: one section per user name, holding the password,
 * home directory, directory lists and the Confine and AllowFXP flags. Load lists the sections that
 * are not settings sections, and NameChanged fills the fields from the chosen section. Save and
 * Delete write or erase that section and keep the name box in step. Settings sections are hidden
 * from the list only when spelt exactly, but Save and Delete refuse their names in any case and
 * with surrounding spaces. Browse adds a picked directory through target_, which watches the three
 * directory fields.
 */
#include "dialogs/users_page.h"

#include "dialogs/dialog_kit.h"
#include "dialogs/section_heads.h"
#include "server/ftps_keys.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::Place;
using dialogs::ToStd;

namespace {

constexpr const char* kConfineCaption = "Home directory is the user's root";
constexpr const char* kFxpCaption = "Allow server-to-server copies (FXP)";

bool IsYes(const std::string& value) {
  // Surrounding spaces and case are ignored: " yes " and "Yes" count, "Y" and "1" do not.
  return QString::fromStdString(value).trimmed().compare("YES", Qt::CaseInsensitive) == 0;
}

}  // namespace

UsersPage::UsersPage(ServerConfigContext& context)
    : ConfigPage(context), target_(new BrowseTarget(this)) {
  ComboBox1 = dialogs::AddNameBox(this, "ComboBox1", "User Name:", 128, 14, 160);
  Edit4 = AddEdit(this, "Edit4", "Password:", 128, 46, 160);
  Edit4->setEchoMode(QLineEdit::Password);
  Edit5 = AddEdit(this, "Edit5", "Home directory:", 128, 78, 236);
  Edit2 = AddEdit(this, "Edit2", "Read-Only dirs:", 128, 110, 236);
  Edit3 = AddEdit(this, "Edit3", "Read-Write dirs:", 128, 142, 236);
  AddLabel(this, "User Name:", ComboBox1, 16, 17, 108);
  AddLabel(this, "Password:", Edit4, 16, 49, 108);
  AddLabel(this, "Home directory:", Edit5, 16, 81, 108);
  AddLabel(this, "Read-Only dirs:", Edit2, 16, 113, 108);
  AddLabel(this, "Read-Write dirs:", Edit3, 16, 145, 108);
  for (QLineEdit* field : {Edit5, Edit2, Edit3}) target_->Watch(field);
  CheckBox3 =
      Place(new QCheckBox(kConfineCaption, this), "CheckBox3", kConfineCaption, 128, 168, 236, 20);
  CheckBox4 = Place(new QCheckBox(kFxpCaption, this), "CheckBox4", kFxpCaption, 128, 188, 236, 20);
  CheckBox3->setToolTip("Confine=YES: the user sees its home directory as \"/\" and nothing above");
  CheckBox4->setToolTip("AllowFXP=YES: data connections with hosts other than the user's own");
  // Checked to match ClearFields, so a fresh page starts out confining a new user.
  CheckBox3->setChecked(true);

  auto* newButton = AddButton(this, "Button1", "New", 16, 214);
  auto* save = AddButton(this, "Button2", "Save", 104, 214);
  auto* erase = AddButton(this, "Button3", "Delete", 192, 214);
  auto* browse = AddButton(this, "Button4", "Browse", 289, 214);
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &UsersPage::NameChanged);
  connect(newButton, &QPushButton::clicked, this, &UsersPage::NewClick);
  connect(save, &QPushButton::clicked, this, &UsersPage::SaveClick);
  connect(erase, &QPushButton::clicked, this, &UsersPage::DeleteClick);
  connect(browse, &QPushButton::clicked, this, &UsersPage::BrowseClick);
}

bool UsersPage::IsReservedSection(const QString& name) {
  for (std::string_view section : ftps_keys::kSettingsSections) {
    if (name == QLatin1String(section.data(), static_cast<qsizetype>(section.size()))) return true;
  }
  return false;
}

bool UsersPage::IsSettingsSection(const QString& name) {
  for (std::string_view section : ftps_keys::kSettingsSections) {
    const QLatin1String text(section.data(), static_cast<qsizetype>(section.size()));
    if (name.trimmed().compare(text, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool UsersPage::RefusedName(const QString& name) {
  if (!IsSettingsSection(name)) return false;
  dialogs::ShowError(this, QString("\"%1\" names a section of the server's settings, not a user. "
                                   "Choose another user name.")
                               .arg(name));
  return true;
}

void UsersPage::Load() {
  const dialogs::SectionHeads heads =
      dialogs::ReadSectionHeads(context_.PathOf(ftps_keys::kFileName));
  QStringList users;
  for (const QString& name : heads.names) {
    // When sections differ only in case, the first spelling in the file wins: "Bob" then "BOB"
    // lists only "Bob".
    if (!IsReservedSection(name) && !users.contains(name, Qt::CaseInsensitive)) users << name;
  }
  users.sort(Qt::CaseInsensitive);
  dialogs::SetItemsKeepingText(ComboBox1, users);
  ClearFields();
  // The list is filled before the error is shown, and an unreadable file gives no names, so the
  // box is emptied rather than keeping the old list.
  if (!heads.error.isEmpty()) dialogs::ShowError(this, heads.error);
}

void UsersPage::NameChanged(const QString& name) {
  if (name.isEmpty() || !context_.ini) return;
  const IniFile::Snapshot file = Ini().Read();
  const std::string section = ToStd(name);
  Edit4->setText(FromStd(file.ReadString(section, ftps_keys::kPassword, "")));
  Edit5->setText(FromStd(file.ReadString(section, ftps_keys::kHomeDir, "")));
  Edit2->setText(FromStd(file.ReadString(section, ftps_keys::kReadOnlyDirs, "")));
  Edit3->setText(FromStd(file.ReadString(section, ftps_keys::kReadWriteDirs, "")));
  // A user created here is confined; a section from before, without the key, is not.
  const bool exists = Ini().SectionExists(section);
  CheckBox3->setChecked(!exists || IsYes(file.ReadString(section, ftps_keys::kConfine, "")));
  // AllowFXP shows off unless the key says YES.
  CheckBox4->setChecked(IsYes(file.ReadString(section, ftps_keys::kAllowFxp, "NO")));
}

void UsersPage::ClearFields() {
  dialogs::SetTextQuietly(ComboBox1, "");
  for (QLineEdit* field : {Edit4, Edit5, Edit2, Edit3}) field->clear();
  CheckBox3->setChecked(true);
  CheckBox4->setChecked(false);
}

void UsersPage::NewClick() {
  ClearFields();
}

void UsersPage::SaveClick() {
  const QString name = ComboBox1->currentText();
  // A null context_.ini means the dialog is hidden. RefusedName comes last, so its message appears
  // only for a name that would otherwise be saved.
  if (name.isEmpty() || !context_.ini || RefusedName(name)) return;
  const std::string section = ToStd(name);
  // Each field is written as typed, and both flags are spelt YES or NO so that IsYes reads them
  // back.
  Saving([&] {
    Ini().WriteString(section, ftps_keys::kPassword, ToStd(Edit4->text()));
    Ini().WriteString(section, ftps_keys::kHomeDir, ToStd(Edit5->text()));
    Ini().WriteString(section, ftps_keys::kReadOnlyDirs, ToStd(Edit2->text()));
    Ini().WriteString(section, ftps_keys::kReadWriteDirs, ToStd(Edit3->text()));
    Ini().WriteString(section, ftps_keys::kConfine, CheckBox3->isChecked() ? "YES" : "NO");
    Ini().WriteString(section, ftps_keys::kAllowFxp, CheckBox4->isChecked() ? "YES" : "NO");
  });
  // Listed once the section exists, also when a later key failed; never twice.
  if (Ini().SectionExists(section)) dialogs::AddSortedOnce(ComboBox1, name);
}

void UsersPage::DeleteClick() {
  if (RefusedName(ComboBox1->currentText())) return;
  // The match ignores case, and the section erased is the listed spelling, not the typed one:
  // typing "bob" with "Bob" listed erases [Bob].
  const int index = dialogs::FindWithoutCase(ComboBox1, ComboBox1->currentText());
  if (index >= 0) {
    const bool erased = Saving([&] { Ini().EraseSection(ToStd(ComboBox1->itemText(index))); });
    // The item leaves the box only when the erase succeeded; the fields are cleared either way.
    if (erased) dialogs::RemoveItemKeepingText(ComboBox1, index);
  }
  ClearFields();
}

void UsersPage::BrowseClick() {
  QString dir;
  // The picker opens only when target_ reports a field, and the chosen directory goes through
  // target_->Append rather than replacing the field's text.
  if (target_->Field() && PickDirectory(dir)) target_->Append(dir);
}

}  // namespace qftp
