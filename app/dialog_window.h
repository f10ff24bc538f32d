// "FTP Dialog": the client's protocol log, one page per pane, each holding exactly the last 22
// lines (a new line enters at the bottom and the oldest leaves at the top). It exists from
// start-up, so lines are collected while it is hidden; showing it does not make it modal.
#pragma once

#include <QListWidget>
#include <QTabWidget>
#include <QWidget>
#include <array>

namespace qftp {

class TfrmDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLines = 22;
  static constexpr int kMaxText = 255;

  explicit TfrmDialog(QWidget* parent = nullptr);

  // Pane 1 writes to "Left Dialog", any other value to "Right Dialog".
  void AddToList(int pane, const QString& text);

  QTabWidget& PageControl1() { return *pages_; }
  QListWidget& List(int pane) { return *(pane == 1 ? lists_[0] : lists_[1]); }

 private:
  QTabWidget* pages_;
  std::array<QListWidget*, 2> lists_{};
};

}  // namespace qftp
