// The protocol log window: two pages of exactly 22 lines, the newest at the bottom.
#include "app/dialog_window.h"

#include <QtTest>

using namespace qftp;

class DialogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTwentyTwoDashesOnEachPage();
  void keepsTheLastTwentyTwoLinesOfEachPane();
};

namespace {

QStringList Lines(QListWidget& list) {
  QStringList lines;
  for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
  return lines;
}

}  // namespace

void DialogWindowTest::startsWithTwentyTwoDashesOnEachPage() {
  TfrmDialog dialog;
  QCOMPARE(dialog.windowTitle(), QStringLiteral("FTP Dialog"));
  QCOMPARE(dialog.PageControl1().tabText(0), QStringLiteral("Left Dialog"));
  QCOMPARE(dialog.PageControl1().tabText(1), QStringLiteral("Right Dialog"));
  QCOMPARE(dialog.PageControl1().currentIndex(), 0);
  for (int pane : {1, 2}) {
    QCOMPARE(Lines(dialog.List(pane)), QStringList(22, QStringLiteral("-")));
    QCOMPARE(dialog.List(pane).size(), QSize(425, 292));
  }
  QCOMPARE(dialog.size(), QSize(451, 338));
}

void DialogWindowTest::keepsTheLastTwentyTwoLinesOfEachPane() {
  TfrmDialog dialog;  // never shown: lines are collected all the same
  QStringList expected;
  for (int i = 1; i <= 23; ++i) {
    dialog.AddToList(1, QStringLiteral("line %1").arg(i));
    if (i >= 2) expected << QStringLiteral("line %1").arg(i);
  }
  QCOMPARE(Lines(dialog.List(1)), expected);
  QCOMPARE(Lines(dialog.List(2)), QStringList(22, QStringLiteral("-")));

  // Any pane other than 1 writes to the right page; a text is kept to 255 characters.
  dialog.AddToList(2, QStringLiteral("PASS *****"));
  dialog.AddToList(7, QString(300, QLatin1Char('x')));
  QStringList right(20, QStringLiteral("-"));
  right << QStringLiteral("PASS *****") << QString(255, QLatin1Char('x'));
  QCOMPARE(Lines(dialog.List(2)), right);
  QCOMPARE(dialog.List(1).count(), 22);
}

QTEST_MAIN(DialogWindowTest)
#include "dialog_window_test.moc"
