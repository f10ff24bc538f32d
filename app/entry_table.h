// A pane's entry list: a table over the client core's entries with the columns Name, Size and
// Date (the permissions as each row's tooltip). The model holds the rows in the order shown and
// sorts them itself when a header is clicked, without listing again: ".." first, then the
// directories, then the files, each group by the chosen column, ties by name, so a refresh shows
// the same order whatever order the server listed in. Each row keeps the index of its entry in
// the core's list, which is what the core is told of a selection or an activation.
//
// Rows are 16 pixels high and the name is drawn beside the folder or page picture. Several rows
// may be selected (Ctrl, Shift); dragging them onto the other pane's table asks for a copy.
#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "client/listing_entry.h"

namespace qftp {

struct PaneEntry {
  QString name;
  bool isDirectory = false;
  bool isLink = false;
  bool sizeKnown = false;
  quint64 size = 0;
  EntryTime timeKind = EntryTime::kNone;
  qint64 time = 0;
  QString permissions;
  int source = -1;  // the entry's index in the client core's list
  // Sort keys, set by the model: ".." 0, directories 1, files 2; the place of the name in the
  // listing's order of names (without regard to case, then with it).
  quint8 group = 0;
  int nameRank = 0;
};

class EntryTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kSize, kDate, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // A new listing, shown in the current sort order.
  void SetEntries(std::vector<PaneEntry> entries);
  // The rows in the order shown.
  const std::vector<PaneEntry>& Entries() const { return rows_; }
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Reorders the rows; selections and the current row follow their entries.
  void sort(int column, Qt::SortOrder order) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // Which pane's table this is; a drag carries it.
  void SetPane(int pane) { pane_ = pane; }
  static constexpr const char* kMimeType = "application/x-quenlow-ftp-entries";

 private:
  void RankRows();
  void SortRows();
  void PlaceByName();

  std::vector<PaneEntry> rows_;
  int sortColumn_ = kName;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  int pane_ = 0;
};

class EntryDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 16;

  explicit EntryDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPixmap folder_;
  QPixmap page_;
};

class EntryTable : public QTableView {
  Q_OBJECT

 public:
  // `pane` is 1 (left) or 2 (right).
  explicit EntryTable(int pane, QWidget* parent = nullptr);

  EntryTableModel& Model() { return *model_; }
  // A new listing. The rows selected and the current row stay selected and current where their
  // names are listed again.
  void SetEntries(std::vector<PaneEntry> entries);
  // The row with the focus, or -1.
  int CurrentRow() const;
  // The core's index of the entry shown in `row`, or -1.
  int SourceOf(int row) const;
  // The core's indices of the selected entries, in the order shown.
  std::vector<int> SelectedSources() const;

 signals:
  // Entries of pane `fromPane` were dropped here.
  void EntriesDropped(int fromPane);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The pane a drag comes from, or 0 when it is not one of this program's panes or is this one.
  int DragSource(const QMimeData* data) const;

  const int pane_;
  // Both are children of the view and end with it.
  EntryTableModel* model_;
  EntryDelegate* delegate_;
};

}  // namespace qftp
