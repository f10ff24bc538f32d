// The built program as a user starts it: a window where a display answers, the server alone where
// none does, and SIGTERM ending either cleanly (sessions closed, temporary directory removed).
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "gui_fixture.h"

using namespace qftp::testing;

// Each data row starts the built program as a child process with its own environment and
// configuration directory, then ends it with terminate().
class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsAndStopsOnSigterm_data();
  void startsAndStopsOnSigterm();
};

void ProgramStartTest::startsAndStopsOnSigterm_data() {
  // In the environment column, an entry with '=' sets a variable and a bare name removes it, so a
  // row can take away every display the program could find.
  QTest::addColumn<QStringList>("environment");  // NAME=value, or NAME alone to remove it
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("window");
  QTest::newRow("window") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << true;
  QTest::newRow("no display") << QStringList{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}
                              << QStringList{} << false;
  QTest::newRow("display that does not answer")
      << QStringList{"QT_QPA_PLATFORM", "DISPLAY=:97", "WAYLAND_DISPLAY"} << QStringList{} << false;
  QTest::newRow("--no-gui") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{"--no-gui"}
                            << false;
}

void ProgramStartTest::startsAndStopsOnSigterm() {
  QFETCH(QStringList, environment);
  QFETCH(QStringList, arguments);
  QFETCH(bool, window);
  const QString program = qEnvironmentVariable("QFTP_BIN");
  // The test is skipped rather than failed when QFTP_BIN is unset or empty.
  if (program.isEmpty()) QSKIP("QFTP_BIN names no program");
  // TMPDIR and XDG_RUNTIME_DIR point at directories of the test's own, so any temporary files the
  // program leaves can be seen.
  QTemporaryDir config, tmp, runtime;
  WriteFile(config.filePath("FTPS.INI"), ServerIni(0, config.path()));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), tmp.path());
  // Otherwise Qt makes a runtime directory of its own under TMPDIR.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  for (const QString& setting : environment) {
    const qsizetype eq = setting.indexOf(QLatin1Char('='));
    if (eq < 0) {
      env.remove(setting);
    } else {
      env.insert(setting.left(eq), setting.mid(eq + 1));
    }
  }
  QProcess process;
  process.setProcessEnvironment(env);
  // --config-dir is appended after the row's arguments, so the program reads the server file
  // written above.
  process.start(program, arguments + QStringList{"--config-dir", config.path()});
  QVERIFY(process.waitForStarted(10000));

  QByteArray out;
  static const QRegularExpression listening(QStringLiteral("listening on 0\\.0\\.0\\.0:(\\d+)"));
  QRegularExpressionMatch match;
  // Standard output is collected and matched until the listening line appears or the process
  // exits; on timeout, the output read so far is printed.
  QVERIFY2(QTest::qWaitFor(
               [&] {
                 out += process.readAllStandardOutput();
                 match = listening.match(QString::fromUtf8(out));
                 return match.hasMatch() || process.state() == QProcess::NotRunning;
               },
               20000),
           out.constData());
  // If the process exited without printing the line, its standard error is printed as well.
  QVERIFY2(match.hasMatch(), (out + process.readAllStandardError()).constData());
  // "No display" must be printed only when no window opens and no argument was given, so --no-gui
  // starts the server without that message.
  QCOMPARE(out.contains("No display"), !window && arguments.isEmpty());
  // A window makes its private temporary directory; the server alone needs none.
  QCOMPARE(QDir(tmp.path()).isEmpty(), !window);

  // The port captured from the output is the one the server really bound, and it must answer with
  // a 220 greeting.
  LineClient client(match.captured(1).toInt());
  QVERIFY(client.Reply().starts_with("220 "));
  // On Unix, terminate() sends SIGTERM, and the program must exit normally with code 0, closing
  // the client's session.
  process.terminate();
  QVERIFY(process.waitForFinished(20000));
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  QVERIFY(client.WaitClosed());
  // The temporary directory must be empty again; on failure, whatever was left is listed.
  QVERIFY2(QDir(tmp.path()).isEmpty(),
           qPrintable(QDir(tmp.path())
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                          .join(QLatin1Char(' '))));
}

QTEST_MAIN(ProgramStartTest)
#include "program_start_test.moc"
