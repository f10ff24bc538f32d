#include "client/protocol_log.h"

#include <algorithm>

namespace qftp {

ProtocolLog::ProtocolLog() {
  left_.fill("-");
  right_.fill("-");
}

void ProtocolLog::AddToList(int pane, std::string text) {
  const int page = pane == 1 ? 1 : 2;
  Page& lines = page == 1 ? left_ : right_;
  // The oldest line goes to the bottom and is replaced there: every other line moves up one.
  std::rotate(lines.begin(), lines.begin() + 1, lines.end());
  lines.back() = std::move(text);
  if (OnLine) OnLine(page, lines.back());
}

}  // namespace qftp
