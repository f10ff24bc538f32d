// The server's session rows as a table model: one row per live session, kept whether or not the
// status window is shown.
//
// A busy server changes rows thousands of times a second; handing each change to the views (and
// each view's relayout and repaint) would cost the server more than the sessions themselves. So
// the server's changes are kept as plain data (its own strings, no Qt object touched), and the
// rows that views see follow them at most every kRefreshMs: the first change arms a one-shot
// timer, whose expiry passes every change since to the views as one set of removals, insertions
// and changed cells. Texts become QStrings only when a view asks for a cell it shows.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "server/status_view.h"

namespace qftp {

class StatusRows : public QAbstractTableModel, public StatusView {
  Q_OBJECT

 public:
  static constexpr int kColumns = 4;
  static constexpr int kRefreshMs = 100;

  explicit StatusRows(QObject* parent = nullptr);

  RowId AddRow(const std::string& userName, const std::string& address,
               const std::string& directory, const std::string& command) override;
  void SetColumn(RowId row, Column column, const std::string& text) override;
  void RemoveRow(RowId row) override;

  // The server asks for a repaint after each change; it comes with the next pass to the views.
  void Refresh() override { Changed(); }
  // Passes the changes so far to the views now.
  void Flush();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  using Texts = std::array<std::string, kColumns>;
  struct Row {
    RowId id;
    Texts text;
  };
  void Changed();
  void PassRemovals();

  // As the server left them. Ids grow with each new session, so the map's order is the order
  // in which sessions began, which is the order the views show.
  std::map<RowId, Texts> live_;
  std::vector<Row> shown_;  // what the views were last told
  RowId nextId_ = 1;
  QTimer refresh_;
};

}  // namespace qftp
