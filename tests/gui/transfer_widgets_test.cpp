// The window's side of copies: the transfer band under the panes (progress bar and queue) with
// its names and place, the overwrite question, and "This computer" in both site boxes, copying
// to and from another server with our own server always on the connecting side.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>

#include "app/dialog_window.h"
#include "app/form_layout.h"
#include "app/main_window.h"
#include "app/overwrite_box.h"
#include "app/program.h"
#include "app/status_rows.h"
#include "app/transfer_band.h"
#include "client/ftp_client.h"
#include "client/server_process.h"
#include "gui_fixture.h"
#include "platform/user_account.h"

namespace qftp::testing {

// Qt Test class whose private slots each run as one test case; the moc include at the end supplies
// the meta-object that QTEST_MAIN uses to find them.
class TransferWidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void theBandAppearsUnderThePanesWithItsNames();
  void theOverwriteQuestionOffersItsChoices();
  void thisComputerCopiesBothWaysAsTheConnectingSide();
};

// Starts the whole program on a temporary folder, then checks the transfer band's object and
// accessible names, the texts its queue model shows, where it sits in the window and how its
// progress bar reads.
void TransferWidgetsTest::theBandAppearsUnderThePanesWithItsNames() {
  QTemporaryDir dir;
  // The configuration file is written before Program is built on the same folder.
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.show();
  // Waits until the window is really shown so that the geometry compared further down holds
  // laid-out values.
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TransferBand& band = form.Band();
  // The band starts hidden and is only shown by ShowTransferBand below.
  QVERIFY(!band.isVisible());
  QCOMPARE(band.objectName(), QStringLiteral("TransferBand"));
  QCOMPARE(band.accessibleName(), QStringLiteral("Transfers"));
  QCOMPARE(band.Progress().objectName(), QStringLiteral("CopyProgress"));
  QCOMPARE(band.Progress().accessibleName(), QStringLiteral("Copy progress"));
  QCOMPARE(band.Queue().objectName(), QStringLiteral("TransferQueue"));
  QCOMPARE(band.Queue().accessibleName(), QStringLiteral("Transfer queue"));

  // The core's queue, shown as it changes: rows added, then one changed.
  CopyQueue queue;
  QueueItem file, folder;
  file.path = "big.bin";
  // 2^30 bytes, which the size column must show as "1.0 GiB".
  file.size = uint64_t{1} << 30;
  folder.path = "folder";
  folder.directory = true;
  queue.Add(file);
  queue.Add(folder);
  form.ShowTransferBand();
  // Both new rows are reported at once; the call after the state change reports only the first
  // row, which must update that row in place.
  band.Queue().Changed(queue, 0, 2);
  queue[0].state = QueueState::kCopying;
  band.Queue().Changed(queue, 0, 1);
  TransferQueueModel& model = band.Queue().Model();
  QCOMPARE(model.rowCount(), 2);
  QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
  QCOMPARE(model.data(model.index(0, TransferQueueModel::kSize), Qt::DisplayRole).toString(),
           QStringLiteral("1.0 GiB"));
  // The state shown is the one set after the first report, so the second report reached the
  // existing row.
  QCOMPARE(model.data(model.index(0, TransferQueueModel::kState), Qt::DisplayRole).toString(),
           QStringLiteral("copying"));
  // A directory entry is shown with a slash after its name.
  QCOMPARE(model.data(model.index(1, TransferQueueModel::kName), Qt::DisplayRole).toString(),
           QStringLiteral("folder/"));

  // Under the panes, over the status bar; the window has grown to hold it.
  QTRY_VERIFY(band.isVisible());
  // The client area must fit the minimum form height plus the band, so the window grows instead of
  // squeezing the panes.
  QVERIFY(form.ClientArea().height() >= FormLayout::kMinHeight + FormLayout::kBandHeight);
  // The band lies between the first pane's reply box and the status bar.
  QVERIFY(band.geometry().top() > form.ReplyBox(1).geometry().bottom());
  QVERIFY(band.geometry().bottom() < form.findChild<QWidget*>("StatusBar1")->geometry().top());
  // Its left edge lines up with the left pane's list and its right edge with the right pane's, so
  // it spans both panes.
  QCOMPARE(band.geometry().left(), form.Entries(1).geometry().left());
  QCOMPARE(band.geometry().right(), form.Entries(2).geometry().right());

  CopyProgress progress;
  progress.active = true;
  progress.name = "big.bin";
  // Half of the total (2^29 of 2^30 bytes), which the bar shows as 500.
  progress.done = uint64_t{1} << 29;
  progress.total = uint64_t{1} << 30;
  // In bytes per second: 85.3e6 is shown as "85.3 MB/s" in decimal units, while the sizes use
  // binary units (2^29 bytes reads as 512.0 MiB).
  progress.rate = 85.3e6;
  // Six seconds are written as minutes and seconds, "0:06".
  progress.secondsLeft = 6;
  band.ShowProgress(progress);
  QCOMPARE(band.Progress().value(), 500);
  const QString text = QStringLiteral("big.bin: 512.0 MiB of 1.0 GiB, 85.3 MB/s, 0:06 left");
  QCOMPARE(band.Progress().format(), text);
  // The same text is set as the accessible description, so the progress is not only drawn.
  QCOMPARE(band.Progress().accessibleDescription(), text);
  // A default CopyProgress resets the bar to zero.
  band.ShowProgress(CopyProgress{});
  QCOMPARE(band.Progress().value(), 0);
}

// Builds the overwrite dialog from a question, then checks its buttons, its label and its answer,
// and checks that closing it without a choice gives Cancel.
void TransferWidgetsTest::theOverwriteQuestionOffersItsChoices() {
  OverwriteQuestion question;
  question.name = "report \xc3\xa9t\xc3\xa9.pdf";
  question.existingSize = 1000;
  question.sourceSize = 4096;
  question.several = true;
  TOverwriteBox box(question);
  QCOMPARE(box.objectName(), QStringLiteral("OverwriteBox"));
  // Text and object name for each choice, indexed by the OverwriteChoice value, so this order must
  // follow the enum: Overwrite, Resume, Skip, Cancel.
  const char* names[4][2] = {{"Overwrite", "OverwriteButton"},
                             {"Resume", "ResumeButton"},
                             {"Skip", "SkipButton"},
                             {"Cancel", "CancelButton"}};
  for (int i = 0; i < 4; ++i) {
    QPushButton& button = box.Button(static_cast<OverwriteChoice>(i));
    QCOMPARE(button.text(), QString::fromLatin1(names[i][0]));
    QCOMPARE(button.accessibleName(), QString::fromLatin1(names[i][0]));
    QCOMPARE(button.objectName(), QString::fromLatin1(names[i][1]));
  }
  QVERIFY(!box.Button(OverwriteChoice::kResume).isEnabled());  // not offered: no restart
  QCOMPARE(box.ForAll().text(), QStringLiteral("for all"));
  QCOMPARE(box.ForAll().accessibleName(), QStringLiteral("for all"));
  // The existing size of 1000 stays in bytes, while the source's 4096 becomes "4.0 KiB"; the name
  // is compared from the same UTF-8 bytes it was set with.
  QCOMPARE(box.findChild<QLabel*>("OverwriteText")->text(),
           QString::fromUtf8("report \xc3\xa9t\xc3\xa9.pdf exists on the destination (1000 B). "
                             "The copy has 4.0 KiB."));
  // The for-all box is checked before Skip is clicked, and Answer must carry both.
  box.ForAll().setChecked(true);
  box.Button(OverwriteChoice::kSkip).click();
  const OverwriteAnswer answer = box.Answer();
  QCOMPARE(static_cast<int>(answer.choice), static_cast<int>(OverwriteChoice::kSkip));
  QVERIFY(answer.forAll);

  // Closed without a choice: Cancel, nothing overwritten.
  QTimer::singleShot(0, [] {
    // Runs once the modal loop of AskOverwrite is going and closes whatever modal widget is
    // active; it does nothing if none is active.
    if (QWidget* open = QApplication::activeModalWidget()) open->close();
  });
  QCOMPARE(static_cast<int>(AskOverwrite(nullptr, question).choice),
           static_cast<int>(OverwriteChoice::kCancel));
}

namespace {

// Names in the pane model's order, so a name's index is its row.
QStringList Names(EntryTable& list) {
  QStringList names;
  for (const PaneEntry& entry : list.Model().Entries()) names << entry.name;
  return names;
}

// If the name is missing, QVERIFY2 records the failure with the name as message and returns from
// this helper only.
void Select(EntryTable& list, const QString& name) {
  const int row = static_cast<int>(Names(list).indexOf(name));
  QVERIFY2(row >= 0, qPrintable(name));
  list.setFocus();
  list.setCurrentIndex(list.model()->index(row, 0));
}

// Prefix match on whole lines; prefixes such as "PORT " carry a space so that only that command
// matches.
bool Has(const QStringList& lines, const QString& prefix) {
  for (const QString& line : lines)
    if (line.startsWith(prefix)) return true;
  return false;
}

}  // namespace

// Sets up a local home, a peer server process and the program's folder, then copies one file each
// way between "This computer" and the peer and checks from the command logs which side connected.
void TransferWidgetsTest::thisComputerCopiesBothWaysAsTheConnectingSide() {
  QTemporaryDir base;
  // me is the local user's home, peer is the other server's root and desk holds the program's
  // configuration files.
  QDir(base.path()).mkpath(QStringLiteral("me/docs"));
  QDir(base.path()).mkpath(QStringLiteral("peer"));
  QDir(base.path()).mkpath(QStringLiteral("desk"));
  const QString home = base.filePath(QStringLiteral("me"));
  const QString peerHome = base.filePath(QStringLiteral("peer"));
  const QString desk = base.filePath(QStringLiteral("desk"));
  WriteFile(home + QStringLiteral("/mine.txt"), "from this computer\n");
  WriteFile(peerHome + QStringLiteral("/theirs.bin"), QByteArray("\x00\xff\r\n", 4));
  ServerProcess peer = ServerProcess::Peer(peerHome.toStdString());
  QVERIFY(peer.Running());
  WriteFile(desk + QStringLiteral("/FTPS.INI"), ServerIni(0, desk));
  // The [Peer] section is the entry that is picked by name in the second site box below.
  WriteFile(desk + QStringLiteral("/FTPC.INI"),
            QStringLiteral("[Peer]\nAddress=127.0.0.1\nPort=%1\nUsername=bob\nPassword=secret\n")
                .arg(peer.Port())
                .toUtf8());
  // The account is the user's own, confined to their home: here a home of the test's.
  const QByteArray savedHome = qgetenv("HOME");
  // HOME is changed only around the construction of Program and is restored right after it, so the
  // rest of the test runs with the real value.
  qputenv("HOME", home.toUtf8());
  EventLoop loop;
  Program program(loop, desk.toStdString());
  qputenv("HOME", savedHome);
  TForm1& form = program.Form1();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // "This computer" must be the first entry in both site boxes.
  for (int pane : {1, 2}) QCOMPARE(form.SiteBox(pane).itemText(0), QStringLiteral("This computer"));

  form.SiteBox(1).setCurrentIndex(0);
  // Waits up to 10 s, twice the usual QTRY timeout, for the local listing.
  QTRY_VERIFY_WITH_TIMEOUT(Names(form.Entries(1)).contains(QStringLiteral("mine.txt")), 10000);
  QTRY_COMPARE(form.DirectoryBox(1).text(), QStringLiteral("/"));  // its home is its root
  form.SiteBox(2).setCurrentIndex(form.SiteBox(2).findText(QStringLiteral("Peer")));
  QTRY_VERIFY_WITH_TIMEOUT(Names(form.Entries(2)).contains(QStringLiteral("theirs.bin")), 10000);
  // The status window shows the session as the user it is.
  StatusRows& rows = form.Rows();
  // True once some status row's first column holds the login name.
  auto shown = [&rows] {
    for (int row = 0; row < rows.rowCount(); ++row) {
      if (rows.data(rows.index(row, 0), Qt::DisplayRole).toString() ==
          QString::fromStdString(LoginName())) {
        return true;
      }
    }
    return false;
  };
  QTRY_VERIFY(shown());

  // To the other server: ours connects (PORT), the other server listens (PASV).
  Select(form.Entries(1), QStringLiteral("mine.txt"));
  // The first pane's copy button sends its selected entry to the other pane.
  form.CopyButton(1).click();
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(peerHome + QStringLiteral("/mine.txt")),
                            QByteArray("from this computer\n"), 10000);
  // Waits for the copy to end, so that all of its commands are in the log that is read next.
  QTRY_VERIFY(!form.Client().Copying());
  // Lines(1) is the log of the first pane's session, which is our own server.
  QStringList ours = program.FrmDialog().Lines(1);
  QVERIFY(Has(ours, QStringLiteral("PORT ")));
  QVERIFY(!Has(ours, QStringLiteral("PASV")));
  // The right pane's listing must show the new file after the copy.
  QTRY_VERIFY_WITH_TIMEOUT(Names(form.Entries(2)).contains(QStringLiteral("mine.txt")), 10000);

  // And back: still ours that connects, now as the destination.
  Select(form.Entries(2), QStringLiteral("theirs.bin"));
  form.CopyButton(2).click();
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(home + QStringLiteral("/theirs.bin")),
                            QByteArray("\x00\xff\r\n", 4), 10000);
  QTRY_VERIFY(!form.Client().Copying());
  // The peer's session is the one that was put into passive mode.
  QVERIFY(Has(program.FrmDialog().Lines(2), QStringLiteral("PASV")));
  ours = program.FrmDialog().Lines(1);
  // The file is stored into our server, so here ours is the receiving end.
  QVERIFY(Has(ours, QStringLiteral("STOR theirs.bin")));
  QVERIFY(!Has(ours, QStringLiteral("PASV")));

  // The account is nowhere in the server's configuration.
  QVERIFY(!ReadFile(desk + QStringLiteral("/FTPS.INI")).contains(LoginName().c_str()));
}

}  // namespace qftp::testing

// Creates the application object and runs each private slot of the class.
QTEST_MAIN(qftp::testing::TransferWidgetsTest)
#include "transfer_widgets_test.moc"
