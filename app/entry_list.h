// A pane's entry list: a view over a small list of entries (a name and whether it is a
// directory), each item 16 pixels high and drawn by the program with the folder or page picture
// and the name beside it.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <vector>

namespace qftp {

struct PaneEntry {
  QString name;
  bool isDirectory = false;
};

class EntryListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void SetEntries(std::vector<PaneEntry> entries);
  const std::vector<PaneEntry>& Entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<PaneEntry> entries_;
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

class EntryList : public QListView {
  Q_OBJECT

 public:
  explicit EntryList(QWidget* parent = nullptr);

  EntryListModel& Model() { return *model_; }
  void SetEntries(std::vector<PaneEntry> entries) { model_->SetEntries(std::move(entries)); }
  // The row under the cursor, or -1.
  int CurrentRow() const;

 private:
  // Both are children of the view and end with it.
  EntryListModel* model_;
  EntryDelegate* delegate_;
};

}  // namespace qftp
