#include "tools/dns_lookup.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>
#include <exception>

#include "dialogs/dialog_kit.h"

namespace qftp {

using dialogs::Place;

TDNSLookup::TDNSLookup(TClientSocket& socket, QWidget* parent)
    : QDialog(parent), ClientSocket1(socket) {
  setObjectName("DNSLookup");
  setWindowTitle("DNS Lookup");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const QString prompt = "Enter Host name or IP address:";
  Label1 = Place(new QLabel(prompt, this), "Label1", prompt, 16, 16, 147, 13);
  Edit1 = Place(new QLineEdit(this), "Edit1", prompt, 16, 32, 161, 21);
  Label2 = Place(new QLabel("DNS Reply", this), "Label2", "DNS Reply", 16, 64, 53, 13);
  Edit2 = Place(new QLineEdit(this), "Edit2", "DNS Reply", 16, 80, 161, 21);
  Button1 = dialogs::AddButton(this, "Button1", "Find IP addr", 192, 32, 83, 25);
  Button2 = dialogs::AddButton(this, "Button2", "Find Host name", 192, 64, 83, 25);
  // The positions are the design's; a caption wider than its box in the default font widens the
  // box (labels size to their text) and the window with it, rather than being cut.
  for (QLabel* label : {Label1, Label2}) label->resize(label->sizeHint().expandedTo(label->size()));
  const int width = std::max({83, Button1->sizeHint().width(), Button2->sizeHint().width()});
  for (QPushButton* button : {Button1, Button2}) button->resize(width, button->height());
  const int right = std::max(292, 192 + width + 17);
  setFixedSize(right, 118);
  Label1->setBuddy(Edit1);
  Label2->setBuddy(Edit2);
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Button1);
  setTabOrder(Button1, Button2);
  connect(Button1, &QPushButton::clicked, this, &TDNSLookup::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TDNSLookup::Button2Click);
}

void TDNSLookup::Button1Click() {
  RunLookup([this](const std::string& host) { return ClientSocket1.LookupHostAddress(host); });
}

void TDNSLookup::Button2Click() {
  RunLookup([this](const std::string& address) { return ClientSocket1.LookupHostName(address); });
}

// The buttons stay disabled while a look-up waits: a second look-up nested inside the first
// would stop the control's time-out when it ends, and the first could then wait for ever.
void TDNSLookup::RunLookup(const std::function<std::string(const std::string&)>& lookup) {
  if (!Button1->isEnabled()) return;
  Edit2->setText("[Waiting for reply...]");
  Edit2->repaint();
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  QString failure;
  try {
    Edit2->setText(QString::fromStdString(lookup(Edit1->text().left(255).toStdString())));
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  if (!failure.isEmpty()) {
    QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), failure);
  }
}

}  // namespace qftp
