/*
 * Prints status rows to standard output. Each row's user name and address are kept in a map keyed
 * by increasing ids. SetColumn updates only those two columns, so the line printed on removal
 * shows their latest values.
 */
#include "app/console_status.h"

#include <cstdio>

namespace qftp {

StatusView::RowId ConsoleStatus::AddRow(const std::string& userName, const std::string& address,
                                        const std::string&, const std::string&) {
  // Ids start at 1 and only count up, so they are not reused.
  RowId id = nextRow_++;
  rows_[id] = {userName, address};
  std::printf("status + %s\n", address.c_str());
  std::fflush(stdout);
  return id;
}

void ConsoleStatus::SetColumn(RowId row, Column column, const std::string& text) {
  auto it = rows_.find(row);
  // A row that is unknown or already removed is ignored.
  if (it == rows_.end()) return;
  if (column == kUserName) it->second.userName = text;
  if (column == kFromAddress) it->second.address = text;  // marked "(TLS)" once secured
}

void ConsoleStatus::RemoveRow(RowId row) {
  auto it = rows_.find(row);
  if (it == rows_.end()) return;
  std::printf("status - %s %s\n", it->second.address.c_str(), it->second.userName.c_str());
  std::fflush(stdout);
  rows_.erase(it);
}

}  // namespace qftp
