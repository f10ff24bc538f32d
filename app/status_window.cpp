/*
 * Builds the status window as one tree view filling it, over the shared StatusRows model, set up
 * as a flat, uneditable list in which a click selects one whole row.
 */
#include "app/status_window.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace qftp {

TfrmStatus::TfrmStatus(StatusRows& rows, QWidget* parent)
    : QWidget(parent, Qt::Window), listView_(new QTreeView(this)) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QStringLiteral("Server Connection Status"));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(listView_);

  listView_->setObjectName(QStringLiteral("ListView1"));
  listView_->setAccessibleName(QStringLiteral("Sessions"));
  listView_->setModel(&rows);
  listView_->setRootIsDecorated(false);
  listView_->setItemsExpandable(false);
  listView_->setUniformRowHeights(true);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setSelectionMode(QAbstractItemView::SingleSelection);
  listView_->header()->setStretchLastSection(false);
  // Pixel widths in caption order; because the last section is not stretched, they hold when the
  // window is resized.
  const int widths[StatusRows::kColumns] = {100, 80, 145, 145};
  for (int i = 0; i < StatusRows::kColumns; ++i) listView_->setColumnWidth(i, widths[i]);
  resize(484, 159);
}

}  // namespace qftp
