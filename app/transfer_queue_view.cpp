/*
 * The model keeps only a pointer to the core's queue and the row count it has told views about. It
 * reads each cell from the queue when asked, so the queue must stay alive while it is shown. The
 * core reports changes to the view, which passes them to the model and then scrolls to an entry
 * being copied or deleted.
 */
#include "app/transfer_queue_view.h"

#include <QHeaderView>

#include "app/shown_text.h"
#include "client/transfer_progress.h"

namespace qftp {

void TransferQueueModel::Changed(const CopyQueue& queue, size_t first, size_t count) {
  const int size = static_cast<int>(queue.Size());
  // A different queue, or a shorter one, is shown from scratch with a reset rather than with row
  // removals.
  if (queue_ != &queue || size < rows_) {
    beginResetModel();
    queue_ = &queue;
    rows_ = size;
    endResetModel();
    return;
  }
  if (size > rows_) {
    // Growth is reported first, so the changed range below may name rows just added.
    beginInsertRows({}, rows_, size - 1);
    rows_ = size;
    endInsertRows();
  }
  if (count == 0 || first >= static_cast<size_t>(rows_)) return;
  // The range is clipped to the rows shown: first 8 and count 5 with 10 rows gives rows 8 to 9.
  const int last = static_cast<int>(std::min(first + count, static_cast<size_t>(rows_))) - 1;
  emit dataChanged(index(static_cast<int>(first), 0), index(last, kColumns - 1));
}

int TransferQueueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TransferQueueModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TransferQueueModel::data(const QModelIndex& index, int role) const {
  if (!queue_ || !index.isValid() || index.row() >= rows_) return {};
  const QueueItem& item = (*queue_)[static_cast<size_t>(index.row())];
  if (role == Qt::ToolTipRole) return item.note.empty() ? QVariant() : ShownText(item.note);
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case kName:
      // Folders get a trailing slash; an unknown size leaves the cell empty.
      return ShownText(item.directory ? item.path + "/" : item.path);
    case kSize:
      return item.size ? QString::fromStdString(SizeText(*item.size)) : QString();
    case kState:
      return QString::fromLatin1(StateText(item.state));
  }
  return {};
}

QVariant TransferQueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeads[kColumns] = {"Name", "Size", "State"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kHeads[section]) : QVariant();
}

TransferQueueView::TransferQueueView(QWidget* parent)
    : QTreeView(parent), model_(new TransferQueueModel(this)) {
  setObjectName(QStringLiteral("TransferQueue"));
  setAccessibleName(QStringLiteral("Transfer queue"));
  setModel(model_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);  // many rows are laid out without measuring each
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(TransferQueueModel::kName, QHeaderView::Stretch);
  header()->resizeSection(TransferQueueModel::kSize, 80);
  header()->resizeSection(TransferQueueModel::kState, 70);
}

void TransferQueueView::Changed(const CopyQueue& queue, size_t first, size_t count) {
  // The model is updated first, so the index scrolled to exists.
  model_->Changed(queue, first, count);
  // The entry being worked on stays in sight.
  if (count == 1 && first < queue.Size() &&
      (queue[first].state == QueueState::kCopying || queue[first].state == QueueState::kDeleting)) {
    scrollTo(model_->index(static_cast<int>(first), 0));
  }
}

}  // namespace qftp
