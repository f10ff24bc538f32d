// The protocol log of the two panes, as the "FTP Dialog" window shows it: for each pane exactly
// 22 lines, "-" at first, the newest at the bottom and the oldest dropped from the top.
#pragma once

#include <array>
#include <string>

namespace qftp {

class ProtocolLog {
 public:
  static constexpr int kLines = 22;
  using Page = std::array<std::string, kLines>;

  ProtocolLog() {
    left_.fill("-");
    right_.fill("-");
  }
  // AddToList: pane 1 writes the left page, any other value the right one.
  void AddToList(int pane, const std::string& text) {
    Page& page = pane == 1 ? left_ : right_;
    for (int i = 0; i + 1 < kLines; ++i) page[i] = std::move(page[i + 1]);
    page[kLines - 1] = text.substr(0, 255);
  }
  const Page& Lines(int pane) const { return pane == 1 ? left_ : right_; }

 private:
  Page left_, right_;
};

}  // namespace qftp
