// TClSocket: a pane's control connection. It assembles the server's replies (ReplyAssembler) and
// keeps what the socket did not take of a command line until the next write event, so a line
// is never cut short.
#pragma once

#include <string>

#include "client/reply_assembler.h"
#include "net/socket_base.h"

namespace qftp {

class TClSocket : public TStreamSocket {
 public:
  using TStreamSocket::TStreamSocket;

  ReplyAssembler& Replies() { return replies_; }
  // Sends `line` and CR LF, each 0xFF byte doubled; false when the connection is not open (nothing
  // is sent). A reset closes the socket, and its close notification follows.
  bool SendLine(const std::string& line);
  // The write event: sends what is still waiting.
  void Flush();

 private:
  ReplyAssembler replies_;
  std::string output_;
};

}  // namespace qftp
