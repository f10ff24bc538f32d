#include "app/status_rows.h"

namespace qftp {
namespace {

constexpr const char* kCaptions[StatusRows::kColumns] = {"UserName", "From IP Addr", "Directory",
                                                         "Command"};

}  // namespace

StatusView::RowId StatusRows::AddRow(const std::string& userName, const std::string& address,
                                     const std::string& directory, const std::string& command) {
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back({nextId_++,
                   {QString::fromStdString(userName), QString::fromStdString(address),
                    QString::fromStdString(directory), QString::fromStdString(command)}});
  endInsertRows();
  return rows_.back().id;
}

void StatusRows::SetColumn(RowId row, Column column, const std::string& text) {
  const int at = IndexOf(row);
  const int col = static_cast<int>(column) - 1;
  if (at < 0 || col < 0 || col >= kColumns) return;
  QString value = QString::fromStdString(text);
  QString& cell = rows_[static_cast<size_t>(at)].text[static_cast<size_t>(col)];
  if (cell == value) return;
  cell = std::move(value);
  const QModelIndex changed = index(at, col);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void StatusRows::RemoveRow(RowId row) {
  const int at = IndexOf(row);
  if (at < 0) return;
  beginRemoveRows({}, at, at);
  rows_.erase(rows_.begin() + at);
  endRemoveRows();
}

QString StatusRows::Text(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 1 || column > kColumns) return {};
  return rows_[static_cast<size_t>(row)].text[static_cast<size_t>(column - 1)];
}

int StatusRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StatusRows::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant StatusRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return Text(index.row(), index.column() + 1);
}

QVariant StatusRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns)
    return {};
  return QString::fromLatin1(kCaptions[section]);
}

int StatusRows::IndexOf(RowId id) const {
  // Sessions are few (MaxConns); a scan is cheaper than keeping an index in step.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace qftp
