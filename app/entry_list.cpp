/*
 * Implements a single-column entry view. EntryListModel holds the entries and serves the name, a
 * Directory or File description, and the directory flag under UserRole. EntryDelegate paints each
 * item from those roles, and EntryList joins the two with single selection and no editing.
 */
#include "app/entry_list.h"

#include <QPainter>

#include "app/pictures.h"

namespace qftp {

void EntryListModel::SetEntries(std::vector<PaneEntry> entries) {
  // Resetting around the swap makes attached views drop their old indexes before the vector
  // changes.
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value rather than reading outside the vector.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PaneEntry& entry = entries_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return entry.name;
    case Qt::AccessibleDescriptionRole:
      return entry.isDirectory ? QStringLiteral("Directory") : QStringLiteral("File");
    case Qt::UserRole:
      // UserRole carries the directory flag, so the delegate can choose a picture through data()
      // without knowing the model type.
      return entry.isDirectory;
    default:
      return {};
  }
}

EntryDelegate::EntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent), folder_(FolderPicture()), page_(PagePicture()) {}

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  // The inactive group is used when the window is not active, so the highlight follows the style's
  // colour for unfocused windows.
  const QPalette::ColorGroup group =
      option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  painter->save();
  painter->fillRect(option.rect,
                    option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
  const QPixmap& picture = index.data(Qt::UserRole).toBool() ? folder_ : page_;
  const QRect r = option.rect;
  // The picture 2 pixels in from the item's corner, the name at the picture's width plus 4.
  painter->drawPixmap(r.left() + 2, r.top() + 2, picture);
  // For example, a picture 16 pixels wide puts the name's left edge 20 pixels into the item.
  QRect textRect = r.adjusted(picture.width() + 4, 0, 0, 0);
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(option.font);
  // A name wider than its space is cut to fit and ends in an ellipsis.
  const QString text =
      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    // Copies the base option fields (state, palette, rect, font) into the focus option.
    focus.QStyleOption::operator=(option);
    focus.rect = r;
    QWidget* view = qobject_cast<QWidget*>(parent());
    // The frame is drawn only when the delegate's parent is a widget, as it is when EntryList
    // creates it.
    QStyle* style = view ? view->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
  }
  painter->restore();
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every item is 16 pixels high whatever the font, and takes the width the view offers.
  return QSize(option.rect.width(), kItemHeight);
}

EntryList::EntryList(QWidget* parent)
    : QListView(parent), model_(new EntryListModel(this)), delegate_(new EntryDelegate(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int EntryList::CurrentRow() const {
  const QModelIndex index = currentIndex();
  // With no current index the result is -1, not row 0.
  return index.isValid() ? index.row() : -1;
}

}  // namespace qftp
