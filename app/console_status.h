// The status rows of the headless program: a line on standard output when a session's row
// appears and when it goes (not one per command).
#pragma once

#include <map>
#include <string>

#include "server/status_view.h"

namespace qftp {

class ConsoleStatus : public StatusView {
 public:
  RowId AddRow(const std::string& userName, const std::string& address,
               const std::string& directory, const std::string& command) override;
  void SetColumn(RowId row, Column column, const std::string& text) override;
  void RemoveRow(RowId row) override;

 private:
  struct Row {
    std::string userName, address;
  };
  std::map<RowId, Row> rows_;
  RowId nextRow_ = 1;
};

}  // namespace qftp
