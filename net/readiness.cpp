#include "net/readiness.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include "net/sock_error.h"
#include "platform/event_loop.h"

namespace qftp {
namespace {

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return SockErrorFromErrno(errno);
  return SockErrorFromErrno(err);
}

}  // namespace

int PendingBytes(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) < 0) return 0;
  return n;
}

void Readiness::StartListening() {
  *this = Readiness{};
  listening_ = true;
  acceptArmed_ = true;
}

void Readiness::StartConnecting(uint32_t mask) {
  *this = Readiness{};
  mask_ = mask;
  connectPending_ = true;
}

void Readiness::StartConnected(uint32_t mask) {
  *this = Readiness{};
  mask_ = mask;
  active_ = true;
  readArmed_ = (mask & FD_READ) != 0;
  writeArmed_ = (mask & FD_WRITE) != 0;
  closeArmed_ = (mask & FD_CLOSE) != 0;
}

uint32_t Readiness::Interest() const {
  if (connectPending_) return EventLoop::kWritable;
  uint32_t interest = 0;
  if (readArmed_ || acceptArmed_) interest |= EventLoop::kReadable;
  if (writeArmed_) interest |= EventLoop::kWritable;
  if (closeArmed_) interest |= EventLoop::kPeerClosed;
  return interest;
}

int Readiness::Translate(int fd, uint32_t ready, RaisedEvent out[kMaxRaised]) {
  int n = 0;
  const bool failed = (ready & EventLoop::kError) != 0;

  if (connectPending_) {
    if (!(ready & (EventLoop::kWritable | EventLoop::kError))) return 0;
    int error = SocketError(fd);
    connectPending_ = false;
    if (error == 0) {
      StartConnected(mask_);  // FD_WRITE follows on the next report: the socket is writable
    }
    out[n++] = {FD_CONNECT, error};
    return n;
  }

  if (listening_) {
    if (acceptArmed_ && (ready & (EventLoop::kReadable | EventLoop::kError))) {
      acceptArmed_ = false;
      out[n++] = {FD_ACCEPT, 0};
    }
    return n;
  }

  // Once FD_CLOSE has been raised the loop is no longer asked about the close, so the flag keeps
  // it: a Recv that re-arms FD_READ at the end of the stream must not raise it for nothing.
  if (ready & (EventLoop::kPeerClosed | EventLoop::kError)) peerClosed_ = true;
  if (readArmed_ && (ready & (EventLoop::kReadable | EventLoop::kPeerClosed | EventLoop::kError))) {
    // After the peer's close the socket reads as ready for ever; only real data raises FD_READ.
    if (!peerClosed_ || PendingBytes(fd) > 0) {
      out[n++] = {FD_READ, 0};
    }
    readArmed_ = false;
  }
  if (closeArmed_ && peerClosed_) {
    closeArmed_ = false;
    out[n++] = {FD_CLOSE, failed ? SocketError(fd) : 0};
  }
  if (writeArmed_ && (ready & (EventLoop::kWritable | EventLoop::kError))) {
    writeArmed_ = false;
    // A reset connection takes nothing more; its FD_CLOSE says so.
    if (!failed) out[n++] = {FD_WRITE, 0};
  }
  return n;
}

}  // namespace qftp
