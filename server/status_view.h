// The status window's rows, one per open session, as the server sees them: a small interface so
// that the server runs the same with the GUI's window, the headless console or a test's fake.
#pragma once

#include <cstdint>
#include <string>

namespace qftp {

class StatusView {
 public:
  using RowId = uint64_t;
  enum Column { kUserName = 1, kFromAddress = 2, kDirectory = 3, kCommand = 4 };

  virtual ~StatusView() = default;
  virtual RowId AddRow(const std::string& userName, const std::string& address,
                       const std::string& directory, const std::string& command) = 0;
  virtual void SetColumn(RowId row, Column column, const std::string& text) = 0;
  // A row that is no longer there is left alone.
  virtual void RemoveRow(RowId row) = 0;
  // Repaints at once (a window); nothing for the console.
  virtual void Refresh() {}
};

}  // namespace qftp
