// The client panes as the user drives them: site boxes, toolbar, boxes, arrows and viewer, against
// our server run as a separate process on loopback. The protocol itself is the client core's and
// is tested there; these tests check that each control reaches the core and that what the core
// says reaches the controls.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "app/input_box.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/transfer_band.h"
#include "app/viewer_window.h"
#include "client/ftp_client.h"
#include "client/server_process.h"
#include "gui_fixture.h"

using namespace qftp;
using namespace qftp::testing;

class ClientPanesTest : public QObject {
  Q_OBJECT

 private slots:
  void aChosenSiteConnectsAndEachPaneSaysItsState();
  void aFailedLoginAndCloseEmptyThePane();
  void toolbarBoxesSendTheirCommandsWithNamesAsListed();
  void viewShowsTheFetchedFileAndDeletesIt();
  void arrowsCopyBetweenTheTwoServers();
  void dnsLookupIsShownModallyOnTheLeftControl();
  void keysDoubleClicksAndDropsActOnThePane();
  void aTypedAddressConnectsAndIsSavedAsASite();
};

namespace {

const QByteArray kOddName("\xff\xfe.bin");  // not UTF-8

// A temporary directory that may hold names that are not UTF-8, which QDir cannot remove.
struct TempTree {
  QTemporaryDir dir;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(dir.path().toStdString(), ignored);
  }
  QString path() const { return dir.path(); }
  QString filePath(const QString& name) const { return dir.filePath(name); }
};

// A home directory with a sub-directory, a text file, a UTF-8 name and a name that is not UTF-8.
QString MakeHome(const TempTree& base, const QString& name) {
  QDir root(base.path());
  root.mkpath(name + QStringLiteral("/sub"));
  const QString home = root.filePath(name);
  WriteFile(home + QStringLiteral("/a.txt"), "hello\r\nworld\r\n");
  WriteFile(home + QStringLiteral("/sub/inner.txt"), "x");
  WriteFile(home + QString::fromUtf8("/\xc3\xa9t\xc3\xa9.txt"), "summer");
  const std::string odd = home.toStdString() + "/" + kOddName.toStdString();
  FILE* f = std::fopen(odd.c_str(), "w");
  if (f) std::fclose(f);
  return home;
}

QByteArray SiteSection(const char* name, int port, const char* password = "Secret") {
  return QStringLiteral("[%1]\nAddress=127.0.0.1\nPort=%2\nUsername=Bob\nPassword=%3\n")
      .arg(QString::fromLatin1(name))
      .arg(port)
      .arg(QString::fromLatin1(password))
      .toUtf8();
}

// Answers the next modal box once it is up: `answer` gets the box. Bounded by a count of checks.
void WhenBoxShows(const std::function<void(QWidget*)>& answer, int checks = 500) {
  QTimer::singleShot(10, [answer, checks] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      answer(box);
    } else if (checks > 0) {
      WhenBoxShows(answer, checks - 1);
    }
  });
}

QStringList Names(EntryTable& list) {
  QStringList names;
  for (const PaneEntry& entry : list.Model().Entries()) names << entry.name;
  return names;
}

int Row(EntryTable& list, const QString& name) {
  return static_cast<int>(Names(list).indexOf(name));
}

void Select(EntryTable& list, const QString& name) {
  const int row = Row(list, name);
  QVERIFY2(row >= 0, qPrintable(name));
  list.setFocus();
  list.setCurrentIndex(list.model()->index(row, 0));
}

QStringList Log(Program& program, int pane) {
  return program.FrmDialog().Lines(pane);
}

// Types the site's name into the pane's site box, presses Enter and waits for the first listing.
void Connect(TForm1& form, int pane, const QString& site) {
  form.SiteBox(pane).setFocus();
  form.SiteBox(pane).lineEdit()->clear();
  QTest::keyClicks(form.SiteBox(pane).lineEdit(), site);
  QTest::keyClick(form.SiteBox(pane).lineEdit(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(Row(form.Entries(pane), QStringLiteral("a.txt")) >= 0, 10000);
  QTRY_VERIFY(!form.DirectoryBox(pane).text().isEmpty());
}

struct Setup {
  TempTree base;
  QString home;
  ServerProcess server;
  std::unique_ptr<EventLoop> loop;
  std::unique_ptr<Program> program;

  explicit Setup(const QByteArray& extraSites = {}) {
    home = MakeHome(base, QStringLiteral("home"));
    server = ServerProcess::Ours(base.path().toStdString(), home.toStdString());
    QDir(base.path()).mkdir(QStringLiteral("desk"));
    const QString desk = base.filePath(QStringLiteral("desk"));
    WriteFile(desk + QStringLiteral("/FTPS.INI"), ServerIni(0, desk));
    WriteFile(desk + QStringLiteral("/FTPC.INI"), SiteSection("Ours", server.Port()) +
                                                      SiteSection("Wrong", server.Port(), "Bad") +
                                                      extraSites);
    loop = std::make_unique<EventLoop>();
    program = std::make_unique<Program>(*loop, desk.toStdString());
    program->Form1().show();
    program->Form1().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&program->Form1()));
  }
};

}  // namespace

void ClientPanesTest::aChosenSiteConnectsAndEachPaneSaysItsState() {
  Setup s;
  QVERIFY(s.server.Running());
  TForm1& form = s.program->Form1();
  FtpClient& client = form.Client();
  QCOMPARE(client.ActivePane(), 0);
  for (int pane : {1, 2}) QCOMPARE(form.PaneStatus(pane).text(), QStringLiteral("Not connected"));

  // Typing is not yet choosing: nothing connects until Enter.
  QLineEdit& typed = *form.SiteBox(1).lineEdit();
  form.SiteBox(1).setFocus();
  QCOMPARE(client.ActivePane(), 1);
  QTest::keyClicks(&typed, QStringLiteral("Ourx"));
  QTest::keyClick(&typed, Qt::Key_Return);
  QTRY_COMPARE(form.PaneStatus(1).text(), QStringLiteral("Address is blank for Host"));
  QTest::keyClick(&typed, Qt::Key_Backspace);
  QTest::keyClicks(&typed, QStringLiteral("s"));
  QTest::qWait(50);
  QCOMPARE(form.PaneStatus(1).text(), QStringLiteral("Address is blank for Host"));
  QTest::keyClick(&typed, Qt::Key_Return);
  QTRY_COMPARE(form.PaneStatus(1).text(), QStringLiteral("Connected"));
  QCOMPARE(form.PaneStatus(2).text(), QStringLiteral("Not connected"));
  // The pane's state reaches a screen reader as the text of its part of the status bar.
  QAccessibleInterface* part = QAccessible::queryAccessibleInterface(&form.PaneStatus(1));
  QCOMPARE(part->text(QAccessible::Name), QStringLiteral("Connected"));

  // The login and the first listing, in columns, directories first after "..", with the
  // pictures of their kinds and every name shown.
  EntryTable& list = form.Entries(1);
  QTRY_VERIFY_WITH_TIMEOUT(Row(list, QStringLiteral("a.txt")) >= 0, 10000);
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QLatin1Char('/'));
  const QStringList names = Names(list);
  QCOMPARE(names.mid(0, 2), QStringList({"..", "sub"}));
  QVERIFY(names.contains(QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt")));
  QVERIFY(names.contains(QString::fromLatin1(kOddName)));
  QVERIFY(!names.contains(QStringLiteral(".")));
  QVERIFY(list.Model().Entries()[1].isDirectory);
  QCOMPARE(list.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  QCOMPARE(list.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
  QCOMPARE(list.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Date"));
  const int text = Row(list, QStringLiteral("a.txt"));
  QCOMPARE(list.model()->index(text, 1).data().toString(), QLocale::system().toString(14));
  QCOMPARE(list.model()->index(text, 2).data().toString().size(), 16);  // yyyy-MM-dd HH:mm
  QVERIFY(!list.model()->index(text, 0).data(Qt::ToolTipRole).toString().isEmpty());
  QVERIFY(form.ReplyBox(1).text().startsWith(QStringLiteral("257 ")));

  // The protocol log has the whole conversation, the password masked; the right page is untouched.
  const QStringList log = Log(*s.program, 1);
  for (const char* line : {"USER Bob", "PASS *****", "FEAT", "MLSD", "PWD"})
    QVERIFY2(log.contains(QString::fromLatin1(line)), line);
  QVERIFY(std::any_of(log.begin(), log.end(),
                      [](const QString& l) { return l.startsWith("PORT 127,0,0,1,"); }));
  QCOMPARE(Log(*s.program, 2), QStringList(22, QStringLiteral("-")));

  // Choosing the site shown once more connects anew: the pane empties, then lists again.
  form.SiteBox(1).setCurrentIndex(form.SiteBox(1).findText(QStringLiteral("Ours")));
  emit form.SiteBox(1).activated(form.SiteBox(1).currentIndex());
  QTRY_COMPARE(list.model()->rowCount(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(Row(list, QStringLiteral("a.txt")) >= 0, 10000);
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("USER Bob")));

  // The right pane's entry list getting the focus makes it the toolbar's pane.
  form.Entries(2).setFocus();
  QCOMPARE(client.ActivePane(), 2);
  // So does picking an entry where no focus event comes (an accessibility tool's selection).
  list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QCOMPARE(client.ActivePane(), 1);
}

void ClientPanesTest::aFailedLoginAndCloseEmptyThePane() {
  Setup s;
  TForm1& form = s.program->Form1();
  Connect(form, 1, QStringLiteral("Ours"));
  // A wrong password: the pane is emptied and says so.
  form.SiteBox(1).setCurrentIndex(form.SiteBox(1).findText(QStringLiteral("Wrong")));
  QTRY_COMPARE_WITH_TIMEOUT(form.PaneStatus(1).text(), QStringLiteral("Login failed"), 10000);
  QCOMPARE(form.Entries(1).model()->rowCount(), 0);
  QCOMPARE(form.DirectoryBox(1).text(), QString());
  QVERIFY(form.ReplyBox(1).text().startsWith(QStringLiteral("530 ")));

  // Close: QUIT, then the pane is emptied without the site box reporting a change of site.
  Connect(form, 1, QStringLiteral("Ours"));
  form.Entries(1).setFocus();
  form.SpeedButton(8).click();
  QTRY_COMPARE(form.PaneStatus(1).text(), QStringLiteral("Not connected"));
  QCOMPARE(form.SiteBox(1).currentText(), QString());
  QCOMPARE(form.ReplyBox(1).text(), QStringLiteral("Connection Closed"));
  QCOMPARE(form.Entries(1).model()->rowCount(), 0);
  QCOMPARE(form.DirectoryBox(1).text(), QString());
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("QUIT")));
}

namespace {

// Rename of a listed name, and a rename that changes nothing.
void RenameSendsTheListedBytes(Setup& s, TForm1& form, EntryTable& list) {
  const std::string home = s.home.toStdString();
  // Rename of a name that is not UTF-8: the box shows it, RNFR names that very file. Its 0xFF
  // byte, unless sent as Telnet requires, would make the server rename ".bin" instead.
  WriteFile(s.home + QStringLiteral("/.bin"), "hidden");
  Select(list, QString::fromLatin1(kOddName));
  QString title, prompt, shownDefault;
  WhenBoxShows([&](QWidget* box) {
    auto* input = qobject_cast<TInputBox*>(box);
    if (!input) return;
    title = input->windowTitle();
    prompt = input->findChild<QLabel*>(QStringLiteral("Prompt"))->text();
    shownDefault = input->Field().text();
    input->Field().setText(QStringLiteral("renamed.bin"));
    input->accept();
  });
  form.SpeedButton(1).click();
  QCOMPARE(title, QStringLiteral("RENAME"));
  QCOMPARE(prompt, QStringLiteral("Rename %1 to:").arg(QString::fromLatin1(kOddName)));
  QCOMPARE(shownDefault, QString::fromLatin1(kOddName));
  QTRY_VERIFY(Row(list, QStringLiteral("renamed.bin")) >= 0);
  QVERIFY(QFile::exists(s.home + QStringLiteral("/renamed.bin")));
  QVERIFY(access((home + "/" + kOddName.toStdString()).c_str(), F_OK) != 0);
  QCOMPARE(ReadFile(s.home + QStringLiteral("/.bin")), QByteArray("hidden"));

  // Rename kept unchanged (OK on the default) sends nothing, even for a name shown differently
  // from its bytes.
  QCOMPARE(
      std::rename((home + "/renamed.bin").c_str(), (home + "/" + kOddName.toStdString()).c_str()),
      0);
  form.SpeedButton(6).click();
  QTRY_VERIFY(Row(list, QString::fromLatin1(kOddName)) >= 0);
  Select(list, QString::fromLatin1(kOddName));
  const QStringList before = Log(*s.program, 1);
  WhenBoxShows([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
  form.SpeedButton(1).click();
  QCOMPARE(Log(*s.program, 1), before);
}

// MkDir, and Delete answered Yes and No.
void MakeAndDeleteADirectory(Setup& s, TForm1& form, EntryTable& list) {
  // MkDir, then Delete of the new directory through the confirmation box: RMD.
  WhenBoxShows([](QWidget* box) {
    auto* input = qobject_cast<TInputBox*>(box);
    if (!input) return;
    QCOMPARE(input->windowTitle(), QStringLiteral("MAKE DIRECTORY"));
    input->Field().setText(QStringLiteral("made"));
    input->accept();
  });
  form.SpeedButton(2).click();
  QTRY_VERIFY(Row(list, QStringLiteral("made")) >= 0);
  QVERIFY(QFileInfo(s.home + QStringLiteral("/made")).isDir());
  Select(list, QStringLiteral("made"));
  QString question;
  WhenBoxShows([&](QWidget* box) {
    auto* confirm = qobject_cast<QMessageBox*>(box);
    if (!confirm) return;
    question = confirm->text();
    QCOMPARE(confirm->windowTitle(), QStringLiteral("Confirm"));
    confirm->button(QMessageBox::Yes)->click();
  });
  form.SpeedButton(3).click();
  QCOMPARE(question, QStringLiteral("Are you sure you want to delete made?"));
  QTRY_VERIFY(!QFileInfo::exists(s.home + QStringLiteral("/made")));
  QTRY_VERIFY(Row(list, QStringLiteral("made")) < 0);
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("RMD made")));

  // Delete answered No sends nothing.
  Select(list, QStringLiteral("a.txt"));
  const QStringList beforeNo = Log(*s.program, 1);
  WhenBoxShows([](QWidget* box) {
    if (auto* confirm = qobject_cast<QMessageBox*>(box)) confirm->button(QMessageBox::No)->click();
  });
  form.SpeedButton(3).click();
  QCOMPARE(Log(*s.program, 1), beforeNo);
  QVERIFY(QFile::exists(s.home + QStringLiteral("/a.txt")));
}

// Into a directory and back out.
void EnterAndLeaveADirectory(Setup& s, TForm1& form, EntryTable& list) {
  // A double click enters a directory; ChDir with its default ".." comes back.
  const int sub = Row(list, QStringLiteral("sub"));
  const QRect item = list.visualRect(list.model()->index(sub, 0));
  // A real double click: a click, then the second press that the system reports as double.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, item.center());
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QStringLiteral("/sub/"));
  QTRY_COMPARE(Names(list).filter(QStringLiteral(".txt")), QStringList{"inner.txt"});
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("CWD sub")));
  WhenBoxShows([](QWidget* box) {
    auto* input = qobject_cast<TInputBox*>(box);
    if (!input) return;
    QCOMPARE(input->windowTitle(), QStringLiteral("CHANGE DIRECTORY"));
    QCOMPARE(input->Field().text(), QStringLiteral(".."));
    input->accept();
  });
  form.SpeedButton(5).click();
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QLatin1Char('/'));
  QTRY_VERIFY(Row(list, QStringLiteral("a.txt")) >= 0);
}

}  // namespace

void ClientPanesTest::toolbarBoxesSendTheirCommandsWithNamesAsListed() {
  Setup s;
  TForm1& form = s.program->Form1();
  Connect(form, 1, QStringLiteral("Ours"));
  EntryTable& list = form.Entries(1);
  for (auto step : {RenameSendsTheListedBytes, MakeAndDeleteADirectory, EnterAndLeaveADirectory}) {
    step(s, form, list);
    if (QTest::currentTestFailed()) return;
  }
}

void ClientPanesTest::viewShowsTheFetchedFileAndDeletesIt() {
  Setup s;
  // Larger than the viewer shows: only its beginning is fetched (the transfer is aborted), and
  // the window says so.
  QByteArray big;
  for (int i = 0; big.size() < static_cast<qsizetype>(TViewer::kShownBytes) * 3 / 2; ++i)
    big += "line " + QByteArray::number(i) + "\n";
  WriteFile(s.home + QStringLiteral("/big.txt"), big);
  TForm1& form = s.program->Form1();
  Connect(form, 2, QStringLiteral("Ours"));
  const QString viewed = QString::fromStdString(form.TempDir() + "/dview.txt");

  auto viewerTitled = [&form](const QString& title) -> TViewer* {
    for (TViewer* v : form.findChildren<TViewer*>())
      if (v->windowTitle() == title && v->isVisible()) return v;
    return nullptr;
  };
  Select(form.Entries(2), QStringLiteral("a.txt"));
  form.SpeedButton(7).click();
  QTRY_VERIFY_WITH_TIMEOUT(viewerTitled(QStringLiteral("a.txt")), 10000);
  TViewer& small = *viewerTitled(QStringLiteral("a.txt"));
  QCOMPARE(small.Text().toPlainText(), QStringLiteral("hello\r\nworld\r\n").replace("\r\n", "\n"));
  QVERIFY(small.Text().isReadOnly());
  QVERIFY(!small.Note().isVisible());
  QVERIFY(!QFile::exists(viewed));
  QVERIFY(Log(*s.program, 2).contains(QStringLiteral("RETR a.txt")));

  Select(form.Entries(2), QStringLiteral("big.txt"));
  form.SpeedButton(7).click();
  QTRY_VERIFY_WITH_TIMEOUT(viewerTitled(QStringLiteral("big.txt")), 10000);
  TViewer& large = *viewerTitled(QStringLiteral("big.txt"));
  QVERIFY(large.Note().isVisible());
  const QString shown = large.Text().toPlainText();
  QVERIFY(large.Note().text().contains(QLocale::system().toString(shown.size())));
  QVERIFY(big.startsWith(shown.toLatin1()));
  QCOMPARE(shown.size(), static_cast<qsizetype>(TViewer::kShownBytes));
  QTRY_VERIFY(Log(*s.program, 2).contains(QStringLiteral("ABOR")));
  QVERIFY(!QFile::exists(viewed));
  large.close();
  small.close();
}

void ClientPanesTest::arrowsCopyBetweenTheTwoServers() {
  TempTree otherBase;
  const QString otherHome = MakeHome(otherBase, QStringLiteral("other"));
  ServerProcess other =
      ServerProcess::Ours(otherBase.path().toStdString(), otherHome.toStdString());
  QVERIFY(other.Running());
  WriteFile(otherHome + QStringLiteral("/back.bin"), QByteArray("\x00\x01\r\n\xff", 5));
  WriteFile(otherHome + QStringLiteral("/a.txt"), "placeholder");
  Setup s(SiteSection("Other", other.Port()));
  WriteFile(s.home + QStringLiteral("/a.txt"), "left\r\nfile\r\n");
  TForm1& form = s.program->Form1();
  Connect(form, 1, QStringLiteral("Ours"));
  // The right pane's site is chosen from the list rather than typed.
  QComboBox& right = form.SiteBox(2);
  right.setCurrentIndex(right.findText(QStringLiteral("Other")));
  QTRY_VERIFY_WITH_TIMEOUT(Row(form.Entries(2), QStringLiteral("back.bin")) >= 0, 10000);
  QCOMPARE(Log(*s.program, 2).filter(QStringLiteral("USER ")).size(), 1);

  // Left to right: the right file exists, and is replaced only once the user says so, byte for
  // byte, in binary mode.
  QVERIFY(!form.Band().isVisible());
  Select(form.Entries(1), QStringLiteral("a.txt"));
  QString asked;
  WhenBoxShows([&](QWidget* box) {
    asked = box->findChild<QLabel*>(QStringLiteral("OverwriteText"))->text();
    QVERIFY(!box->findChild<QCheckBox*>(QStringLiteral("ForAll"))->isVisible());
    box->findChild<QPushButton*>(QStringLiteral("OverwriteButton"))->click();
  });
  form.CopyButton(1).click();
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(otherHome + QStringLiteral("/a.txt")),
                            QByteArray("left\r\nfile\r\n"), 10000);
  QVERIFY(asked.startsWith(QStringLiteral("a.txt exists on the destination (11 B)")));
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("TYPE I")));
  QVERIFY(Log(*s.program, 2).contains(QStringLiteral("STOR a.txt")));
  // The band under the panes shows the queue; the destination is listed again.
  QVERIFY(form.Band().isVisible());
  TransferQueueModel& queue = form.Band().Queue().Model();
  QTRY_COMPARE(queue.data(queue.index(0, TransferQueueModel::kState), Qt::DisplayRole).toString(),
               QStringLiteral("done"));
  QCOMPARE(queue.data(queue.index(0, TransferQueueModel::kName), Qt::DisplayRole).toString(),
           QStringLiteral("a.txt"));
  QTRY_VERIFY(form.ReplyBox(2).text().startsWith(QStringLiteral("257 ")));
  QVERIFY(form.Entries(1).geometry().bottom() < form.Band().geometry().top());

  // Right to left.
  Select(form.Entries(2), QStringLiteral("back.bin"));
  form.CopyButton(2).click();
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(s.home + QStringLiteral("/back.bin")),
                            QByteArray("\x00\x01\r\n\xff", 5), 10000);
  QVERIFY(Log(*s.program, 1).contains(QStringLiteral("STOR back.bin")));
  QVERIFY(Log(*s.program, 2).contains(QStringLiteral("RETR back.bin")));
}

void ClientPanesTest::dnsLookupIsShownModallyOnTheLeftControl() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  QAction& entry = *program.Form1().Menus().DNSLookup1;
  QVERIFY(entry.isEnabled());
  QWidget* shown = nullptr;
  WhenBoxShows([&](QWidget* box) {
    shown = box;
    box->close();
  });
  entry.trigger();
  QCOMPARE(shown, static_cast<QWidget*>(&program.DNSLookup()));
  QCOMPARE(program.DNSLookup().windowTitle(), QStringLiteral("DNS Lookup"));
}

void ClientPanesTest::keysDoubleClicksAndDropsActOnThePane() {
  TempTree otherBase;
  const QString otherHome = MakeHome(otherBase, QStringLiteral("other"));
  ServerProcess other =
      ServerProcess::Ours(otherBase.path().toStdString(), otherHome.toStdString());
  QVERIFY(other.Running());
  Setup s(SiteSection("Other", other.Port()));
  TForm1& form = s.program->Form1();
  Connect(form, 1, QStringLiteral("Ours"));
  EntryTable& list = form.Entries(1);

  // Enter on a directory enters it, Backspace goes back up.
  Select(list, QStringLiteral("sub"));
  QTest::keyClick(&list, Qt::Key_Return);
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QStringLiteral("/sub/"));
  QTest::keyClick(&list, Qt::Key_Backspace);
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QLatin1Char('/'));
  // Enter in the directory box changes to what it holds.
  form.DirectoryBox(1).setFocus();
  form.DirectoryBox(1).setText(s.home + QStringLiteral("/sub"));
  QTest::keyClick(&form.DirectoryBox(1), Qt::Key_Return);
  QTRY_COMPARE(form.DirectoryBox(1).text(), s.home + QStringLiteral("/sub/"));
  QTRY_VERIFY(Row(list, QStringLiteral("inner.txt")) >= 0);
  // F5 lists again: a file made meanwhile shows.
  WriteFile(s.home + QStringLiteral("/sub/new.txt"), "n");
  QTest::keyClick(&list, Qt::Key_F5);
  QTRY_VERIFY(Row(list, QStringLiteral("new.txt")) >= 0);

  // A double click on a file views it; Escape closes the viewer, and so does Ctrl+W.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    const QRect item =
        list.visualRect(list.model()->index(Row(list, QStringLiteral("inner.txt")), 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, item.center());
    TViewer* viewer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((viewer = form.findChild<TViewer*>()) != nullptr, 10000);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("inner.txt"));
    QPointer<TViewer> shown = viewer;
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QTest::keySequence(viewer, keys);
    QTRY_VERIFY(shown.isNull());
  }

  // F2 renames, Delete deletes, each through its box.
  Select(list, QStringLiteral("new.txt"));
  QString asked;
  WhenBoxShows([&](QWidget* box) {
    asked = box->windowTitle();
    static_cast<QDialog*>(box)->reject();
  });
  QTest::keyClick(&list, Qt::Key_F2);
  QCOMPARE(asked, QStringLiteral("RENAME"));
  WhenBoxShows([&](QWidget* box) {
    if (auto* confirm = qobject_cast<QMessageBox*>(box)) confirm->button(QMessageBox::Yes)->click();
  });
  QTest::keyClick(&list, Qt::Key_Delete);
  QTRY_VERIFY(!QFile::exists(s.home + QStringLiteral("/sub/new.txt")));

  // Entries dropped on the other pane are copied there.
  form.SiteBox(2).setCurrentIndex(form.SiteBox(2).findText(QStringLiteral("Other")));
  QTRY_VERIFY_WITH_TIMEOUT(Row(form.Entries(2), QStringLiteral("a.txt")) >= 0, 10000);
  Select(list, QStringLiteral("inner.txt"));
  std::unique_ptr<QMimeData> dragged(
      list.model()->mimeData({list.model()->index(Row(list, QStringLiteral("inner.txt")), 0)}));
  QWidget* target = form.Entries(2).viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(otherHome + QStringLiteral("/inner.txt")), QByteArray("x"),
                            10000);
  // Dropped back on the pane it came from, it is nothing.
  QDragEnterEvent back(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
  QApplication::sendEvent(list.viewport(), &back);
  QVERIFY(!back.isAccepted());
}

void ClientPanesTest::aTypedAddressConnectsAndIsSavedAsASite() {
  Setup s;
  TForm1& form = s.program->Form1();
  QComboBox& site = form.SiteBox(2);
  QVERIFY(form.SaveSiteButton(2).isHidden());
  // A malformed address is told.
  site.setFocus();
  QTest::keyClicks(site.lineEdit(), QStringLiteral("Bob@127.0.0.1:70000"));
  QTest::keyClick(site.lineEdit(), Qt::Key_Return);
  QTRY_VERIFY(form.PaneStatus(2).text().contains(QStringLiteral("1 to 65535")));

  bool hidden = false;
  WhenBoxShows([&](QWidget* box) {
    auto* input = qobject_cast<TInputBox*>(box);
    if (!input) return;
    hidden = input->windowTitle() == QStringLiteral("PASSWORD") &&
             input->Field().echoMode() == QLineEdit::Password;
    input->Field().setText(QStringLiteral("Secret"));
    input->accept();
  });
  site.lineEdit()->clear();
  QTest::keyClicks(site.lineEdit(), QStringLiteral("ftp://Bob@127.0.0.1:%1").arg(s.server.Port()));
  QTest::keyClick(site.lineEdit(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(Row(form.Entries(2), QStringLiteral("a.txt")) >= 0, 10000);
  QVERIFY(hidden);
  QVERIFY(Log(*s.program, 2).contains(QStringLiteral("EPSV")));
  QVERIFY(!form.SaveSiteButton(2).isHidden());
  QCOMPARE(form.SaveSiteButton(2).accessibleName(), QStringLiteral("Save as site"));

  WhenBoxShows([](QWidget* box) {
    auto* input = qobject_cast<TInputBox*>(box);
    if (!input) return;
    QCOMPARE(input->Field().text(), QStringLiteral("127.0.0.1"));
    input->Field().setText(QStringLiteral("Typed"));
    input->accept();
  });
  form.SaveSiteButton(2).click();
  QTRY_VERIFY(form.SaveSiteButton(2).isHidden());
  QCOMPARE(site.currentText(), QStringLiteral("Typed"));
  for (int pane : {1, 2}) QVERIFY(form.SiteBox(pane).findText(QStringLiteral("Typed")) >= 0);
  const QByteArray ini = ReadFile(QString::fromStdString(form.ConfigDir()) + "/FTPC.INI");
  QVERIFY(ini.contains("[Typed]\nAddress=127.0.0.1\nUsername=Bob\nPassword=Secret\nPort=" +
                       QByteArray::number(s.server.Port()) + "\nPassive=YES\n"));
}

QTEST_MAIN(ClientPanesTest)
#include "client_panes_test.moc"
