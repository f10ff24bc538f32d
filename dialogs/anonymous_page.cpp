/*
 * Builds the server dialog's anonymous-access page and moves its values between the widgets and
 * the anonymous section of the server's INI file. Load fills the check boxes and fields from one
 * snapshot of the file. SaveClick writes all six keys back inside Saving. The three directory
 * fields are registered with a BrowseTarget, so that Browse can append a picked directory to the
 * field the target holds.
 */
#include "dialogs/anonymous_page.h"

#include <QPushButton>

#include "dialogs/dialog_kit.h"
#include "server/ftps_keys.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::Place;
using dialogs::ToStd;

AnonymousPage::AnonymousPage(ServerConfigContext& context)
    : ConfigPage(context), target_(new BrowseTarget(this)) {
  CheckBox1 = Place(new QCheckBox("Allow Anonymous", this), "CheckBox1", "Allow Anonymous", 16, 12,
                    220, 20);
  CheckBox2 = Place(new QCheckBox("Force full e-mail as pass", this), "CheckBox2",
                    "Force full e-mail as pass", 16, 36, 220, 20);
  Edit1 = AddEdit(this, "Edit1", "Anonymous root:", 196, 66, 168);
  Edit13 = AddEdit(this, "Edit13", "Read-only directories:", 196, 98, 168);
  Edit6 = AddEdit(this, "Edit6", "Read-Write directories:", 196, 130, 168);
  Edit7 = AddEdit(this, "Edit7", "Maximum anon connections:", 196, 162, 48);
  AddLabel(this, "Anonymous root:", Edit1, 16, 69, 176);
  AddLabel(this, "Read-only directories:", Edit13, 16, 101, 176);
  AddLabel(this, "Read-Write directories:", Edit6, 16, 133, 176);
  AddLabel(this, "Maximum anon connections:", Edit7, 16, 165, 176);
  // Only the three directory fields are watched; the connection count is never a Browse target.
  for (QLineEdit* field : {Edit1, Edit13, Edit6}) target_->Watch(field);

  auto* browse = AddButton(this, "Button5", "Browse", 201, 196);
  auto* save = AddButton(this, "Button6", "Save", 289, 196);
  connect(browse, &QPushButton::clicked, this, &AnonymousPage::BrowseClick);
  connect(save, &QPushButton::clicked, this, &AnonymousPage::SaveClick);
}

// A box is checked unless its value is exactly "NO": the server reads "no" as NO, the dialog
// as checked.
void AnonymousPage::Load() {
  // One snapshot serves all six reads, so the page shows a single state of the file.
  const IniFile::Snapshot file = Ini().Read();
  CheckBox1->setChecked(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kEnabled, "NO") != "NO");
  CheckBox2->setChecked(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kForceFullPass, "NO") !=
                        "NO");
  // When keys are missing, the root reads as "/", both directory lists as empty, and the
  // connection count as 4.
  Edit1->setText(FromStd(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kRootDir, "/")));
  Edit13->setText(FromStd(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kReadOnlyDirs, "")));
  Edit6->setText(FromStd(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kReadWriteDirs, "")));
  Edit7->setText(FromStd(file.ReadString(ftps_keys::kAnonymous, ftps_keys::kMaxConns, "4")));
}

void AnonymousPage::SaveClick() {
  // All writes run inside Saving. The boxes are stored as YES or NO, so a hand-written "no", which
  // loads as checked, is saved back as YES.
  Saving([&] {
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kEnabled,
                      CheckBox1->isChecked() ? "YES" : "NO");
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kForceFullPass,
                      CheckBox2->isChecked() ? "YES" : "NO");
    // The field texts are written as typed, the connection count as text too, with no check on any
    // of them.
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kRootDir, ToStd(Edit1->text()));
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kReadOnlyDirs, ToStd(Edit13->text()));
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kReadWriteDirs, ToStd(Edit6->text()));
    Ini().WriteString(ftps_keys::kAnonymous, ftps_keys::kMaxConns, ToStd(Edit7->text()));
  });
}

void AnonymousPage::BrowseClick() {
  QString dir;
  // Append runs only when the target holds a field and PickDirectory returned true; otherwise a
  // click does nothing.
  if (target_->Field() && PickDirectory(dir)) target_->Append(dir);
}

}  // namespace qftp
