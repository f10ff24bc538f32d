/*
 * Edits the [Security] section of the server settings: the connection limits, IP filter, listening
 * port, ban limits and log level, plus the TLS keys through the TLS group. Load fills every field
 * from one snapshot of the file. Save writes each field back as a string key, and writes the log
 * level as the index of the checked radio button. Test IP checks the typed address against the
 * filter field with IPFilterTest and leaves the file alone.
 */
#include "dialogs/security_page.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>

#include "dialogs/dialog_kit.h"
#include "server/ftps_keys.h"
#include "server/ip_filter.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::Place;
using dialogs::ToStd;

SecurityPage::SecurityPage(ServerConfigContext& context) : ConfigPage(context) {
  Edit8 = AddEdit(this, "Edit8", "Max Conns:", 112, 14, 64);
  Edit9 = AddEdit(this, "Edit9", "Timeout:", 112, 46, 64);
  Edit10 = AddEdit(this, "Edit10", "Listening Port:", 112, 78, 64);
  Edit11 = AddEdit(this, "Edit11", "IP filter:", 112, 110, 252);
  AddLabel(this, "Max Conns:", Edit8, 16, 17, 92);
  AddLabel(this, "Timeout:", Edit9, 16, 49, 92);
  AddLabel(this, "Listening Port:", Edit10, 16, 81, 92);
  AddLabel(this, "IP filter:", Edit11, 16, 113, 92);

  auto* logging = Place(new QGroupBox("Logging", this), "RadioGroup1", "Logging", 200, 6, 164, 94);
  auto* group = new QButtonGroup(this);
  const char* captions[] = {"None", "Login only", "Login + Gets/Puts"};
  for (int i = 0; i < 3; ++i) {
    // Each button's id in the group is its index, 0 for None to 2 for Login + Gets/Puts, which is
    // the LogLevel value stored.
    levels_[i] =
        Place(new QRadioButton(captions[i], logging), "", captions[i], 10, 20 + i * 22, 148, 20);
    group->addButton(levels_[i], i);
  }

  auto* test = AddButton(this, "Button12", "Test IP:", 16, 150);
  Edit12 = AddEdit(this, "Edit12", "Test IP:", 100, 152, 120);
  auto* result = new QLabel("Result:", this);
  result->setGeometry(232, 155, 48, 16);
  Label10 = Place(new QLabel(this), "Label10", "No Pass", 284, 155, 80, 16);
  Label10->setAccessibleDescription("Result:");
  dialogs::SetSpokenText(Label10, "No Pass");
  // Against guessing and crowding out; 0 turns each off. Read by the server at start.
  Edit15 = AddEdit(this, "Edit15", "Ban after failed logins:", 156, 184, 40);
  Edit16 = AddEdit(this, "Edit16", "Ban minutes:", 300, 184, 64);
  Edit17 = AddEdit(this, "Edit17", "Max conns per IP:", 156, 214, 40);
  AddLabel(this, "Ban after failed logins:", Edit15, 16, 187, 136);
  AddLabel(this, "Ban minutes:", Edit16, 208, 187, 90);
  AddLabel(this, "Max conns per IP:", Edit17, 16, 217, 136);
  for (QLineEdit* field : {Edit15, Edit16, Edit17}) {
    field->setToolTip("0 turns this limit off; takes effect at the next start");
  }
  tls_ = new TlsBox(this, 8, 244);
  auto* save = AddButton(this, "Button7", "Save", 289, 244 + TlsBox::kHeight + 8);
  connect(test, &QPushButton::clicked, this, &SecurityPage::Button12Click);
  connect(save, &QPushButton::clicked, this, &SecurityPage::SaveClick);
}

void SecurityPage::Load() {
  // One snapshot serves every read, so the fields and the TLS group show the file as it stood at
  // one moment.
  const IniFile::Snapshot file = Ini().Read();
  // The third argument is what the field shows when the key is absent: 8 connections, a 300
  // timeout, port 21 and so on.
  Edit8->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kMaxConns, "8")));
  Edit11->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kIPFilter, "0.0.0.0")));
  Edit9->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kTimeout, "300")));
  Edit10->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kListenPort, "21")));
  Edit15->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kBanAfter, "5")));
  Edit16->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kBanMinutes, "10")));
  Edit17->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kMaxConnsPerIP, "3")));
  const long level = file.ReadInteger(ftps_keys::kSecurity, ftps_keys::kLogLevel, 0);
  // A stored level outside 0..2, such as 7 or -1, selects None rather than indexing past the
  // array.
  levels_[level >= 0 && level <= 2 ? level : 0]->setChecked(true);
  tls_->Load(file, context_.configDir);
}

int SecurityPage::LogLevel() const {
  // No button is checked between construction and the first Load; the loop then falls through to
  // 0.
  for (int i = 0; i < 3; ++i) {
    if (levels_[i]->isChecked()) return i;
  }
  return 0;
}

void SecurityPage::SaveClick() {
  // All keys, the TLS group's included, are written inside one Saving call, the wrapper the other
  // pages also use for their writes; values go in as typed, with no check of range or form.
  Saving([&] {
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kMaxConns, ToStd(Edit8->text()));
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kIPFilter, ToStd(Edit11->text()));
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kTimeout, ToStd(Edit9->text()));
    Ini().WriteInteger(ftps_keys::kSecurity, ftps_keys::kLogLevel, LogLevel());
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kListenPort, ToStd(Edit10->text()));
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kBanAfter, ToStd(Edit15->text()));
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kBanMinutes, ToStd(Edit16->text()));
    Ini().WriteString(ftps_keys::kSecurity, ftps_keys::kMaxConnsPerIP, ToStd(Edit17->text()));
    tls_->Save(Ini());
  });
}

// Tests the filter as it reads in the field now, saved or not.
void SecurityPage::Button12Click() {
  const bool pass = IPFilterTest(ToStd(Edit11->text()), ToStd(Edit12->text()));
  dialogs::SetSpokenText(Label10, pass ? "Pass" : "No Pass");
}

}  // namespace qftp
