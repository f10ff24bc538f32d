// "Server Connection Status": a read-only report of the server's sessions, one row per live
// session. The rows belong to the main window's StatusRows; this window only shows them.
#pragma once

#include <QTreeView>
#include <QWidget>

#include "app/status_rows.h"

namespace qftp {

class TfrmStatus : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmStatus(StatusRows& rows, QWidget* parent = nullptr);

  QTreeView& ListView1() { return *listView_; }

 private:
  QTreeView* listView_;
};

}  // namespace qftp
