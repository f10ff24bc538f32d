#include "app/client_panes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "app/dialog_window.h"
#include "app/main_window.h"

namespace qftp {
namespace {

const char* const kPaneProperty = "qftpPane";

}  // namespace

ClientPanes::ClientPanes(TForm1& form)
    : QObject(nullptr),
      form_(form),
      view_(form),
      client_(std::make_unique<FtpClient>(form.Loop(), form.ConfigDir(), form.TempDir(),
                                          form.Ports(), view_)) {
  WirePane(1);
  WirePane(2);
  WireToolbar();
}

ClientPanes::~ClientPanes() = default;

void ClientPanes::WirePane(int pane) {
  QComboBox& site = form_.SiteBox(pane);
  // Each keystroke is exactly one change of text: no inline completion adds to it.
  site.setCompleter(nullptr);
  view_.SetSiteTextSeen(pane, site.currentText());
  connect(&site, &QComboBox::currentTextChanged, this,
          [this, pane](const QString& text) { SiteTextChanged(pane, text); });

  EntryList& entries = form_.Entries(pane);
  connect(&entries, &QAbstractItemView::doubleClicked, this,
          [this, pane](const QModelIndex& index) { client_->EntryActivated(pane, index.row()); });
  // Picking an entry is working in that pane even where no focus event comes (the window not
  // active, as with accessibility tools): the pane becomes the one the toolbar acts on.
  connect(entries.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, pane](const QItemSelection& selected) {
            if (!selected.isEmpty()) client_->PaneFocused(pane);
          });
  // The site box (and its text field) and the entry list make the pane the one the toolbar acts
  // on when they get the focus.
  for (QObject* watched : {static_cast<QObject*>(&site), static_cast<QObject*>(site.lineEdit()),
                           static_cast<QObject*>(&entries)}) {
    if (!watched) continue;
    watched->setProperty(kPaneProperty, pane);
    watched->installEventFilter(this);
  }
}

void ClientPanes::WireToolbar() {
  FtpClient& client = *client_;
  const std::pair<int, void (FtpClient::*)()> buttons[] = {
      {1, &FtpClient::Rename}, {2, &FtpClient::MkDir}, {3, &FtpClient::Delete},
      {4, &FtpClient::Abort},  {5, &FtpClient::ChDir}, {6, &FtpClient::DirList},
      {7, &FtpClient::View},   {8, &FtpClient::Close},
  };
  for (const auto& [number, action] : buttons) {
    connect(&form_.SpeedButton(number), &QToolButton::clicked, this,
            [&client, action] { (client.*action)(); });
  }
  connect(&form_.CopyButton(1), &QToolButton::clicked, this,
          [&client] { client.CopyLeftToRight(); });
  connect(&form_.CopyButton(2), &QToolButton::clicked, this,
          [&client] { client.CopyRightToLeft(); });
  client.SetBinaryMode(form_.BinaryMode());
  if (auto* binary = form_.RadioGroup1().findChild<QRadioButton*>(QStringLiteral("Bin"))) {
    connect(binary, &QRadioButton::toggled, this,
            [&client](bool checked) { client.SetBinaryMode(checked); });
  }
}

void ClientPanes::SiteTextChanged(int pane, const QString& text) {
  // Choosing an item can report the same text twice (index and edit text); one change connects
  // once.
  if (text == view_.SiteText(pane)) return;
  view_.SetSiteTextSeen(pane, text);
  // Typing in a site box is working in that pane, focus event or not.
  client_->PaneFocused(pane);
  client_->SiteChanged(pane, text.toStdString());
}

bool ClientPanes::eventFilter(QObject* watched, QEvent* event) {
  const QVariant pane = watched->property(kPaneProperty);
  if (pane.isValid()) {
    if (event->type() == QEvent::FocusIn) client_->PaneFocused(pane.toInt());
    // Enter on an entry does what a double click does.
    if (event->type() == QEvent::KeyPress && watched == &form_.Entries(pane.toInt())) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const int row = form_.Entries(pane.toInt()).CurrentRow();
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row >= 0) {
        client_->EntryActivated(pane.toInt(), row);
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void ClientPanes::Shutdown() {
  client_->Data().Stop();
  for (TClientSocket* control : {&client_->ClientSocket1(), &client_->ClientSocket2()}) {
    if (TSocketBase* socket = control->SocketIfAny(); socket && socket->Handle() != -1) {
      control->StopTimeOut();
      socket->Close();
    }
  }
}

}  // namespace qftp
