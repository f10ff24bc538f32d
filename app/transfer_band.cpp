/*
 * Lays out a progress bar over the queue view. Each CopyProgress becomes the bar's value in
 * thousandths and its text, and that text also becomes the bar's accessible description.
 */
#include "app/transfer_band.h"

#include <QAccessible>

#include "app/shown_text.h"

namespace qftp {
namespace {

constexpr int kScale = 1000;  // the bar counts in thousandths of the file
constexpr int kGap = 4;

}  // namespace

TransferBand::TransferBand(QWidget* parent)
    : QWidget(parent), progress_(new QProgressBar(this)), queue_(new TransferQueueView(this)) {
  setObjectName(QStringLiteral("TransferBand"));
  setAccessibleName(QStringLiteral("Transfers"));
  progress_->setObjectName(QStringLiteral("CopyProgress"));
  progress_->setAccessibleName(QStringLiteral("Copy progress"));
  progress_->setRange(0, kScale);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  progress_->setFormat(QString());
}

void TransferBand::ShowProgress(const CopyProgress& p) {
  const QString text = ShownText(ProgressText(p));
  if (!p.active) {
    progress_->setRange(0, kScale);
    progress_->setValue(0);
  } else if (p.total && *p.total > 0) {
    progress_->setRange(0, kScale);
    // Done is capped at the total, so the value stays within 0 to 1000: 1,000,000 of 4,000,000
    // bytes gives 250.
    const uint64_t done = p.done < *p.total ? p.done : *p.total;
    progress_->setValue(static_cast<int>(done * kScale / *p.total));
  } else if (p.total) {
    progress_->setRange(0, kScale);
    progress_->setValue(kScale);  // an empty file
  } else {
    // Qt draws a range of 0 to 0 as a busy bar.
    progress_->setRange(0, 0);  // no total: the bar only shows that something moves
  }
  progress_->setFormat(text);
  // Screen readers hear the figures, not only the percentage.
  if (progress_->accessibleDescription() != text) {
    progress_->setAccessibleDescription(text);
    QAccessibleEvent changed(progress_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void TransferBand::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  progress_->setGeometry(0, 0, width(), kProgressHeight);
  const int top = kProgressHeight + kGap;
  // The queue takes the height under the bar and the gap, and gets none when the band is shorter
  // than 24.
  queue_->setGeometry(0, top, width(), height() > top ? height() - top : 0);
}

}  // namespace qftp
