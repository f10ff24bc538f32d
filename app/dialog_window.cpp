#include "app/dialog_window.h"

#include <QAbstractListModel>
#include <QVBoxLayout>

#include "app/shown_text.h"

namespace qftp {
namespace {

constexpr int kItemHeight = 13;

}  // namespace

// One page of the log as a list model: its rows are the page's lines, read from the log whenever
// the view paints them, so a burst of lines costs one repaint, not one per line.
class LogPageModel : public QAbstractListModel {
 public:
  LogPageModel(const ProtocolLog& log, int pane, QObject* parent)
      : QAbstractListModel(parent), log_(log), pane_(pane) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : ProtocolLog::kLines;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= ProtocolLog::kLines) return {};
    if (role == Qt::SizeHintRole) return QSize(0, kItemHeight);
    if (role != Qt::DisplayRole) return {};
    return ShownText(log_.Lines(pane_)[static_cast<size_t>(index.row())]);
  }
  // The log moved on: every row may hold another line now.
  void Changed() { emit dataChanged(index(0), index(ProtocolLog::kLines - 1), {Qt::DisplayRole}); }

 private:
  const ProtocolLog& log_;
  const int pane_;
};

namespace {

QListView* MakePage(QTabWidget* pages, LogPageModel* model, const QString& caption,
                    const QString& objectName) {
  auto* page = new QWidget(pages);
  auto* list = new QListView(page);
  list->setObjectName(objectName);
  list->setAccessibleName(caption);
  list->setGeometry(4, 4, 425, 292);
  list->setModel(model);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // 22 lines of 13 pixels fill the list: the whole page is seen without scrolling. A line wider
  // than the list is shortened on screen only ("..." at its end); the log keeps it whole.
  list->setUniformItemSizes(true);
  list->setTextElideMode(Qt::ElideRight);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = list->font();
  font.setPixelSize(11);
  list->setFont(font);
  pages->addTab(page, caption);
  return list;
}

}  // namespace

TfrmDialog::TfrmDialog(ProtocolLog& log, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      log_(log),
      pages_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("frmDialog"));
  setWindowTitle(QStringLiteral("FTP Dialog"));
  setAccessibleName(windowTitle());
  setFixedSize(451, 338);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
  for (int pane : {1, 2}) models_[Side(pane)] = new LogPageModel(log_, pane, this);
  lists_[0] =
      MakePage(pages_, models_[0], QStringLiteral("Left Dialog"), QStringLiteral("ListBox1"));
  lists_[1] =
      MakePage(pages_, models_[1], QStringLiteral("Right Dialog"), QStringLiteral("ListBox2"));
  pages_->setCurrentIndex(0);
  log_.OnLine = [this](int pane, const std::string&) { models_[Side(pane)]->Changed(); };
}

TfrmDialog::~TfrmDialog() {
  log_.OnLine = nullptr;
}

QStringList TfrmDialog::Lines(int pane) const {
  const LogPageModel& model = *models_[Side(pane)];
  QStringList lines;
  for (int row = 0; row < model.rowCount({}); ++row)
    lines << model.data(model.index(row), Qt::DisplayRole).toString();
  return lines;
}

}  // namespace qftp
