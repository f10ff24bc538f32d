// The server's session rows as a table model: one row per live session, kept whether or not the
// status window is shown. Views repaint on Qt's next paint event, so a busy server that changes
// rows thousands of times a second costs one repaint per frame, not one per change.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

#include "server/status_view.h"

namespace qftp {

class StatusRows : public QAbstractTableModel, public StatusView {
  Q_OBJECT

 public:
  static constexpr int kColumns = 4;

  using QAbstractTableModel::QAbstractTableModel;

  RowId AddRow(const std::string& userName, const std::string& address,
               const std::string& directory, const std::string& command) override;
  void SetColumn(RowId row, Column column, const std::string& text) override;
  void RemoveRow(RowId row) override;

  // The text of a cell (column 1 to 4), for the window and for tests.
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    RowId id;
    std::array<QString, kColumns> text;
  };
  int IndexOf(RowId id) const;

  std::vector<Row> rows_;  // in the order the sessions began
  RowId nextId_ = 1;
};

}  // namespace qftp
