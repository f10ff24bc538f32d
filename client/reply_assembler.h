// Turns the bytes of a control connection into complete FTP replies. Bytes are collected across
// reads and split at LF (a CR before it is dropped), so a reply split over several reads, or
// several replies in one read, come out whole and in order. Lines are kept whole.
//
// A line whose fourth character is "-" opens a multi-line reply; it ends with the first line that
// begins with the same three characters and a blank. Any other line is a reply of its own. The
// reply's code is the first three characters of its last line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/client_limits.h"

namespace qftp {

struct FtpReply {
  std::string code;
  std::vector<std::string> lines;  // without line ends
  // The lines joined by CR LF, as the reply box shows them.
  std::string Text() const;
};

class ReplyAssembler {
 public:
  explicit ReplyAssembler(size_t maxReplyBytes = ClientLimits{}.replyBytes)
      : maxReplyBytes_(maxReplyBytes) {}

  // The replies completed by `bytes`, in order.
  std::vector<FtpReply> Feed(std::string_view bytes);
  // SECURITY: the reply being assembled (its lines so far and the unfinished one) has grown past
  // the bound: a server that never ends its line or its multi-line reply. Nothing more is taken;
  // the owner closes the connection.
  bool Overflowed() const { return overflowed_; }
  // Bytes held for the reply being assembled.
  size_t Held() const { return held_; }
  // Forgets a partial line and an unfinished multi-line reply (a new connection, or a closed one)
  // and gives their memory back.
  void Reset();
  bool InMulti() const { return inMulti_; }

 private:
  void TakeLine(std::string line, std::vector<FtpReply>& out);

  size_t maxReplyBytes_;
  std::string partial_;
  size_t held_ = 0;
  bool overflowed_ = false;
  bool inMulti_ = false;
  std::string endCode_;
  FtpReply current_;
};

}  // namespace qftp
