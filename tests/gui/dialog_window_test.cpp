// The protocol log window: a view of the client's log, two pages of exactly 22 lines, the newest
// at the bottom.
#include "app/dialog_window.h"

#include <QtTest>

using namespace qftp;

class DialogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTwentyTwoDashesOnEachPage();
  void showsTheLastTwentyTwoLinesOfEachPaneWhole();
  void stopsFollowingTheLogWhenClosedForGood();
};

void DialogWindowTest::startsWithTwentyTwoDashesOnEachPage() {
  ProtocolLog log;
  TfrmDialog dialog(log);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("FTP Dialog"));
  QCOMPARE(dialog.PageControl1().tabText(0), QStringLiteral("Left Dialog"));
  QCOMPARE(dialog.PageControl1().tabText(1), QStringLiteral("Right Dialog"));
  QCOMPARE(dialog.PageControl1().currentIndex(), 0);
  for (int pane : {1, 2}) {
    QCOMPARE(dialog.Lines(pane), QStringList(22, QStringLiteral("-")));
    QCOMPARE(dialog.List(pane).size(), QSize(425, 292));
  }
  QCOMPARE(dialog.size(), QSize(451, 338));
}

void DialogWindowTest::showsTheLastTwentyTwoLinesOfEachPaneWhole() {
  ProtocolLog log;
  TfrmDialog dialog(log);  // never shown: it follows the log all the same
  QStringList expected;
  for (int i = 1; i <= 23; ++i) {
    log.AddToList(1, "line " + std::to_string(i));
    if (i >= 2) expected << QStringLiteral("line %1").arg(i);
  }
  QCOMPARE(dialog.Lines(1), expected);
  QCOMPARE(dialog.Lines(2), QStringList(22, QStringLiteral("-")));

  // A line wider than the page is shown whole (the view may shorten it on screen only); bytes
  // that are not UTF-8 are shown one character per byte.
  log.AddToList(2, "PASS *****");
  log.AddToList(2, "550 " + std::string(3000, 'x'));
  log.AddToList(2, "550 caf\xe9");
  QStringList right(19, QStringLiteral("-"));
  right << QStringLiteral("PASS *****") << "550 " + QString(3000, QLatin1Char('x'))
        << QString::fromLatin1("550 caf\xe9");
  QCOMPARE(dialog.Lines(2), right);
  QCOMPARE(dialog.List(2).model()->rowCount(), 22);
}

void DialogWindowTest::stopsFollowingTheLogWhenClosedForGood() {
  ProtocolLog log;
  {
    TfrmDialog dialog(log);
    QVERIFY(log.OnLine);
  }
  QVERIFY(!log.OnLine);
  log.AddToList(1, "after the window");  // reaches no window that is gone
  QCOMPARE(log.Lines(1).back(), std::string("after the window"));
}

QTEST_MAIN(DialogWindowTest)
#include "dialog_window_test.moc"
