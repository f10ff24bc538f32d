#include "dialogs/client_config_dlg.h"

#include <QShowEvent>

#include "client/site_keys.h"
#include "dialogs/dialog_kit.h"
#include "dialogs/section_heads.h"
#include "platform/text.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddEdit;
using dialogs::AddLabel;
using dialogs::FromStd;
using dialogs::ToStd;

TTabbedNotebookDlg1::TTabbedNotebookDlg1(const QString& configDir, SiteBoxes& boxes,
                                         QWidget* parent)
    : QDialog(parent), configDir_(configDir), boxes_(boxes) {
  setObjectName("TabbedNotebookDlg1");
  setWindowTitle("Client configuration");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowContextHelpButtonHint);
  setFixedSize(427, 257);
  TabbedNotebook1 = dialogs::Place(new QTabWidget(this), "TabbedNotebook1", "Client configuration",
                                   6, 6, 415, 245);
  auto* sites = new QWidget;
  sites->setObjectName("Sites");
  sites->setAccessibleName("Sites");
  TabbedNotebook1->addTab(sites, "Sites");

  ComboBox1 = dialogs::AddNameBox(sites, "ComboBox1", "Name:", 88, 14, 200);
  Edit1 = AddEdit(sites, "Edit1", "Address:", 88, 46, 200);
  Edit2 = AddEdit(sites, "Edit2", "User:", 88, 78, 200);
  Edit3 = AddEdit(sites, "Edit3", "Password:", 88, 110, 200);
  Edit3->setEchoMode(QLineEdit::Password);
  Edit4 = AddEdit(sites, "Edit4", "Port:", 88, 142, 48);
  Edit4->setText(site_keys::kDefaultPort);
  CheckBox1 =
      dialogs::Place(new QCheckBox("Passive", sites), "CheckBox1", "Passive", 150, 143, 140, 20);
  CheckBox1->setChecked(true);  // a new site lists in passive mode
  EncryptionBox =
      dialogs::Place(new QComboBox(sites), "EncryptionBox", "Encryption", 88, 174, 200, 24);
  using namespace site_keys;
  EncryptionBox->addItem("None", QString(kEncryptionNone));
  EncryptionBox->addItem("Explicit (AUTH TLS)", QString(kEncryptionExplicit));
  EncryptionBox->addItem("If available", QString(kEncryptionIfAvailable));
  EncryptionBox->addItem("Implicit", QString(kEncryptionImplicit));
  SetEncryption(Encryption::kIfAvailable);  // a new site asks for TLS where the server has it
  AddLabel(sites, "Name:", ComboBox1, 16, 17, 68);
  AddLabel(sites, "Address:", Edit1, 16, 49, 68);
  AddLabel(sites, "User:", Edit2, 16, 81, 68);
  AddLabel(sites, "Password:", Edit3, 16, 113, 68);
  AddLabel(sites, "Port:", Edit4, 16, 145, 68);
  AddLabel(sites, "Encryption:", EncryptionBox, 16, 177, 68);
  // The help behind the title bar's "?" button.
  ComboBox1->setWhatsThis("The site's name, as the site boxes of the main window list it.");
  Edit1->setWhatsThis("Host name or IPv4 address of the site's FTP server.");
  Edit2->setWhatsThis("User name sent to log in; \"anonymous\" for anonymous access.");
  Edit3->setWhatsThis(
      "Password sent to log in, stored as typed in FTPC.INI. Leave it empty to be asked for it "
      "at each login.");
  Edit4->setWhatsThis("Port number (or service name) of the FTP server; 21 by default.");
  CheckBox1->setWhatsThis(
      "Listings and views in passive mode (EPSV or PASV): the client connects to the server, "
      "which works behind a home router. Off: the server connects to the client (active mode).");
  EncryptionBox->setWhatsThis(
      "TLS on the connection. Explicit: AUTH TLS, and no connection where the server refuses it. "
      "If available: AUTH TLS, in clear only where the server refuses it. Implicit: TLS from "
      "the first byte (usually port 990). None: in clear.");
  Button1 = AddButton(sites, "Button1", "New", 308, 14, 88);
  Button2 = AddButton(sites, "Button2", "Save", 308, 46, 88);
  Button3 = AddButton(sites, "Button3", "Delete", 308, 78, 88);

  connect(ComboBox1, &QComboBox::currentTextChanged, this, &TTabbedNotebookDlg1::ComboBox1Change);
  connect(Button1, &QPushButton::clicked, this, &TTabbedNotebookDlg1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TTabbedNotebookDlg1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TTabbedNotebookDlg1::Button3Click);
}

TTabbedNotebookDlg1::~TTabbedNotebookDlg1() = default;

// The list is read afresh from the file at each showing; the fields keep what they held.
void TTabbedNotebookDlg1::showEvent(QShowEvent* event) {
  if (event->spontaneous()) return QDialog::showEvent(event);
  sites_ = std::make_unique<SiteFile>(ToStd(configDir_));
  const dialogs::SectionHeads heads =
      dialogs::ShownHeads(sites_->ScanNames(), FromStd(sites_->Path()));
  dialogs::SetItemsKeepingText(ComboBox1, heads.names);
  QDialog::showEvent(event);
  if (!heads.error.isEmpty()) dialogs::ShowError(this, heads.error);
}

void TTabbedNotebookDlg1::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) sites_.reset();
}

// A name without a section shows the defaults: no address, "anonymous", no password, port 21,
// passive mode.
void TTabbedNotebookDlg1::ComboBox1Change(const QString& name) {
  if (!sites_) return;
  using namespace site_keys;
  const IniFile::Snapshot file = sites_->Ini().Read();
  const std::string section = ToStd(name);
  Edit1->setText(FromStd(file.ReadString(section, kAddress, "")));
  Edit2->setText(FromStd(file.ReadString(section, kUsername, kDefaultUsername)));
  Edit3->setText(FromStd(file.ReadString(section, kPassword, kDefaultPassword)));
  Edit4->setText(FromStd(file.ReadString(section, kPort, kDefaultPort)));
  // A new name is a new site, in passive mode; a saved site without the key stays active.
  CheckBox1->setChecked(!sites_->Exists(section) ||
                        EqualsNoCase(file.ReadString(section, kPassive, kDefaultPassive), kYes));
  // Likewise a new site asks for TLS where available; a saved site without the key has none.
  SetEncryption(sites_->Exists(section)
                    ? ParseEncryption(file.ReadString(section, kEncryption, kEncryptionNone))
                    : Encryption::kIfAvailable);
}

void TTabbedNotebookDlg1::SetEncryption(Encryption encryption) {
  EncryptionBox->setCurrentIndex(EncryptionBox->findData(QString(EncryptionName(encryption))));
}

void TTabbedNotebookDlg1::ClearFields() {
  dialogs::SetTextQuietly(ComboBox1, "");
  Edit1->clear();
  Edit2->clear();
  Edit3->clear();
  Edit4->setText(site_keys::kDefaultPort);
  CheckBox1->setChecked(true);
  SetEncryption(Encryption::kIfAvailable);
}

void TTabbedNotebookDlg1::Button1Click() {
  ClearFields();
}

// Saving lists the name again in the dialog and in both site boxes every time, also when it is
// listed already; the lists are next read from the file when they are filled anew.
void TTabbedNotebookDlg1::Button2Click() {
  const QString name = ComboBox1->currentText();
  if (name.isEmpty() || !sites_) return;
  using namespace site_keys;
  const std::string section = ToStd(name);
  IniFile& ini = sites_->Ini();
  try {
    ini.WriteString(section, kAddress, ToStd(Edit1->text()));
    ini.WriteString(section, kUsername, ToStd(Edit2->text()));
    ini.WriteString(section, kPassword, ToStd(Edit3->text()));
    ini.WriteString(section, kPort, ToStd(Edit4->text()));
    ini.WriteString(section, kPassive, CheckBox1->isChecked() ? kYes : kNo);
    ini.WriteString(section, kEncryption, ToStd(EncryptionBox->currentData().toString()));
  } catch (const IniWriteError& e) {
    return ShowWriteError(e);
  }
  dialogs::InsertItemKeepingText(ComboBox1, ComboBox1->count(), name);
  boxes_.AddSite(name);
}

// No confirmation. One item goes from each site box; the section goes only when the name is in
// the dialog's own list.
void TTabbedNotebookDlg1::Button3Click() {
  if (!sites_) return;
  const QString name = ComboBox1->currentText();
  boxes_.RemoveSite(name);
  const int index = dialogs::FindWithoutCase(ComboBox1, name);
  if (index >= 0) {
    try {
      sites_->Ini().EraseSection(ToStd(ComboBox1->itemText(index)));
      dialogs::RemoveItemKeepingText(ComboBox1, index);
    } catch (const IniWriteError& e) {
      ShowWriteError(e);
    }
  }
  ClearFields();
}

void TTabbedNotebookDlg1::ShowWriteError(const IniWriteError& e) {
  dialogs::ShowError(this, FromStd(e.what()));
}

}  // namespace qftp
