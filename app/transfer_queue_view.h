// The transfer queue under the panes: a view over the client core's queue (client/copy_queue.h),
// one row per entry with its name, size and state ("waiting", "copying", "done", "failed",
// "skipped"), and why it failed or was skipped as the row's tooltip. The rows are read from the
// core's queue when shown, so a queue of many thousand entries costs no copy.
#pragma once

#include <QAbstractTableModel>
#include <QTreeView>

#include "client/copy_queue.h"

namespace qftp {

class TransferQueueModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kSize, kState, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // The core's queue changed: rows [first, first + count) were added or changed; fewer items
  // than shown means it began anew.
  void Changed(const CopyQueue& queue, size_t first, size_t count);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const CopyQueue* queue_ = nullptr;
  int rows_ = 0;
};

class TransferQueueView : public QTreeView {
  Q_OBJECT

 public:
  explicit TransferQueueView(QWidget* parent = nullptr);

  TransferQueueModel& Model() { return *model_; }
  // Shows the change and keeps the entry being worked on in sight.
  void Changed(const CopyQueue& queue, size_t first, size_t count);

 private:
  TransferQueueModel* model_;  // a child of the view
};

}  // namespace qftp
