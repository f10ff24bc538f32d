/*
 * Builds the main window's widgets in code and runs its start-up and shutdown. The constructor
 * makes the menus, the toolbar and both panes as children of one central area. It places them with
 * absolute geometry, then FormCreate starts the server, fills the site boxes, creates the client
 * panes and adds the "This computer" entry. All placement comes from FormResize, which an event
 * filter on the central area reruns on each resize, and which ShowTransferBand and
 * ShowSaveSiteButton call after changing what is shown. FormClose runs once, from closeEvent or
 * the destructor, and tears down the tray icon, the client connections, the server and the
 * temporary directory, in that order.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

#include "app/about_box.h"
#include "app/client_panes.h"
#include "app/dialog_window.h"
#include "app/form_layout.h"
#include "app/help_window.h"
#include "app/pane_parts.h"
#include "app/pictures.h"
#include "app/status_window.h"
#include "app/transfer_band.h"
#include "app/window_geometry.h"
#include "client/ftp_client.h"
#include "client/site_file.h"
#include "client/this_computer.h"
#include "dialogs/client_config_dlg.h"
#include "dialogs/server_config_dlg.h"
#include "platform/user_account.h"
#include "tools/dns_lookup.h"

namespace qftp {
namespace {

// Pixel sizes of the toolbar panel, the one-line boxes, the copy arrows and the status bar; speed
// buttons are kSpeedWidth apart, so eight of them end at 4 + 8 × 40 = 324.
constexpr int kPanelHeight = 57;
constexpr int kBoxHeight = 24;
constexpr int kArrowSize = 24;
constexpr int kStatusHeight = 22;
constexpr int kSpeedWidth = 40;
constexpr int kSpeedHeight = 49;

// One toolbar button's picture and texts. The array's order is the left-to-right order, so Abort
// (number 4) sits last, while speed_ is indexed by number - 1.
struct SpeedButtonText {
  int number;  // the button's name is SpeedButton<number>
  ToolPicture picture;
  const char* caption;
  const char* hint;
};
constexpr SpeedButtonText kSpeedButtons[8] = {
    {1, ToolPicture::kRename, "Rename", "Rename file"},
    {2, ToolPicture::kMkDir, "MkDir", "Create directory"},
    {3, ToolPicture::kDelete, "Delete", "Delete file or directory"},
    {5, ToolPicture::kChDir, "ChDir", "Change working directory"},
    {6, ToolPicture::kDirList, "Dir list", "Refresh directory list"},
    {7, ToolPicture::kView, "View", "View text file"},
    {8, ToolPicture::kClose, "Close", "Close connection"},
    {4, ToolPicture::kAbort, "Abort", "Abort transfer"},
};

// Builds an object name such as Name("Edit", 3), which gives "Edit3"; the prefix is read as
// Latin-1.
QString Name(const char* prefix, int number) {
  return QString::fromLatin1(prefix) + QString::number(number);
}

}  // namespace

// Order matters: the Build calls need client_, FormResize needs every widget they make, and
// FormCreate runs last because StartServer and FillSiteBoxes write into statusText_, which
// BuildPanes creates.
TForm1::TForm1(EventLoop& loop, std::string configDir, QWidget* parent)
    : QMainWindow(parent), loop_(loop), configDir_(std::move(configDir)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setAccessibleName(windowTitle());
  setWindowIcon(ApplicationIcon());
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setMinimumSize(FormLayout::kMinWidth, FormLayout::kMinHeight);
  client_->installEventFilter(this);
  setCentralWidget(client_);
  BuildMenus();
  BuildToolbar();
  BuildPanes();
  // The menu bar lies outside the central widget, so its height is added for the client area to
  // reach kMinHeight.
  resize(FormLayout::kMinWidth, FormLayout::kMinHeight + menuBar()->sizeHint().height());
  FormResize();
  FormCreate();
}

// FormClose is guarded by closed_, so after closeEvent has run it does nothing here.
TForm1::~TForm1() {
  FormClose();
}

void TForm1::SetWindows(TfrmDialog* dialog, TfrmStatus* status) {
  dialog_ = dialog;
  status_ = status;
}

void TForm1::SetConfigDialogs(TTabbedNotebookDlg* server, TTabbedNotebookDlg1* client) {
  serverConfig_ = server;
  clientConfig_ = client;
  // A null dialog leaves its entry greyed; the click handlers check the QPointer as well, which Qt
  // clears if the dialog is deleted.
  menus_.Configure1->setEnabled(server != nullptr);
  menus_.Configure2->setEnabled(client != nullptr);
}

void TForm1::BuildMenus() {
  // Each action gets the object name of its menus_ field.
  auto add = [this](QMenu* menu, const char* caption, const char* name) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
  server->setObjectName(QStringLiteral("Server1"));
  menus_.Enabled1 = add(server, "Enabled", "Enabled1");
  menus_.Enabled1->setCheckable(true);
  // Enabled starts checked; Enabled1Click reads the state after Qt has already toggled it.
  menus_.Enabled1->setChecked(true);
  menus_.Statistics1 = add(server, "Status", "Statistics1");
  menus_.Configure1 = add(server, "Configure...", "Configure1");
  QMenu* client = menuBar()->addMenu(QStringLiteral("&Client"));
  client->setObjectName(QStringLiteral("Client1"));
  menus_.Dialog1 = add(client, "Dialog...", "Dialog1");
  menus_.Configure2 = add(client, "Configure...", "Configure2");
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName(QStringLiteral("Tools1"));
  menus_.DNSLookup1 = add(tools, "DNS Lookup", "DNSLookup1");
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  menus_.Contents1 = add(help, "Contents", "Contents1");
  help->addSeparator();
  menus_.About1 = add(help, "About", "About1");

  // Entries whose windows are handed in after start-up stay greyed until then, rather than
  // opening nothing.
  for (QAction* later : {menus_.Configure1, menus_.Configure2, menus_.DNSLookup1})
    later->setEnabled(false);

  // Each connection uses this window as its context, so it ends when the window is destroyed.
  connect(menus_.Enabled1, &QAction::triggered, this, [this] { Enabled1Click(); });
  connect(menus_.Statistics1, &QAction::triggered, this, [this] { Statistics1Click(); });
  connect(menus_.Configure1, &QAction::triggered, this, [this] { Configure1Click(); });
  connect(menus_.Dialog1, &QAction::triggered, this, [this] { Dialog1Click(); });
  connect(menus_.Configure2, &QAction::triggered, this, [this] { Configure2Click(); });
  connect(menus_.DNSLookup1, &QAction::triggered, this, [this] { DNSLookup1Click(); });
  connect(menus_.Contents1, &QAction::triggered, this, [this] { Contents1Click(); });
  connect(menus_.About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TForm1::BuildToolbar() {
  auto* panel = new QFrame(client_);
  panel1_ = panel;
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setAccessibleName(QStringLiteral("Toolbar"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Eight captions side by side in 443 pixels: no room for the style's usual padding.
  panel->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; margin: 0px; }"));
  // Button i is placed at x = 4 + 40·i, so Abort, the eighth entry, lands at 284. It is stored at
  // speed_[number - 1], so SpeedButton(n) finds a button by its name's number, not its position.
  for (int i = 0; i < 8; ++i) {
    const SpeedButtonText& text = kSpeedButtons[i];
    auto* button = new QToolButton(panel);
    button->setObjectName(Name("SpeedButton", text.number));
    button->setText(QString::fromLatin1(text.caption));
    button->setAccessibleName(button->text());
    button->setToolTip(QString::fromLatin1(text.hint));
    button->setAccessibleDescription(button->toolTip());
    button->setIcon(ToolbarIcon(text.picture));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    QFont small = button->font();
    // 9-pixel captions under 20-pixel icons, to fit a 40 × 49 button.
    small.setPixelSize(9);
    button->setFont(small);
    button->setGeometry(4 + i * kSpeedWidth, 4, kSpeedWidth, kSpeedHeight);
    speed_[static_cast<size_t>(text.number - 1)] = button;
  }
  SpeedButton(4).setEnabled(false);  // Abort: only while a transfer runs

  modeGroup_ = new QGroupBox(QStringLiteral("Mode"), panel);
  modeGroup_->setObjectName(QStringLiteral("RadioGroup1"));
  modeGroup_->setAccessibleName(QStringLiteral("Mode"));
  binary_ = new QRadioButton(QStringLiteral("Bin"), modeGroup_);
  binary_->setObjectName(QStringLiteral("Bin"));
  binary_->setAccessibleName(QStringLiteral("Bin"));
  ascii_ = new QRadioButton(QStringLiteral("Asc"), modeGroup_);
  ascii_->setObjectName(QStringLiteral("Asc"));
  ascii_->setAccessibleName(QStringLiteral("Asc"));
  // Binary is the default; sharing one parent makes the two buttons exclusive, and BinaryMode
  // reads this one.
  binary_->setChecked(true);
  auto* columns = new QHBoxLayout(modeGroup_);
  columns->setContentsMargins(6, 0, 2, 2);
  columns->setSpacing(4);
  columns->addWidget(binary_);
  columns->addWidget(ascii_);
  // The mode group starts 4 pixels after the last button (4 + 320 + 4 = 328) and stretches to 4
  // pixels short of the minimum width, not the current one.
  const int modeLeft = 4 + 8 * kSpeedWidth + 4;
  modeGroup_->setGeometry(modeLeft, 2, FormLayout::kMinWidth - 4 - modeLeft, 52);
}

void TForm1::BuildPanes() {
  const char* sides[2] = {"Left", "Right"};
  // Index 0 is the left pane, n = 1. Names follow the pane: ComboBox1, Edit3 (directory) and Edit1
  // (reply) on the left, ComboBox2, Edit4 and Edit2 on the right.
  for (size_t i = 0; i < 2; ++i) {
    const QString side = QString::fromLatin1(sides[i]);
    const int n = static_cast<int>(i) + 1;
    site_[i] = new QComboBox(client_);
    site_[i]->setObjectName(Name("ComboBox", n));
    site_[i]->setEditable(true);
    // NoInsert: an address typed into the box is not added to its list of sites.
    site_[i]->setInsertPolicy(QComboBox::NoInsert);
    site_[i]->setAccessibleName(side + QStringLiteral(" site"));
    // The editable box's inner line edit gets the same name, as it holds the focus while typing.
    site_[i]->lineEdit()->setAccessibleName(site_[i]->accessibleName());

    directory_[i] = new QLineEdit(client_);
    directory_[i]->setObjectName(Name("Edit", n + 2));
    directory_[i]->setAccessibleName(side + QStringLiteral(" directory"));

    entries_[i] = new EntryTable(n, client_);
    entries_[i]->setObjectName(Name("ListBox", n));
    entries_[i]->setAccessibleName(side + QStringLiteral(" entries"));

    reply_[i] = new QLineEdit(client_);
    reply_[i]->setObjectName(Name("Edit", n));
    reply_[i]->setAccessibleName(side + QStringLiteral(" reply"));
    reply_[i]->setReadOnly(true);

    arrow_[i] = new QToolButton(client_);
    arrow_[i]->setObjectName(Name("Button", n));
    arrow_[i]->setIcon(ArrowIcon(i == 0));
    arrow_[i]->setAccessibleName(i == 0 ? QStringLiteral("Copy left to right")
                                        : QStringLiteral("Copy right to left"));
    arrow_[i]->setToolTip(arrow_[i]->accessibleName());
    saveSite_[i] = MakeSaveSiteButton(client_, n);
  }
  band_ = new TransferBand(client_);
  // Hidden until ShowTransferBand; FormResize passes bandShown_ to the layout so room is made only
  // once it is shown.
  band_->hide();
  statusBar1_ = new QStatusBar(client_);
  statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar1_->setAccessibleName(QStringLiteral("Status"));
  statusBar1_->setSizeGripEnabled(false);
  // The text stands in a label, which accessibility tools read as the status bar's child.
  statusText_ = new QLabel(statusBar1_);
  statusText_->setObjectName(QStringLiteral("StatusText"));
  // The panes' parts keep their texts whole; this one is clipped where the window is narrow.
  statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusText_->setMinimumWidth(1);
  statusBar1_->addWidget(statusText_, 1);
  // Traced through the insert positions, the bar ends up as left status, left security, right
  // status, right security, then the general text. That needs both statuses inserted before either
  // security part, as these two loops do.
  for (int pane : {1, 2}) paneStatus_[Side(pane)] = AddPaneStatus(statusBar1_, pane);
  for (int pane : {1, 2}) paneSecurity_[Side(pane)] = AddPaneSecurity(statusBar1_, pane);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the central area relayout; the base filter still receives every event.
  if (watched == client_ && event->type() == QEvent::Resize) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormResize() {
  // The layout is computed from the central area's current size, with the band included only when
  // it is shown.
  const FormLayout l = ComputeFormLayout(client_->width(), client_->height(), bandShown_);
  panel1_->setGeometry(0, 0, l.width, kPanelHeight);
  const int lefts[2] = {FormLayout::kLeftPaneLeft, l.rightPaneLeft};
  for (size_t i = 0; i < 2; ++i) {
    // "Save as site", when shown, takes the right end of the site box's row.
    const int save = !saveSite_[i]->isHidden() ? saveSite_[i]->sizeHint().width() : 0;
    // With save = 0 the button gets zero width at the row's right end, and the site box takes the
    // whole pane width.
    site_[i]->setGeometry(lefts[i], FormLayout::kSiteBoxTop, l.paneWidth - save, kBoxHeight);
    saveSite_[i]->setGeometry(lefts[i] + l.paneWidth - save, FormLayout::kSiteBoxTop, save,
                              kBoxHeight);
    directory_[i]->setGeometry(lefts[i], FormLayout::kDirectoryBoxTop, l.paneWidth, kBoxHeight);
    entries_[i]->setGeometry(lefts[i], FormLayout::kEntryListTop, l.paneWidth, l.listHeight);
    reply_[i]->setGeometry(lefts[i], l.replyTop, l.paneWidth, kBoxHeight);
    // Both arrows share one column, one above the other at kArrowTops[0] and kArrowTops[1].
    arrow_[i]->setGeometry(l.arrowLeft, FormLayout::kArrowTops[i], kArrowSize, kArrowSize);
  }
  band_->setGeometry(FormLayout::kLeftPaneLeft, l.bandTop, l.bandWidth, l.bandHeight);
  statusBar1_->setGeometry(0, l.height - kStatusHeight, l.width, kStatusHeight);
}

void TForm1::ShowTransferBand() {
  // Runs once; later calls return at once, so the minimum height is raised only once.
  if (bandShown_) return;
  bandShown_ = true;
  const int minimum = FormLayout::kMinHeight + FormLayout::kBandHeight;
  client_->setMinimumSize(FormLayout::kMinWidth, minimum);
  // A window too low for the band grows; a larger one makes room in its entry lists.
  if (client_->height() < minimum && !isMaximized() && !isFullScreen()) {
    // The frame grows by the shortfall: a client area 400 high against a minimum of 500 adds 100
    // to the window's height.
    resize(width(), height() + minimum - client_->height());
  }
  band_->show();
  // Called directly because showing the band need not resize the central area, so the filter may
  // not fire.
  FormResize();
}

void TForm1::FormCreate() {
  helpFile_ = QStringLiteral("qrc:/help/index.html");
  AddTrayIcon();
  // The minimise and restore handlers are changeEvent and MyRestore; the data-port counter
  // starts at 1380 as a member.
  StartServer();
  FillSiteBoxes();
  panes_ = std::make_unique<ClientPanes>(*this);
  OpenThisComputer();
  // The saved place is applied last, once every widget exists.
  RestoreWindowPlace(*this, configDir_);
}

void TForm1::OpenThisComputer() {
  const std::string home = HomeDirectory();
  const std::string user = LoginName();
  // No entry is added when the home directory is unknown or not absolute, or when the login name
  // is empty.
  if (home.empty() || home.front() != '/' || user.empty()) return;
  const PrivateAccount& account = server_->OpenPrivateAccount(user, home);
  // Asked at each connect: the server may have been switched off, or on again on another port.
  panes_->Client().SetThisComputer(
      {account.User(), account.Password(),
       [this] { return server_ && server_->Listening() ? server_->ListeningPort() : 0; }});
  // The signal blocker hides both the insert and the cleared selection from whatever listens to
  // the box. Index -1 leaves the box showing nothing.
  for (QComboBox* box : site_) {
    const QSignalBlocker quiet(box);
    // Inserted at index 0, ahead of the site names that FillSiteBoxes has already added.
    box->insertItem(0, QString::fromLatin1(kThisComputer));
    box->setCurrentIndex(-1);
  }
}

FtpClient& TForm1::Client() {
  return panes_->Client();
}

void TForm1::StartServer() {
  // ports_ and rows_ are declared before server_, so they are destroyed after it.
  server_ = std::make_unique<FtpServer>(loop_, configDir_, rows_, ports_);
  QString failure;
  // A failed Start is caught so that the window still opens; its message is shown after any
  // warnings.
  try {
    server_->Start();
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  // Settings out of range were replaced by their defaults: say which, in one box.
  if (!server_->Warnings().empty()) {
    QStringList lines;
    for (const std::string& warning : server_->Warnings()) lines << QString::fromStdString(warning);
    ReportError(lines.join(QLatin1Char('\n')));
  }
  // Where remote users are told how to check the certificate, as the headless program does.
  if (!server_->Tls().FingerprintLine().empty()) {
    std::printf("%s\n", server_->Tls().FingerprintLine().c_str());
    std::fflush(stdout);
  }
  if (failure.isEmpty()) {
    ShowServerState();
  } else {
    // The window opens all the same and the "Enabled" entry stays checked.
    ReportError(failure);
  }
}

void TForm1::FillSiteBoxes() {
  for (QComboBox* box : site_) box->clear();
  // A failure here is only reported, and a later message from this method can replace it in the
  // status bar.
  tempDir_ = std::make_unique<PrivateTempDir>();
  if (!tempDir_->Ok()) SetStatusText(QStringLiteral("Cannot make a temporary directory"));
  // Names are listed whole: a name cut short would be another site.
  const SiteFile siteFile(configDir_);
  const SectionNames sites = siteFile.ScanNames();
  QStringList names;
  names.reserve(static_cast<qsizetype>(sites.names.size()));
  for (const std::string& name : sites.names) names << QString::fromStdString(name);
  for (QComboBox* box : site_) {
    box->addItems(names);
    box->setCurrentIndex(-1);
  }
  // Only one problem is reported, in order of precedence: a read error, then too many sites, then
  // names too long.
  if (sites.error != 0) {
    SetStatusText(QStringLiteral("Unable to read %1: %2")
                      .arg(QString::fromStdString(siteFile.Path()),
                           QString::fromLocal8Bit(std::strerror(sites.error))));
  } else if (sites.truncated) {
    // If the scan stopped after 200 names, for example, the text says only the first 200 are
    // shown.
    SetStatusText(QStringLiteral("FTPC.INI lists too many sites: only the first %1 are shown")
                      .arg(names.size()));
  } else if (sites.tooLong > 0) {
    SetStatusText(QStringLiteral("FTPC.INI: site names longer than %1 bytes are not shown (%2)")
                      .arg(kMaxSectionName)
                      .arg(sites.tooLong));
  }
}

void TForm1::AddTrayIcon() {
  // Without a tray, tray_ stays null: changeEvent never hides the window, and FormClose skips the
  // tray.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
  tray_->setObjectName(QStringLiteral("TrayIcon"));
  tray_->setToolTip(QString::fromLatin1(kTitle));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // A single click (Trigger) or a double click restores the window; other activations are
    // ignored.
    if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger) MyRestore();
  });
  tray_->show();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only with a visible tray icon; otherwise a minimised window stays where the platform puts it.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && tray_->isVisible()) {
    // Hidden after the state change is complete, not inside it.
    QMetaObject::invokeMethod(
        this, [this] { MyMinimize(); }, Qt::QueuedConnection);
  }
}

void TForm1::MyMinimize() {
  // Checked again, because the state may have changed before the queued call ran.
  if (isMinimized() && tray_) hide();
}

void TForm1::MyRestore() {
  // The minimised bit is cleared before showNormal, then the window is raised and activated, so a
  // window hidden by MyMinimize comes back in front.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  showNormal();
  raise();
  activateWindow();
}

void TForm1::Enabled1Click() {
  // The entry has already toggled: checked means switch on.
  if (!menus_.Enabled1->isChecked()) {
    // Disabling is not wrapped in try, unlike Enable below.
    server_->Disable();
    ShowServerState();
    return;
  }
  try {
    server_->Enable();
    ShowServerState();
  } catch (const std::exception& e) {
    ReportError(QString::fromStdString(e.what()));
  }
}

void TForm1::ShowServerState() {
  if (server_->Listening()) {
    // For example, "Server listening on port 2121".
    SetStatusText(QStringLiteral("Server listening on port %1").arg(server_->ListeningPort()));
  } else {
    SetStatusText(QStringLiteral("Server off"));
  }
}

void TForm1::Statistics1Click() {
  // Null until SetWindows has run, or after the window is deleted, since QPointer clears itself.
  if (!status_) return;
  status_->show();
  status_->raise();
}

// Both configuration dialogs are modal: the server and the panes' connections go on meanwhile,
// run from the dialog's own event loop.
void TForm1::Configure1Click() {
  if (serverConfig_) serverConfig_->exec();
}

void TForm1::Configure2Click() {
  if (clientConfig_) clientConfig_->exec();
}

void TForm1::Dialog1Click() {
  if (!dialog_) return;
  dialog_->show();
  dialog_->raise();
}

void TForm1::SetDnsLookup(TDNSLookup* tool) {
  dnsLookup_ = tool;
  menus_.DNSLookup1->setEnabled(tool != nullptr);
}

void TForm1::DNSLookup1Click() {
  if (dnsLookup_) dnsLookup_->exec();
}

void TForm1::Contents1Click() {
  // Made on first use with this window as its parent, and kept for later calls.
  if (!help_) help_ = new HelpWindow(this);
  help_->ShowContents();
}

void TForm1::About1Click() {
  // On the stack: exec blocks until the box closes, and the box is destroyed on return.
  TfrmAbout about(this);
  about.exec();
}

void TForm1::ShowSaveSiteButton(int pane, bool shown) {
  // Relayout is needed because the site box's width depends on whether the button is visible.
  saveSite_[Side(pane)]->setVisible(shown);
  FormResize();
}

void TForm1::SetStatusText(const QString& text) {
  statusText_->setText(text);
  statusText_->setToolTip(text);  // whole, where the bar clips it
}

void TForm1::ReportError(const QString& text) {
  SetStatusText(text);
  // Not modal and not waited for: the program goes on while the box is up.
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kTitle), text,
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ErrorBox"));
  // Each box frees itself when dismissed; several errors give several boxes.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  // A window that is hidden, for example in the tray, does not save its place.
  if (isVisible()) SaveWindowPlace(*this, configDir_);
  // The configuration files hold no open handle between reads: only the log is closed.
  server_->Log().Close();
  if (tray_) {
    tray_->hide();
    // Deleted here rather than left to the parent, so the icon is gone before the server stops.
    delete tray_;
    tray_ = nullptr;
  }
  // The panes' connections close first, so that the server's closing turns serve them too.
  if (panes_) panes_->Shutdown();
  server_->Stop();
  // Releases the temporary directory; TempDir() returns empty from now on.
  tempDir_.reset();
  // The other windows are only hidden, not deleted.
  for (QWidget* window : {static_cast<QWidget*>(dialog_.data()),
                          static_cast<QWidget*>(status_.data()), static_cast<QWidget*>(help_)})
    if (window) window->hide();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  // Emitted after the shutdown, so whatever ends the program finds the server already stopped.
  emit Closed();
}

}  // namespace qftp
