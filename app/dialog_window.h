// "FTP Dialog": a view of the client's protocol log (ProtocolLog), one page per pane, each showing
// the log's 22 lines of that pane. It exists from start-up and follows the log while hidden too;
// showing it does not make it modal.
#pragma once

#include <QListView>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>
#include <array>

#include "client/protocol_log.h"

namespace qftp {

class LogPageModel;

class TfrmDialog : public QWidget {
  Q_OBJECT

 public:
  // Follows `log` (it becomes the log's one listener) until destroyed; the log outlives it.
  explicit TfrmDialog(ProtocolLog& log, QWidget* parent = nullptr);
  ~TfrmDialog() override;

  QTabWidget& PageControl1() { return *pages_; }
  // Pane 1's page is "Left Dialog", pane 2's "Right Dialog".
  QListView& List(int pane) { return *lists_[Side(pane)]; }
  // The texts the page shows, top to bottom.
  QStringList Lines(int pane) const;

 private:
  static size_t Side(int pane) { return pane == 1 ? 0 : 1; }

  ProtocolLog& log_;
  QTabWidget* pages_;
  std::array<LogPageModel*, 2> models_{};
  std::array<QListView*, 2> lists_{};
};

}  // namespace qftp
