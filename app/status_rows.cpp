/*
 * The server's calls change only live_ and arm the timer through Changed. When the timer fires,
 * Flush brings shown_, the rows the views know, up to live_ in three steps: removals of ended
 * sessions, one dataChanged over the changed rows, then one insertion of the new rows at the end.
 * Views only read shown_, so between passes they see a consistent table, even if it is stale.
 */
#include "app/status_rows.h"

#include <QString>

namespace qftp {
namespace {

constexpr const char* kCaptions[StatusRows::kColumns] = {"UserName", "From IP Addr", "Directory",
                                                         "Command"};

}  // namespace

StatusRows::StatusRows(QObject* parent) : QAbstractTableModel(parent) {
  // The timer is single-shot and started only when idle, so the first change of a burst sets the
  // pass 100 ms later and later changes do not push it back.
  refresh_.setSingleShot(true);
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &StatusRows::Flush);
}

StatusView::RowId StatusRows::AddRow(const std::string& userName, const std::string& address,
                                     const std::string& directory, const std::string& command) {
  const RowId id = nextId_++;
  live_.emplace_hint(live_.end(), id, Texts{userName, address, directory, command});
  Changed();
  return id;
}

void StatusRows::SetColumn(RowId row, Column column, const std::string& text) {
  // Column values 1 to kColumns map to indexes 0 to 3; any other value, or a row already removed,
  // is ignored.
  const int col = static_cast<int>(column) - 1;
  auto it = live_.find(row);
  if (it == live_.end() || col < 0 || col >= kColumns) return;
  it->second[static_cast<size_t>(col)] = text;
  Changed();
}

void StatusRows::RemoveRow(RowId row) {
  if (live_.erase(row) > 0) Changed();
}

void StatusRows::Changed() {
  if (!refresh_.isActive()) refresh_.start();
}

void StatusRows::PassRemovals() {
  // Rows of ended sessions go first, from the bottom up so that indexes stay valid; a run of
  // neighbours goes in one removal.
  for (int last = static_cast<int>(shown_.size()) - 1; last >= 0;) {
    if (live_.count(shown_[static_cast<size_t>(last)].id)) {
      --last;
      continue;
    }
    int first = last;
    while (first > 0 && !live_.count(shown_[static_cast<size_t>(first - 1)].id)) --first;
    // Example: shown ids 1 2 3 4 5 with 3 and 4 ended. Row 4 is live, so rows 2 and 3 go in one
    // removal, and the scan goes on at row 1.
    beginRemoveRows({}, first, last);
    shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }
}

void StatusRows::Flush() {
  refresh_.stop();
  PassRemovals();
  // Both lists keep the order in which sessions began and new rows come last, so what is shown
  // now is the front of the live rows.
  auto live = live_.begin();
  int firstChanged = -1, lastChanged = -1;
  for (size_t i = 0; i < shown_.size(); ++i, ++live) {
    if (shown_[i].text == live->second) continue;
    shown_[i].text = live->second;
    if (firstChanged < 0) firstChanged = static_cast<int>(i);
    lastChanged = static_cast<int>(i);
  }
  // One signal spans the first to the last changed row, including any unchanged rows between them.
  if (firstChanged >= 0)
    emit dataChanged(index(firstChanged, 0), index(lastChanged, kColumns - 1), {Qt::DisplayRole});
  if (live != live_.end()) {
    beginInsertRows({}, static_cast<int>(shown_.size()), static_cast<int>(live_.size()) - 1);
    for (; live != live_.end(); ++live) shown_.push_back({live->first, live->second});
    endInsertRows();
  }
}

int StatusRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int StatusRows::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant StatusRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  if (index.row() >= rowCount() || index.column() >= kColumns) return {};
  const Row& row = shown_[static_cast<size_t>(index.row())];
  // Tooltips show the same text as the cell.
  return QString::fromStdString(row.text[static_cast<size_t>(index.column())]);
}

QVariant StatusRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns)
    return {};
  return QString::fromLatin1(kCaptions[section]);
}

}  // namespace qftp
