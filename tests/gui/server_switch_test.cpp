// The server as the window runs it: the Server > "Enabled" switch and the status rows, driven by
// real FTP sessions over loopback.
#include <QtTest>

#include "app/program.h"
#include "gui_fixture.h"

using namespace qftp;
using namespace qftp::testing;

// Each test drives the server only through the window's menu actions and model rows, with
// LineClient sessions over loopback.
class ServerSwitchTest : public QObject {
  Q_OBJECT

 private slots:
  void switchingOffClosesSessionsAndOnListensOnTheStoredPort();
  void statusRowsFollowASession();
  void closingTheWindowDuringATransferEndsIt();
};

namespace {

// Logs in with fixed test credentials, checking the 220 greeting, the 331 reply to USER and the
// 230 reply to PASS.
void LogIn(LineClient& client) {
  QVERIFY(client.Reply().starts_with("220 "));
  client.Send("USER Bob");
  QVERIFY(client.Reply().starts_with("331 "));
  client.Send("PASS Secret");
  QVERIFY(client.Reply().starts_with("230 "));
}

}  // namespace

void ServerSwitchTest::switchingOffClosesSessionsAndOnListensOnTheStoredPort() {
  QTemporaryDir dir;
  // The port is written into the server file, so it is known before the program starts.
  const int first = FreePort();
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(first, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  QAction& enabled = *form.Menus().Enabled1;
  QCOMPARE(form.Server().ListeningPort(), first);

  // Off and on again and again while two clients are logged in: each time both are dropped
  // without a reply, their rows go, and the server listens again.
  for (int round = 0; round < 20; ++round) {
    // Two new sessions per round check that every switch-off drops all sessions, not only the
    // first.
    LineClient a(first), b(first);
    LogIn(a);
    LogIn(b);
    // Session rows are added as the loop handles the logins, so the count is polled.
    QTRY_COMPARE(form.Rows().rowCount(), 2);
    enabled.trigger();
    QVERIFY(!enabled.isChecked());
    QVERIFY(a.WaitClosed());
    QVERIFY(b.WaitClosed());
    QTRY_COMPARE(form.Rows().rowCount(), 0);
    // After switching off, the status text changes to "Server off".
    QCOMPARE(form.StatusText(), QStringLiteral("Server off"));
    enabled.trigger();
    QVERIFY(enabled.isChecked());
    QVERIFY(form.Server().Listening());
  }

  // Off, no one is answered; on, the port stored at that moment is used.
  enabled.trigger();
  {
    // With the server off, a connection gets no greeting and is closed.
    LineClient refused(first);
    QVERIFY(refused.WaitClosed());
  }
  const int second = FreePort();
  // The new port is written while the server is off; switching on reads the file again, so the
  // second port is used.
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(second, dir.path()));
  enabled.trigger();
  QCOMPARE(form.Server().ListeningPort(), second);
  QCOMPARE(form.StatusText(), QStringLiteral("Server listening on port %1").arg(second));
  LineClient c(second);
  LogIn(c);
}

void ServerSwitchTest::statusRowsFollowASession() {
  QTemporaryDir dir;
  // The sub directory gives the CWD command below somewhere to go.
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.Menus().Statistics1->trigger();
  TfrmStatus& window = program.FrmStatus();
  QCOMPARE(window.windowTitle(), QStringLiteral("Server Connection Status"));
  QCOMPARE(window.size(), QSize(484, 159));
  QAbstractItemModel& rows = *window.ListView1().model();
  QCOMPARE(rows.columnCount(), 4);
  QStringList captions;
  QList<int> widths;
  for (int c = 0; c < 4; ++c) {
    captions << rows.headerData(c, Qt::Horizontal).toString();
    widths << window.ListView1().columnWidth(c);
  }
  QCOMPARE(captions, QStringList({"UserName", "From IP Addr", "Directory", "Command"}));
  // The window opens at a fixed size, with four columns of fixed widths.
  QCOMPARE(widths, QList<int>({100, 80, 145, 145}));

  auto row = [&rows] {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << rows.index(0, c).data().toString();
    return cells;
  };
  LineClient client(form.Server().ListeningPort());
  QVERIFY(client.Reply().starts_with("220 "));
  QTRY_COMPARE(rows.rowCount(), 1);
  // Before login, a row shows a placeholder user, the peer address, and an empty directory and
  // command.
  QCOMPARE(row(), QStringList({"Logging in...", "127.0.0.1", "", ""}));
  client.Send("USER Bob");
  QVERIFY(client.Reply().starts_with("331 "));
  QTRY_COMPARE(row()[3], QStringLiteral("USER Bob"));
  client.Send("PASS Secret");
  QVERIFY(client.Reply().starts_with("230 "));
  const QString home = dir.path() + QLatin1Char('/');
  // After PASS, the row shows the user, the home directory with a trailing slash, and the password
  // replaced by asterisks.
  QTRY_COMPARE(row(), QStringList({"Bob", "127.0.0.1", home, "PASS *****"}));
  client.Send("CWD sub");
  QVERIFY(client.Reply().starts_with("250 "));
  QTRY_COMPARE(row(), QStringList({"Bob", "127.0.0.1", home + "sub/", "CWD sub"}));

  // A second session gets a row of its own; each row goes with its session.
  LineClient other(form.Server().ListeningPort());
  QVERIFY(other.Reply().starts_with("220 "));
  QTRY_COMPARE(rows.rowCount(), 2);
  // Closing the first session removes only its own row; the other session's row, still before
  // login, stays.
  client.Close();
  QTRY_COMPARE(rows.rowCount(), 1);
  QCOMPARE(rows.index(0, 0).data().toString(), QStringLiteral("Logging in..."));
  other.Close();
  QTRY_COMPARE(rows.rowCount(), 0);
}

void ServerSwitchTest::closingTheWindowDuringATransferEndsIt() {
  QTemporaryDir dir;
  // 16 << 20 is 16 777 216 bytes, which is enough to fill the socket buffers, since the data
  // connection is never read.
  WriteFile(dir.filePath("big.bin"), QByteArray(16 << 20, 'x'));
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  auto program = std::make_unique<Program>(loop, dir.path().toStdString());
  TForm1& form = program->Form1();
  LineClient control(form.Server().ListeningPort());
  LogIn(control);
  control.Send("PASV");
  const std::string pasv = control.Reply();
  const size_t open = pasv.find('(');
  QVERIFY2(pasv.starts_with("227 ") && open != std::string::npos, pasv.c_str());
  int h[6] = {};
  // The PASV reply gives four address numbers and two port numbers; the port is the high byte
  // times 256 plus the low byte, so (127,0,0,1,195,80) would mean 195 * 256 + 80 = 50000.
  QCOMPARE(std::sscanf(pasv.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3],
                       &h[4], &h[5]),
           6);
  // The data connection is never read, so the 16 MiB transfer stalls with the socket full.
  LineClient data(h[4] * 256 + h[5]);
  control.Send("RETR big.bin");
  QVERIFY(control.Reply().starts_with("150 "));

  // Closing the window while the transfer is stalled must stop the listener and end every session,
  // closing both the control and the data connection.
  form.close();
  QVERIFY(!form.Server().Listening());
  QCOMPARE(form.Server().SessionCount(), 0);
  QVERIFY(control.WaitClosed());
  QVERIFY(data.WaitClosed());
  program.reset();
  // Once the Program is destroyed, the loop must have no watches left, so no socket of the program
  // outlives it.
  QCOMPARE(loop.WatchCount(), size_t{0});
}

QTEST_MAIN(ServerSwitchTest)
#include "server_switch_test.moc"
