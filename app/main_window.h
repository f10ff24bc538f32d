// The main window: at once the FTP server's switch (it owns the server, its status rows and the
// shared data-port counter) and the two-pane client's face (toolbar, site boxes, directory boxes,
// entry lists, reply boxes, copy arrows, status bar). It holds no client logic: the client core
// drives the pane widgets through the accessors below.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <array>
#include <memory>
#include <string>

#include "app/entry_table.h"
#include "app/status_rows.h"
#include "net/data_port.h"
#include "platform/config_dir.h"
#include "platform/event_loop.h"
#include "server/ftp_server.h"

namespace qftp {

class ClientPanes;
class TransferBand;
class FtpClient;
class HelpWindow;
class TTabbedNotebookDlg;
class TTabbedNotebookDlg1;
class TDNSLookup;
class TfrmDialog;
class TfrmStatus;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "Quenlow FTP";

  // Runs the start-up: tray icon, configuration files, log, server listening, site boxes.
  TForm1(EventLoop& loop, std::string configDir, QWidget* parent = nullptr);
  ~TForm1() override;

  // The windows made after this one, which the menus show.
  void SetWindows(TfrmDialog* dialog, TfrmStatus* status);
  // The configuration dialogs, which Server > "Configure..." and Client > "Configure..." show.
  void SetConfigDialogs(TTabbedNotebookDlg* server, TTabbedNotebookDlg1* client);

  // The panes' widgets; pane 1 is the left one, 2 the right one.
  QComboBox& SiteBox(int pane) { return *site_[Side(pane)]; }
  QLineEdit& DirectoryBox(int pane) { return *directory_[Side(pane)]; }
  EntryTable& Entries(int pane) { return *entries_[Side(pane)]; }
  QLineEdit& ReplyBox(int pane) { return *reply_[Side(pane)]; }
  // The pane's part of the status bar: the state of its connection.
  QLabel& PaneStatus(int pane) { return *paneStatus_[Side(pane)]; }
  // Beside the pane's status: how its connection is secured.
  QLabel& PaneSecurity(int pane) { return *paneSecurity_[Side(pane)]; }
  // "Save as site", beside the site box while the pane is connected to a typed address.
  QToolButton& SaveSiteButton(int pane) { return *saveSite_[Side(pane)]; }
  void ShowSaveSiteButton(int pane, bool shown);
  // Button1 copies from the left pane to the right one, Button2 the other way.
  QToolButton& CopyButton(int pane) { return *arrow_[Side(pane)]; }
  // By the buttons' numbers: 1 "Rename", 2 "MkDir", 3 "Delete", 5 "ChDir", 6 "Dir list",
  // 7 "View", 8 "Close", and 4 "Abort", placed last.
  QToolButton& SpeedButton(int number) { return *speed_.at(static_cast<size_t>(number - 1)); }
  QGroupBox& RadioGroup1() { return *modeGroup_; }
  // The progress bar and transfer queue under the panes, shown once a copy has started.
  TransferBand& Band() { return *band_; }
  void ShowTransferBand();
  bool BinaryMode() const { return binary_->isChecked(); }
  QWidget& ClientArea() { return *client_; }

  void SetStatusText(const QString& text);
  QString StatusText() const { return statusText_->text(); }
  // A failure the user must see: a message box that does not stop the program, and the status bar.
  void ReportError(const QString& text);

  struct MenuActions {
    QAction* Enabled1;
    QAction* Statistics1;
    QAction* Configure1;
    QAction* Dialog1;
    QAction* Configure2;
    QAction* DNSLookup1;
    QAction* Contents1;
    QAction* About1;
  };
  const MenuActions& Menus() const { return menus_; }

  FtpServer& Server() { return *server_; }
  // The two-pane client; it lives as long as the window.
  FtpClient& Client();
  // The look-up tool that Tools > "DNS Lookup" shows; the entry is enabled once it is given.
  void SetDnsLookup(TDNSLookup* tool);
  DataPortCounter& Ports() { return ports_; }
  StatusRows& Rows() { return rows_; }
  EventLoop& Loop() { return loop_; }
  const std::string& ConfigDir() const { return configDir_; }
  // The private temporary directory; empty after the window closed or when it could not be made.
  std::string TempDir() const { return tempDir_ ? tempDir_->Path() : std::string(); }
  QSystemTrayIcon* TrayIcon() const { return tray_; }

  // Menu handlers.
  void Enabled1Click();
  void Statistics1Click();
  void Configure1Click();
  void Dialog1Click();
  void Configure2Click();
  void DNSLookup1Click();
  void Contents1Click();
  void About1Click();

  // The shutdown; runs once, from closeEvent or the destructor.
  void FormClose();

 signals:
  // The main window has closed: the program ends.
  void Closed();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static size_t Side(int pane) { return pane == 1 ? 0 : 1; }
  void BuildMenus();
  void BuildToolbar();
  void BuildPanes();
  void FormCreate();
  void FormResize();
  void StartServer();
  // "This computer": the server's private account for the program's own client.
  void OpenThisComputer();
  void FillSiteBoxes();
  void AddTrayIcon();
  void MyMinimize();
  void MyRestore();
  void ShowServerState();

  EventLoop& loop_;
  const std::string configDir_;
  QString helpFile_;
  DataPortCounter ports_;
  StatusRows rows_;
  std::unique_ptr<FtpServer> server_;
  std::unique_ptr<PrivateTempDir> tempDir_;
  bool closed_ = false;

  QWidget* client_ = nullptr;
  QWidget* panel1_ = nullptr;
  std::array<QToolButton*, 8> speed_{};
  QGroupBox* modeGroup_ = nullptr;
  QRadioButton* binary_ = nullptr;
  QRadioButton* ascii_ = nullptr;
  std::array<QComboBox*, 2> site_{};
  std::array<QLineEdit*, 2> directory_{};
  std::array<EntryTable*, 2> entries_{};
  std::array<QLabel*, 2> paneStatus_{};
  std::array<QLabel*, 2> paneSecurity_{};
  std::array<QToolButton*, 2> saveSite_{};
  std::array<QLineEdit*, 2> reply_{};
  std::array<QToolButton*, 2> arrow_{};
  TransferBand* band_ = nullptr;
  bool bandShown_ = false;
  QStatusBar* statusBar1_ = nullptr;
  QLabel* statusText_ = nullptr;
  MenuActions menus_{};
  QSystemTrayIcon* tray_ = nullptr;

  std::unique_ptr<ClientPanes> panes_;
  QPointer<TDNSLookup> dnsLookup_;
  QPointer<TfrmDialog> dialog_;
  QPointer<TfrmStatus> status_;
  QPointer<TTabbedNotebookDlg> serverConfig_;
  QPointer<TTabbedNotebookDlg1> clientConfig_;
  HelpWindow* help_ = nullptr;
};

}  // namespace qftp
