// Turns the bytes of a control connection into complete FTP replies. Bytes are collected across
// reads and split at LF (a CR before it is dropped), so a reply split over several reads, or
// several replies in one read, come out whole and in order.
//
// A line whose fourth character is "-" opens a multi-line reply; it ends with the first line that
// begins with the same three characters and a blank. Any other line is a reply of its own. The
// reply's code is the first three characters of its last line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qftp {

struct FtpReply {
  std::string code;
  std::vector<std::string> lines;  // without line ends
  // The lines joined by CR LF, as the reply box shows them.
  std::string Text() const;
};

class ReplyAssembler {
 public:
  // A longer line keeps its first kMaxLine bytes; the rest, up to the LF, is dropped, so a server
  // that never ends its line cannot make us hold more.
  static constexpr size_t kMaxLine = 4096;

  // The replies completed by `bytes`, in order.
  std::vector<FtpReply> Feed(std::string_view bytes);
  // Forgets a partial line and an unfinished multi-line reply (a new connection).
  void Reset();
  bool InMulti() const { return inMulti_; }

 private:
  void TakeLine(std::string line, std::vector<FtpReply>& out);

  std::string partial_;
  bool overlong_ = false;
  bool inMulti_ = false;
  std::string endCode_;
  FtpReply current_;
};

}  // namespace qftp
