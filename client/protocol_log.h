// The protocol log of the two panes, which the "FTP Dialog" window shows: for each pane exactly
// 22 lines, "-" at first, the newest at the bottom and the oldest dropped from the top. Lines are
// kept whole (a command is at most a command line, a reply line at most a bounded reply); a
// window may shorten a long one on screen.
//
// FtpClient owns the log and adds every command it sends and every reply line it receives. A
// view learns of each new line through OnLine and reads the page it shows through Lines.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace qftp {

class ProtocolLog {
 public:
  static constexpr int kLines = 22;
  using Page = std::array<std::string, kLines>;

  ProtocolLog();

  // Pane 1 writes the left page, any other value the right one.
  void AddToList(int pane, std::string text);
  const Page& Lines(int pane) const { return pane == 1 ? left_ : right_; }

  // Called after each new line with its page (1 left, 2 right) and the line. The one listener
  // must outlive the log or clear this first.
  std::function<void(int pane, const std::string& line)> OnLine;

 private:
  Page left_, right_;
};

}  // namespace qftp
