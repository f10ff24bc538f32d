#include "app/program.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/pictures.h"
#include "app/run_as.h"
#include "app/run_window.h"
#include "client/ftp_client.h"
#include "platform/signals.h"
#include "server/server_config.h"

namespace qftp {

// The dialogs are the main window's, so that they stand over it; each is deleted here before it.
Program::Program(EventLoop& loop, std::string configDir)
    : form1_(std::make_unique<TForm1>(loop, configDir)),
      btnRightDlg_(std::make_unique<TBtnRightDlg>(QDir::homePath(), form1_.get())),
      tabbedNotebookDlg_(std::make_unique<TTabbedNotebookDlg>(QString::fromStdString(configDir),
                                                              *btnRightDlg_, form1_.get())),
      siteBoxes_(std::make_unique<WindowSiteBoxes>(form1_->SiteBox(1), form1_->SiteBox(2))),
      tabbedNotebookDlg1_(std::make_unique<TTabbedNotebookDlg1>(QString::fromStdString(configDir),
                                                                *siteBoxes_, form1_.get())),
      // The look-up tool runs on the left pane's control, so it is made after the main window.
      dnsLookup_(std::make_unique<TDNSLookup>(form1_->Client().ClientSocket1())),
      frmDialog_(std::make_unique<TfrmDialog>(form1_->Client().Log())),
      frmStatus_(std::make_unique<TfrmStatus>(form1_->Rows())) {
  form1_->SetWindows(frmDialog_.get(), frmStatus_.get());
  form1_->SetConfigDialogs(tabbedNotebookDlg_.get(), tabbedNotebookDlg1_.get());
  form1_->SetDnsLookup(dnsLookup_.get());
  // A modal dialog still up when the main window closes (SIGTERM) is closed with it.
  for (QDialog* dialog :
       std::initializer_list<QDialog*>{btnRightDlg_.get(), tabbedNotebookDlg_.get(),
                                       tabbedNotebookDlg1_.get(), dnsLookup_.get()})
    QObject::connect(form1_.get(), &TForm1::Closed, dialog, &QDialog::reject);
  TForm1* form = form1_.get();
  bridge_ = std::make_unique<QtLoopBridge>(
      loop, [form](const std::string& what) { form->ReportError(QString::fromStdString(what)); });
}

Program::~Program() {
  bridge_.reset();
  form1_->FormClose();
  frmStatus_.reset();
  frmDialog_.reset();
  dnsLookup_.reset();
  tabbedNotebookDlg1_.reset();
  siteBoxes_.reset();
  tabbedNotebookDlg_.reset();
  btnRightDlg_.reset();
  form1_.reset();
}

namespace {

// Where the private temporary directory is, for a process that ends without closing its window
// (the display went away and Qt ended the program).
std::string& TempDirAtExit() {
  static std::string path;
  return path;
}

void RemoveTempDirAtExit() {
  if (TempDirAtExit().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(TempDirAtExit(), ignored);
}

void PrintLines(std::FILE* stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stream, "quenlow-ftp: %s\n", line.c_str());
  std::fflush(stream);
}

}  // namespace

int RunWindow(const std::string& configDir, bool showStatus, int& argc, char** argv) {
  // The user to run as is looked up before anything is bound: an unknown one stops the start.
  const RunAsPlan runAs = PlanRunAs(ServerConfig(configDir + "/" + ftps_keys::kFileName));
  if (!runAs.error.empty()) {
    std::fprintf(stderr, "quenlow-ftp: %s\n", runAs.error.c_str());
    return 1;
  }
  EventLoop loop;
  // Before Qt starts any thread, so that SIGINT and SIGTERM stay blocked in every thread and
  // reach the loop through its descriptor.
  QWidget* mainWindow = nullptr;
  TerminationSignals stopSignals(loop, [&mainWindow](int) {
    // Closed from Qt's queue, not inside the loop's turn.
    if (mainWindow) QMetaObject::invokeMethod(mainWindow, &QWidget::close, Qt::QueuedConnection);
  });
  QApplication app(argc, argv);
  // The application title. Only the name is set: a display name would be appended to every
  // window's title on X11 ("FTP Dialog — Quenlow FTP"), and each window has its own caption.
  QApplication::setApplicationName(QString::fromLatin1(TForm1::kTitle));
  QApplication::setDesktopFileName(QStringLiteral("quenlow-ftp"));
  QApplication::setWindowIcon(ApplicationIcon());
  // The program ends when its main window closes, even while it sits in the tray.
  QApplication::setQuitOnLastWindowClosed(false);

  Program program(loop, configDir);
  TForm1& form = program.Form1();
  mainWindow = &form;
  QObject::connect(&form, &TForm1::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  TempDirAtExit() = form.TempDir();
  PrintLines(stderr, runAs.warnings);
  const RunAsResult changed = ApplyRunAs(runAs, form.Server(), form.TempDir());
  for (const std::string& line : changed.said) std::printf("%s\n", line.c_str());
  PrintLines(stderr, changed.warnings);
  if (!changed.ok) return 1;
  // The same start-up line as the headless server prints, for scripts that wait for the port.
  if (form.Server().Listening()) {
    std::printf("Quenlow FTP server listening on 0.0.0.0:%d\n", form.Server().ListeningPort());
  } else {
    std::fprintf(stderr, "quenlow-ftp: %s\n", form.StatusText().toLocal8Bit().constData());
  }
  std::fflush(stdout);
  std::atexit(RemoveTempDirAtExit);
  form.show();
  if (showStatus) form.Statistics1Click();
  const int status = QApplication::exec();
  mainWindow = nullptr;
  return status;
}

}  // namespace qftp
