#include "app/status_rows.h"

#include <algorithm>

namespace qftp {
namespace {

constexpr const char* kCaptions[StatusRows::kColumns] = {"UserName", "From IP Addr", "Directory",
                                                         "Command"};

}  // namespace

StatusRows::StatusRows(QObject* parent) : QAbstractTableModel(parent) {
  refresh_.setSingleShot(true);
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &StatusRows::Flush);
}

StatusView::RowId StatusRows::AddRow(const std::string& userName, const std::string& address,
                                     const std::string& directory, const std::string& command) {
  live_.push_back({nextId_++,
                   {QString::fromStdString(userName), QString::fromStdString(address),
                    QString::fromStdString(directory), QString::fromStdString(command)}});
  Changed();
  return live_.back().id;
}

void StatusRows::SetColumn(RowId row, Column column, const std::string& text) {
  const int col = static_cast<int>(column) - 1;
  Row* r = Find(row);
  if (!r || col < 0 || col >= kColumns) return;
  r->text[static_cast<size_t>(col)] = QString::fromStdString(text);
  Changed();
}

void StatusRows::RemoveRow(RowId row) {
  auto it = std::find_if(live_.begin(), live_.end(), [row](const Row& r) { return r.id == row; });
  if (it == live_.end()) return;
  live_.erase(it);
  Changed();
}

void StatusRows::Changed() {
  if (!refresh_.isActive()) refresh_.start();
}

void StatusRows::Flush() {
  refresh_.stop();
  // Rows of ended sessions go first, from the bottom up so that indexes stay valid.
  for (int i = static_cast<int>(shown_.size()) - 1; i >= 0; --i) {
    const RowId id = shown_[static_cast<size_t>(i)].id;
    if (Find(id)) continue;
    beginRemoveRows({}, i, i);
    shown_.erase(shown_.begin() + i);
    endRemoveRows();
  }
  // Both lists keep the order in which sessions began and new rows come last, so what is shown
  // now is the front of the live rows.
  std::vector<int> changed;
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i].text != live_[i].text) {
      shown_[i].text = live_[i].text;
      changed.push_back(static_cast<int>(i));
    }
  }
  if (!changed.empty())
    emit dataChanged(index(changed.front(), 0), index(changed.back(), kColumns - 1),
                     {Qt::DisplayRole});
  if (live_.size() > shown_.size()) {
    beginInsertRows({}, static_cast<int>(shown_.size()), static_cast<int>(live_.size()) - 1);
    shown_.insert(shown_.end(), live_.begin() + static_cast<long>(shown_.size()), live_.end());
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
  return shown_[static_cast<size_t>(index.row())].text[static_cast<size_t>(index.column())];
}

QVariant StatusRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns)
    return {};
  return QString::fromLatin1(kCaptions[section]);
}

StatusRows::Row* StatusRows::Find(RowId id) {
  for (Row& r : live_)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace qftp
