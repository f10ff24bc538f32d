#include "client/cl_socket.h"

#include "net/sock_error.h"

namespace qftp {

bool TClSocket::SendLine(const std::string& line) {
  if (Handle() == -1 || !Connected()) return false;
  output_ += line;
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
