/*
 * Shows a pane's listing as a sortable table with Name, Size and Date columns.
 * EntryTableModel::SetEntries ranks every name once: RankRows builds case-folded UTF-8 keys and
 * sorts them by eight-byte chunks. SortRows then orders rows by group and by the chosen column,
 * breaking ties with that name rank. sort() reorders the rows and uses each row's source index to
 * move persistent indexes. EntryDelegate paints the cells. EntryTable keeps the selection and
 * current row by name across a new listing, and accepts drops only from this process's other pane,
 * reporting them through EntriesDropped.
 */
#include "app/entry_table.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/pictures.h"

namespace qftp {
namespace {

// ".." first, then directories, then files, in either sort order.
int Group(const PaneEntry& entry) {
  // ".." goes to group 0 only when it is a directory; a file with that name falls into group 2.
  if (entry.isDirectory && entry.name == QLatin1String("..")) return 0;
  return entry.isDirectory ? 1 : 2;
}

// Appends the name without case, as UTF-8, which compares byte by byte in the order of the
// characters. Most names are ASCII, folded here directly.
void AppendSortKey(const QString& name, std::string& keys) {
  const size_t start = keys.size();
  // Reserves one byte per UTF-16 unit, which is exactly enough for the ASCII path.
  keys.resize(start + static_cast<size_t>(name.size()));
  char* out = keys.data() + start;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u >= 0x80) {
      // At the first non-ASCII unit, the bytes written so far are dropped and the whole name is
      // case-folded by Qt instead.
      keys.resize(start);
      keys += name.toCaseFolded().toStdString();
      return;
    }
    *out++ = static_cast<char>(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
}

// The eight bytes of `key` from `depth` on as one number, zeros past its end.
uint64_t Chunk(std::string_view key, size_t depth) {
  // For example, key "ab" at depth 0 gives 0x6162000000000000. A key is therefore placed before a
  // longer key that starts with it, unless the longer key continues only with NUL bytes.
  uint64_t chunk = 0;
  for (size_t b = depth; b < depth + 8; ++b)
    chunk = chunk << 8 | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
  return chunk;
}

// Sorts the indices by their keys eight bytes at a time: names that begin alike ("IMG_0",
// "file-") are told apart by numbers, not by comparing their common start again and again. Keys
// equal throughout are ordered by `tie`.
template <class Tie>
void SortByKey(std::vector<int>::iterator first, std::vector<int>::iterator last, size_t depth,
               const std::vector<std::string_view>& key, const Tie& tie) {
  // Pairing each index with its chunk lets std::sort compare plain integers.
  std::vector<std::pair<uint64_t, int>> chunks;
  chunks.reserve(static_cast<size_t>(last - first));
  for (auto it = first; it != last; ++it)
    chunks.emplace_back(Chunk(key[static_cast<size_t>(*it)], depth), *it);
  // std::sort is not stable, so runs of equal chunks are ordered below.
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Writes the indices back in chunk order before the runs are refined.
  for (size_t i = 0; i < chunks.size(); ++i) first[static_cast<long>(i)] = chunks[i].second;
  for (size_t run = 0; run < chunks.size();) {
    size_t end = run + 1;
    while (end < chunks.size() && chunks[end].first == chunks[run].first) ++end;
    // A run of one is already in its final place.
    if (end - run > 1) {
      auto from = first + static_cast<long>(run), to = first + static_cast<long>(end);
      bool longer = false;
      for (auto it = from; it != to; ++it)
        longer = longer || key[static_cast<size_t>(*it)].size() > depth + 8;
      if (longer) {
        // Depth grows by 8 on each call, so a 20-byte key is seen at depths 0, 8 and 16, and the
        // recursion ends once no key in the run reaches further.
        SortByKey(from, to, depth + 8, key, tie);
      } else {
        // Equal but for NUL bytes against their end: the whole key, then the tie.
        std::sort(from, to, [&](int a, int b) {
          // Compares the keys byte by byte; keys equal throughout fall to the tie.
          const int c = key[static_cast<size_t>(a)].compare(key[static_cast<size_t>(b)]);
          return c != 0 ? c < 0 : tie(a, b);
        });
      }
    }
    run = end;
  }
}

template <class T>
int Compare(T a, T b) {
  // Builds a three-way result from operator< alone.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Unknown sizes and dates come before known ones.
int CompareColumn(int column, const PaneEntry& a, const PaneEntry& b) {
  if (column == EntryTableModel::kSize) {
    // false sorts before true, so entries without a known size come first in ascending order.
    const int known = Compare(a.sizeKnown, b.sizeKnown);
    return known != 0 ? known : Compare(a.size, b.size);
  }
  if (column == EntryTableModel::kDate) {
    const bool ta = a.timeKind != EntryTime::kNone, tb = b.timeKind != EntryTime::kNone;
    return ta != tb ? Compare(ta, tb) : Compare(a.time, b.time);
  }
  return 0;
}

QString ShownDate(const PaneEntry& entry) {
  switch (entry.timeKind) {
    case EntryTime::kNone:
      return {};
    case EntryTime::kDate:
      // kDate and kDateTime show the stored seconds unconverted as UTC. Only kUtc is converted to
      // local time.
      return QDateTime::fromSecsSinceEpoch(entry.time, Qt::UTC)
          .toString(QStringLiteral("yyyy-MM-dd"));
    case EntryTime::kDateTime:
      return QDateTime::fromSecsSinceEpoch(entry.time, Qt::UTC)
          .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case EntryTime::kUtc:
      return QDateTime::fromSecsSinceEpoch(entry.time, Qt::UTC)
          .toLocalTime()
          .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  // Reached only if timeKind holds a value outside the four cases.
  return {};
}

QByteArray DragTag(int pane) {
  // The tag is "pid:pane"; for example "4242:1" comes from pane 1 of process 4242.
  return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(pane);
}

}  // namespace

// --- the model ---

void EntryTableModel::SetEntries(std::vector<PaneEntry> entries) {
  // The reset starts before rows_ changes, so views let go of the old rows first.
  beginResetModel();
  // The old rows are freed in a later turn of the loop: a large listing replaced by another
  // costs two shorter pauses instead of one long one.
  auto old = std::make_shared<std::vector<PaneEntry>>(std::move(rows_));
  rows_ = std::move(entries);
  // The ranks and groups must be set before SortRows, which reads both.
  RankRows();
  SortRows();
  endResetModel();
  // The lambda's copy of the shared pointer keeps the old vector alive until the queued call
  // clears it.
  QMetaObject::invokeMethod(
      this, [old] { old->clear(); }, Qt::QueuedConnection);
}

void EntryTableModel::RankRows() {
  // The names are compared once per listing, here; every sort after that compares numbers. The
  // keys stand one after another in one buffer.
  std::string keys;
  qsizetype total = 0;
  // The total counts UTF-16 units, which equals the byte count for ASCII names. Non-ASCII names
  // may need more, and the buffer then grows.
  for (const PaneEntry& row : rows_) total += row.name.size();
  keys.reserve(static_cast<size_t>(total));
  // Offsets and lengths are stored instead of views because keys may reallocate while names are
  // appended.
  std::vector<std::pair<size_t, size_t>> at(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].group = static_cast<quint8>(Group(rows_[i]));
    at[i].first = keys.size();
    AppendSortKey(rows_[i].name, keys);
    at[i].second = keys.size() - at[i].first;
  }
  std::vector<std::string_view> key(rows_.size());
  std::vector<int> order(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    // The views are taken only after the last append, when the buffer no longer moves.
    key[i] = std::string_view(keys).substr(at[i].first, at[i].second);
    order[i] = static_cast<int>(i);
  }
  // Names equal after folding, such as "Readme" and "README", are ordered by the case-sensitive
  // QString::compare and then by source. Every row therefore gets a distinct rank.
  SortByKey(order.begin(), order.end(), 0, key, [this](int a, int b) {
    const PaneEntry &ra = rows_[static_cast<size_t>(a)], &rb = rows_[static_cast<size_t>(b)];
    const int c = QString::compare(ra.name, rb.name);
    return c != 0 ? c < 0 : ra.source < rb.source;
  });
  // A row's rank is its position in the sorted order, so the ranks are a permutation of 0 to n-1.
  for (size_t rank = 0; rank < order.size(); ++rank)
    rows_[static_cast<size_t>(order[rank])].nameRank = static_cast<int>(rank);
}

void EntryTableModel::SortRows() {
  // Sorting by name needs no comparisons, because the ranks already give the order.
  if (sortColumn_ == kName) return PlaceByName();
  const int column = sortColumn_;
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  std::sort(rows_.begin(), rows_.end(),
            [column, descending](const PaneEntry& a, const PaneEntry& b) {
              // Groups are compared before `descending` is applied, so ".." and the directories
              // stay on top in descending order too.
              if (a.group != b.group) return a.group < b.group;
              int c = CompareColumn(column, a, b);
              // Name ranks are distinct, so no two rows compare equal and the unstable sort still
              // gives one fixed order.
              if (c == 0) c = Compare(a.nameRank, b.nameRank);
              return descending ? c > 0 : c < 0;
            });
}

void EntryTableModel::PlaceByName() {
  // By name, the ranks give the order at once: ".." first, then directories, then files.
  std::vector<size_t> byRank(rows_.size());
  // Each rank fills exactly one slot, because the ranks are a permutation.
  for (size_t i = 0; i < rows_.size(); ++i) byRank[static_cast<size_t>(rows_[i].nameRank)] = i;
  // Reversing before the groups are assembled reverses the order only within each group.
  if (sortOrder_ == Qt::DescendingOrder) std::reverse(byRank.begin(), byRank.end());
  std::vector<PaneEntry> placed;
  placed.reserve(rows_.size());
  // For example, ranks 0 "a" (file), 1 "b" (directory) and 2 ".." give the placed order "..", "b",
  // "a".
  for (quint8 group = 0; group < 3; ++group) {
    for (size_t i : byRank) {
      if (rows_[i].group == group) placed.push_back(std::move(rows_[i]));
    }
  }
  rows_ = std::move(placed);
}

void EntryTableModel::sort(int column, Qt::SortOrder order) {
  // An out-of-range column is ignored and the layout stays unchanged.
  if (column < 0 || column >= kColumns) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each old row's source is recorded before reordering, because persistent indexes still name old
  // rows.
  std::vector<int> sourceOfOldRow(rows_.size());
  for (size_t row = 0; row < rows_.size(); ++row) sourceOfOldRow[row] = rows_[row].source;
  sortColumn_ = column;
  sortOrder_ = order;
  SortRows();
  // Sources are the indices 0..n-1 of the core's list, each once.
  std::vector<int> newRowOfSource(rows_.size(), -1);
  for (size_t row = 0; row < rows_.size(); ++row) {
    const int source = rows_[row].source;
    // A source outside 0 to n-1 leaves its slot at -1.
    if (source >= 0 && static_cast<size_t>(source) < rows_.size())
      newRowOfSource[static_cast<size_t>(source)] = static_cast<int>(row);
  }
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    const int source = sourceOfOldRow[static_cast<size_t>(index.row())];
    const int row = source >= 0 && static_cast<size_t>(source) < rows_.size()
                        ? newRowOfSource[static_cast<size_t>(source)]
                        : -1;
    // A row whose source cannot be found again gets an invalid index, and the view drops it.
    after << (row < 0 ? QModelIndex() : createIndex(row, index.column()));
  }
  // The persistent indexes must be remapped between layoutAboutToBeChanged and layoutChanged.
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PaneEntry& entry = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kName) return entry.name;
      if (index.column() == kSize)
        return entry.sizeKnown && !entry.isDirectory ? QLocale::system().toString(entry.size)
                                                     : QString();
      // The Date column, and any other column, falls through to the formatted date.
      return ShownDate(entry);
    case Qt::ToolTipRole:
      // The tooltip appears only when there are permissions to show.
      return entry.permissions.isEmpty() ? QVariant() : QVariant(entry.permissions);
    case Qt::AccessibleDescriptionRole:
      // Only the Name cell carries the description, so a row is described once.
      if (index.column() != kName) return {};
      return entry.isDirectory ? QStringLiteral("Directory") : QStringLiteral("File");
    case Qt::TextAlignmentRole:
      return index.column() == kSize ? int(Qt::AlignRight | Qt::AlignVCenter)
                                     : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::UserRole:
      return entry.isDirectory;
    default:
      return {};
  }
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return QStringLiteral("Name");
    case kSize:
      return QStringLiteral("Size");
    case kDate:
      return QStringLiteral("Date");
    default:
      return {};
  }
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Items carry no drop flag; EntryTable's own drag handlers decide what may be dropped.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
         Qt::ItemNeverHasChildren;
}

QStringList EntryTableModel::mimeTypes() const {
  return {QString::fromLatin1(kMimeType)};
}

QMimeData* EntryTableModel::mimeData(const QModelIndexList&) const {
  // The drop only says which pane the entries come from: the copy takes that pane's selection.
  auto* data = new QMimeData;
  // The tag names only the pane. The dragged indexes are not used.
  data->setData(QString::fromLatin1(kMimeType), DragTag(pane_));
  return data;
}

// --- drawing ---

EntryDelegate::EntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent), folder_(FolderPicture()), page_(PagePicture()) {}

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorGroup group =
      option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  painter->save();
  painter->fillRect(option.rect,
                    option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
  const QRect r = option.rect;
  // Size and Date text is inset 2 pixels on each side.
  QRect textRect = r.adjusted(2, 0, -2, 0);
  if (index.column() == EntryTableModel::kName) {
    // The picture 2 pixels in from the item's corner, the name at the picture's width plus 4.
    const QPixmap& picture = index.data(Qt::UserRole).toBool() ? folder_ : page_;
    painter->drawPixmap(r.left() + 2, r.top() + 2, picture);
    // The name text keeps no right inset, so it may run up to the cell's edge.
    textRect = r.adjusted(picture.width() + 4, 0, 0, 0);
  }
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(option.font);
  const QString text =
      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
  // The model gives the alignment: right for Size, left for the other columns.
  const int align = index.data(Qt::TextAlignmentRole).toInt();
  painter->drawText(textRect, align | Qt::TextSingleLine, text);
  // The current row, for the keyboard: a focus frame around the cell that has it.
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = r;
    QWidget* view = qobject_cast<QWidget*>(parent());
    if (QStyle* style = view ? view->style() : nullptr)
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
  }
  painter->restore();
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Each cell is 16 pixels high, which matches the fixed row height set on the vertical header.
  return QSize(option.rect.width(), kItemHeight);
}

// --- the view ---

EntryTable::EntryTable(int pane, QWidget* parent)
    : QTableView(parent),
      pane_(pane),
      model_(new EntryTableModel(this)),
      delegate_(new EntryDelegate(this)) {
  // The pane is set before the model is attached, so every drag tag names this pane.
  model_->SetPane(pane);
  setModel(model_);
  setItemDelegate(delegate_);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows of one fixed height: nothing is measured per row, however many there are.
  verticalHeader()->hide();
  // Fixed sections with a 16-pixel default keep every row at the delegate's height.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(EntryDelegate::kItemHeight);
  verticalHeader()->setDefaultSectionSize(EntryDelegate::kItemHeight);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDragEnabled(true);
  setAcceptDrops(true);
  setSortingEnabled(true);
  // The table starts sorted by name in ascending order, which also shows the header's sort
  // indicator.
  sortByColumn(EntryTableModel::kName, Qt::AscendingOrder);
  QHeaderView* columns = horizontalHeader();
  columns->setHighlightSections(false);
  columns->setObjectName(QStringLiteral("Header%1").arg(pane));
  columns->setAccessibleName(pane == 1 ? QStringLiteral("Left columns")
                                       : QStringLiteral("Right columns"));
  columns->setStretchLastSection(false);
  columns->setMinimumSectionSize(24);
  // The Name column takes the width left over; Size and Date can be resized by the user.
  columns->setSectionResizeMode(EntryTableModel::kName, QHeaderView::Stretch);
  columns->setSectionResizeMode(EntryTableModel::kSize, QHeaderView::Interactive);
  columns->setSectionResizeMode(EntryTableModel::kDate, QHeaderView::Interactive);
  const QFontMetrics metrics(font());
  // The width is that of the sample text in the view's font plus 8 pixels of margin.
  columns->resizeSection(EntryTableModel::kSize,
                         metrics.horizontalAdvance(QStringLiteral("99,999,999")) + 8);
  columns->resizeSection(EntryTableModel::kDate,
                         metrics.horizontalAdvance(QStringLiteral("2000-00-00 00:00")) + 8);
}

void EntryTable::SetEntries(std::vector<PaneEntry> entries) {
  // What was selected and current, by name, to be found again in the new listing.
  QSet<QString> selected;
  // The selection is read by name before SetEntries, whose reset invalidates every index.
  for (const QModelIndex& index : selectionModel()->selectedRows())
    selected.insert(model_->Entries()[static_cast<size_t>(index.row())].name);
  const int current = CurrentRow();
  const QString currentName =
      current >= 0 ? model_->Entries()[static_cast<size_t>(current)].name : QString();
  model_->SetEntries(std::move(entries));
  // With nothing to restore, the work of searching the new rows is skipped.
  if (selected.isEmpty() && currentName.isEmpty()) return;
  QItemSelection keep;
  const std::vector<PaneEntry>& rows = model_->Entries();
  for (size_t row = 0; row < rows.size(); ++row) {
    const int r = static_cast<int>(row);
    // Rows are matched by name, not by source, so every row with a selected name is selected
    // again, including repeats of that name.
    if (selected.contains(rows[row].name))
      keep.select(model_->index(r, 0), model_->index(r, EntryTableModel::kColumns - 1));
    if (!currentName.isEmpty() && rows[row].name == currentName)
      selectionModel()->setCurrentIndex(model_->index(r, 0), QItemSelectionModel::NoUpdate);
  }
  // The selection is replaced by the collected rows in one call.
  selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
}

int EntryTable::CurrentRow() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? index.row() : -1;
}

int EntryTable::SourceOf(int row) const {
  const std::vector<PaneEntry>& rows = model_->Entries();
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[static_cast<size_t>(row)].source
                                                            : -1;
}

std::vector<int> EntryTable::SelectedSources() const {
  QModelIndexList selected = selectionModel()->selectedRows();
  // selectedRows has no set order, so the rows are sorted top to bottom and the sources follow the
  // order shown on screen.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<int> sources;
  sources.reserve(static_cast<size_t>(selected.size()));
  for (const QModelIndex& index : selected) sources.push_back(SourceOf(index.row()));
  return sources;
}

int EntryTable::DragSource(const QMimeData* data) const {
  // 0 means the drag is refused.
  if (!data || !data->hasFormat(QString::fromLatin1(EntryTableModel::kMimeType))) return 0;
  const QList<QByteArray> tag =
      data->data(QString::fromLatin1(EntryTableModel::kMimeType)).split(':');
  // A tag from another process, or a malformed tag, is refused.
  if (tag.size() != 2 || tag[0] != QByteArray::number(QCoreApplication::applicationPid())) return 0;
  const int from = tag[1].toInt();
  // A drop onto the pane the entries came from is refused.
  return (from == 1 || from == 2) && from != pane_ ? from : 0;
}

void EntryTable::dragEnterEvent(QDragEnterEvent* event) {
  // Ignoring the event makes the cursor show that no drop is possible here.
  if (DragSource(event->mimeData()) == 0) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void EntryTable::dragMoveEvent(QDragMoveEvent* event) {
  if (DragSource(event->mimeData()) == 0) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void EntryTable::dropEvent(QDropEvent* event) {
  const int from = DragSource(event->mimeData());
  if (from == 0) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Only the source pane is reported; the receiver copies from that pane's selection.
  emit EntriesDropped(from);
}

}  // namespace qftp
