#include "app/dialog_window.h"

#include <QVBoxLayout>

namespace qftp {
namespace {

constexpr int kItemHeight = 13;

QListWidget* MakePage(QTabWidget* pages, const QString& caption, const QString& objectName) {
  auto* page = new QWidget(pages);
  auto* list = new QListWidget(page);
  list->setObjectName(objectName);
  list->setAccessibleName(caption);
  list->setGeometry(4, 4, 425, 292);
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // 22 lines of 13 pixels fill the list: the whole log is seen without scrolling.
  QFont font = list->font();
  font.setPixelSize(11);
  list->setFont(font);
  for (int i = 0; i < TfrmDialog::kLines; ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("-"), list);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  pages->addTab(page, caption);
  return list;
}

}  // namespace

TfrmDialog::TfrmDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), pages_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("frmDialog"));
  setWindowTitle(QStringLiteral("FTP Dialog"));
  setAccessibleName(windowTitle());
  setFixedSize(451, 338);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
  lists_[0] = MakePage(pages_, QStringLiteral("Left Dialog"), QStringLiteral("ListBox1"));
  lists_[1] = MakePage(pages_, QStringLiteral("Right Dialog"), QStringLiteral("ListBox2"));
  pages_->setCurrentIndex(0);
}

void TfrmDialog::AddToList(int pane, const QString& text) {
  QListWidget& list = List(pane);
  for (int i = 0; i < kLines - 1; ++i) list.item(i)->setText(list.item(i + 1)->text());
  list.item(kLines - 1)->setText(text.left(kMaxText));
}

}  // namespace qftp
