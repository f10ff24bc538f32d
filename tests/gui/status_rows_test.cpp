// The status rows pass a burst of server changes to their views as one batch, and end up exactly
// as the server left them.
#include "app/status_rows.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qftp;

class StatusRowsTest : public QObject {
  Q_OBJECT

 private slots:
  void aBurstOfChangesReachesTheViewsAsOneBatch();
};

namespace {

QStringList Cells(const StatusRows& rows) {
  QStringList cells;
  for (int r = 0; r < rows.rowCount(); ++r)
    for (int c = 0; c < StatusRows::kColumns; ++c) cells << rows.index(r, c).data().toString();
  return cells;
}

}  // namespace

void StatusRowsTest::aBurstOfChangesReachesTheViewsAsOneBatch() {
  StatusRows rows;
  const auto a = rows.AddRow("Logging in...", "127.0.0.1", "", "");
  const auto b = rows.AddRow("Logging in...", "127.0.0.2", "", "");
  rows.Flush();
  QCOMPARE(rows.rowCount(), 2);

  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  for (int i = 0; i < 1000; ++i) {
    rows.SetColumn(a, StatusView::kCommand, "NOOP " + std::to_string(i));
    rows.Refresh();  // what the server calls after each change
  }
  rows.SetColumn(a, StatusView::kUserName, "Bob");
  rows.RemoveRow(b);
  rows.RemoveRow(b);  // a row that is no longer there is left alone
  const auto c = rows.AddRow("Logging in...", "127.0.0.3", "", "");
  rows.SetColumn(c, StatusView::kCommand, "USER x");
  rows.RemoveRow(rows.AddRow("Logging in...", "127.0.0.4", "", ""));
  QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);  // nothing passed yet

  QTRY_COMPARE(inserted.count(), 1);
  QCOMPARE(removed.count(), 1);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(Cells(rows), QStringList({"Bob", "127.0.0.1", "", "NOOP 999",  //
                                     "Logging in...", "127.0.0.3", "", "USER x"}));
}

QTEST_MAIN(StatusRowsTest)
#include "status_rows_test.moc"
