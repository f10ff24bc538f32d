/*
 * Builds the TLS group of the Security page and moves its five [Security] keys between the fields
 * and the settings file. Load sets the fields from a snapshot, then works out the fingerprint from
 * the certificate and key paths it has just put in the fields. Save writes the fields back in
 * field order. Only Load sets the fingerprint label, so paths edited afterwards show no new
 * fingerprint until the page is loaded again.
 */
#include "dialogs/tls_box.h"

#include "dialogs/dialog_kit.h"
#include "net/tls_certificate.h"
#include "platform/text.h"
#include "server/ftps_keys.h"
#include "server/server_config.h"

namespace qftp {

using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::Place;
using dialogs::ToStd;

namespace {

// This order is the combo box's item order, and Save writes the chosen item's text, so the stored
// value is one of these three words.
const char* const kModes[] = {"Allow", "Require", "Off"};

// "AB:CD:..." in two lines of 16 pairs, so that it fits the page and reads in halves.
QString TwoLines(const std::string& fingerprint) {
  const QString text = FromStd(fingerprint);
  // With its colon each pair takes three characters, so 48 is sixteen pairs. A 32-pair SHA-256
  // fingerprint is 95 characters: left(47) gives the first 16 pairs without their trailing colon,
  // mid(48) the last 16. Shorter text is returned unchanged.
  const int half = 16 * 3;
  return text.size() > half ? text.left(half - 1) + '\n' + text.mid(half) : text;
}

}  // namespace

TlsBox::TlsBox(QWidget* parent, int x, int y) : QGroupBox("TLS", parent) {
  Place(this, "GroupBox2", "TLS", x, y, 364, kHeight);
  ComboBox4 = Place(new QComboBox(this), "ComboBox4", "TLS:", 74, 18, 84, 21);
  for (const char* mode : kModes) ComboBox4->addItem(mode);
  ComboBox4->setToolTip(
      "Allow: offered, not required. Require: no login before AUTH TLS. Off: not offered.");
  AddLabel(this, "TLS:", ComboBox4, 10, 21, 60);
  Edit18 = AddEdit(this, "Edit18", "Implicit port:", 280, 18, 64);
  Edit18->setToolTip("TLS from the first byte, usually 990; 0 for none. Read at the next start.");
  AddLabel(this, "Implicit port:", Edit18, 176, 21, 100);
  CheckBox5 = Place(new QCheckBox("Require TLS of the anonymous user too", this), "CheckBox5",
                    "Require TLS of the anonymous user too", 10, 46, 344, 21);
  Edit19 = AddEdit(this, "Edit19", "Certificate file:", 124, 74, 230);
  Edit20 = AddEdit(this, "Edit20", "Key file:", 124, 102, 230);
  for (QLineEdit* field : {Edit19, Edit20}) {
    field->setToolTip("Empty: the certificate the server made for itself. Read at the next start.");
  }
  AddLabel(this, "Certificate file:", Edit19, 10, 77, 110);
  AddLabel(this, "Key file:", Edit20, 10, 105, 110);
  Label11 = Place(new QLabel(this), "Label11", "Certificate SHA-256 fingerprint", 10, 148, 344, 34);
  Label11->setTextInteractionFlags(Qt::TextSelectableByMouse);
  AddLabel(this, "Certificate SHA-256 fingerprint:", Label11, 10, 130, 344);
}

void TlsBox::Load(const IniFile::Snapshot& file, const QString& configDir) {
  const std::string mode = file.ReadString(ftps_keys::kSecurity, ftps_keys::kTls, "Allow");
  int index = 0;
  // The last case-insensitive match wins, and an unknown or empty value leaves 0: "require"
  // selects Require, "maybe" shows Allow.
  for (int i = 0; i < 3; ++i) {
    if (EqualsNoCase(mode, kModes[i])) index = i;
  }
  ComboBox4->setCurrentIndex(index);
  // Only "NO" in any case clears the box; a missing key reads as "YES", so the box starts checked
  // unless the file holds NO.
  CheckBox5->setChecked(
      !EqualsNoCase(file.ReadString(ftps_keys::kSecurity, ftps_keys::kAnonymousTls, "YES"), "NO"));
  Edit18->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kImplicitPort, "0")));
  Edit19->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kCertFile, "")));
  Edit20->setText(FromStd(file.ReadString(ftps_keys::kSecurity, ftps_keys::kKeyFile, "")));
  ShowFingerprint(configDir);
}

// The certificate the files name as they are saved; the server reads it at its next start.
void TlsBox::ShowFingerprint(const QString& configDir) {
  const ServerCertificate certificate =
      ReadServerCertificate(ToStd(Edit19->text()), ToStd(Edit20->text()), ToStd(configDir));
  if (certificate.status == CertificateStatus::kOk) {
    Label11->setText(TwoLines(certificate.facts.fingerprint));
    Label11->setToolTip(
        FromStd(certificate.facts.subject + ", valid until " + certificate.facts.validUntil));
    return;
  }
  // With both paths empty the server uses a certificate it makes itself, which may not exist yet;
  // either way the tooltip carries the reader's message, passed through Printable.
  Label11->setText(Edit19->text().isEmpty() && Edit20->text().isEmpty()
                       ? "made at the server's next start"
                       : "no usable certificate");
  Label11->setToolTip(FromStd(Printable(certificate.message)));
}

void TlsBox::Save(IniFile& ini) const {
  ini.WriteString(ftps_keys::kSecurity, ftps_keys::kTls, ToStd(ComboBox4->currentText()));
  ini.WriteString(ftps_keys::kSecurity, ftps_keys::kAnonymousTls,
                  CheckBox5->isChecked() ? "YES" : "NO");
  ini.WriteString(ftps_keys::kSecurity, ftps_keys::kImplicitPort, ToStd(Edit18->text()));
  ini.WriteString(ftps_keys::kSecurity, ftps_keys::kCertFile, ToStd(Edit19->text()));
  ini.WriteString(ftps_keys::kSecurity, ftps_keys::kKeyFile, ToStd(Edit20->text()));
}

}  // namespace qftp
