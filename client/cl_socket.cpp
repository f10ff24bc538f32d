#include "client/cl_socket.h"

#include "net/sock_error.h"

namespace qftp {

bool TClSocket::SendLine(const std::string& line) {
  if (Handle() == -1 || !Connected()) return false;
  // The control connection is a Telnet stream: a 0xFF byte of a name would be read by the server
  // as the start of a Telnet command and dropped with the byte after it, so that a command
  // named another file. It is sent doubled (IAC IAC), which the server reads as one 0xFF.
  for (char c : line) {
    output_ += c;
    if (static_cast<unsigned char>(c) == 0xff) output_ += c;
  }
  output_ += "\r\n";
  Flush();
  return true;
}

void TClSocket::Flush() {
  try {
    while (!output_.empty() && Handle() != -1) {
      int taken = Send(output_.data(), static_cast<int>(output_.size()));
      if (taken <= 0) return;  // the rest goes with the next write event
      output_.erase(0, taken);
    }
  } catch (const ESockError&) {
    output_.clear();  // the peer has gone; the socket is closed already
  }
}

}  // namespace qftp
