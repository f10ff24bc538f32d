// The band under the panes that shows copies: a progress bar (bytes done of the total, rate and
// time left of the file being copied) above the transfer queue. The main window shows it when
// the first copy or folder delete starts, and lays it out with the panes (form_layout.h).
#pragma once

#include <QProgressBar>
#include <QWidget>

#include "app/transfer_queue_view.h"
#include "client/transfer_progress.h"

namespace qftp {

class TransferBand : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kProgressHeight = 20;

  explicit TransferBand(QWidget* parent = nullptr);

  QProgressBar& Progress() { return *progress_; }
  TransferQueueView& Queue() { return *queue_; }
  void ShowProgress(const CopyProgress& progress);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QProgressBar* progress_;
  TransferQueueView* queue_;
};

}  // namespace qftp
