#include "app/client_panes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>

#include "app/dialog_window.h"
#include "app/main_window.h"
#include "app/pane_keys.h"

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
  site.setCompleter(nullptr);
  view_.SetSiteTextSeen(pane, site.currentText());
  // Picking an item (also the one shown), or Enter in the box, connects; so does a change of the
  // current item to another site's name (where no pick is reported, as with accessibility
  // tools), but not the same name at another index (an item removed before it).
  connect(&site, &QComboBox::activated, this, [this, pane](int) { RequestConnect(pane); });
  connect(&site, &QComboBox::currentIndexChanged, this, [this, pane, &site](int index) {
    if (index >= 0 && site.currentText() != view_.SiteText(pane)) RequestConnect(pane);
  });
  if (QLineEdit* typed = site.lineEdit()) {
    connect(typed, &QLineEdit::returnPressed, this, [this, pane] { RequestConnect(pane); });
  }
  connect(&form_.SaveSiteButton(pane), &QToolButton::clicked, this,
          [this, pane] { client_->SaveAsSite(pane); });

  EntryTable& entries = form_.Entries(pane);
  connect(&entries, &QAbstractItemView::doubleClicked, this,
          [this, pane, &entries](const QModelIndex& index) {
            client_->PaneFocused(pane);
            client_->EntryActivated(pane, entries.SourceOf(index.row()));
          });
  connect(&entries, &EntryTable::EntriesDropped, this, [this](int from) {
    if (from == 1) client_->CopyLeftToRight();
    if (from == 2) client_->CopyRightToLeft();
  });
  // Picking an entry is working in that pane even where no focus event comes (the window not
  // active, as with accessibility tools): the pane becomes the one the toolbar acts on.
  connect(entries.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, pane](const QItemSelection& selected) {
            if (!selected.isEmpty()) client_->PaneFocused(pane);
          });
  // Enter in the directory box changes to the directory typed there.
  connect(&form_.DirectoryBox(pane), &QLineEdit::returnPressed, this, [this, pane] {
    client_->PaneFocused(pane);
    client_->ChangeDirectory(pane, view_.DirectoryBytes(pane));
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
  // F5 lists the active pane again, wherever the focus is in the window.
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), &form_);
  refresh->setObjectName(QStringLiteral("RefreshShortcut"));
  connect(refresh, &QShortcut::activated, this, [&client] { client.DirList(); });
  client.SetBinaryMode(form_.BinaryMode());
  if (auto* binary = form_.RadioGroup1().findChild<QRadioButton*>(QStringLiteral("Bin"))) {
    connect(binary, &QRadioButton::toggled, this,
            [&client](bool checked) { client.SetBinaryMode(checked); });
  }
}

void ClientPanes::RequestConnect(int pane) {
  bool& pending = connectPending_[pane == 1 ? 0 : 1];
  if (pending) return;
  pending = true;
  QMetaObject::invokeMethod(
      this,
      [this, pane, &pending] {
        pending = false;
        const QString text = form_.SiteBox(pane).currentText();
        view_.SetSiteTextSeen(pane, text);
        // Choosing a site is working in that pane, focus event or not.
        client_->PaneFocused(pane);
        client_->SiteChanged(pane, text.toStdString());
      },
      Qt::QueuedConnection);
}

bool ClientPanes::eventFilter(QObject* watched, QEvent* event) {
  const QVariant pane = watched->property(kPaneProperty);
  if (pane.isValid()) {
    if (event->type() == QEvent::FocusIn) client_->PaneFocused(pane.toInt());
    if (event->type() == QEvent::KeyPress && watched == &form_.Entries(pane.toInt()) &&
        PaneKey(*client_, form_.Entries(pane.toInt()), pane.toInt(),
                *static_cast<QKeyEvent*>(event))) {
      return true;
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
