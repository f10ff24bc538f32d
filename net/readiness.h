// When each socket notification is raised, and when it is armed again. Every socket object keeps
// one Readiness; the rules below are the only place that decides them.
//
//   FD_READ    raised when data waits and no read notification has been raised since the last
//              Recv. Each Recv re-arms it, so after a Recv that leaves data unread it comes
//              again; a handler that reads nothing is not called again until it reads.
//   FD_WRITE   raised once when the connection becomes usable (connect completed, connection
//              accepted, datagram socket bound) and afterwards only after a send that the socket
//              took only in part, as soon as it can take data again. Never raised over and over
//              while the socket simply stays writable.
//   FD_CONNECT raised exactly once per connect, with 0 or the connect's error.
//   FD_CLOSE   raised once when the peer closes (error 0) or resets the connection, even while
//              unread data waits; that data stays readable. Never after a failed connect.
//   FD_ACCEPT  raised when a connection waits on a listener; armed again only by an accept.
//
// TLS (TStreamSocket::StartTls): while the handshake runs the socket raises nothing; its readiness
// drives the handshake alone. When the handshake is done FD_WRITE is raised once and FD_READ is
// armed; when it fails FD_CLOSE is raised with an error. Afterwards the rules above hold for the
// decrypted stream, with two additions: OpenSSL may hold input that the socket no longer shows,
// so a Recv that leaves some there raises FD_READ itself (posted); and a Recv that needs the
// socket writable first (a key update to answer) raises FD_READ once it is.
//
// The loop is asked only for the readiness that an armed notification needs: a socket with
// nothing armed is out of the epoll set, so a peer that has gone, or a connection waiting at a
// full listener, cannot make the loop spin. A raised notification is disarmed before it is
// delivered, so a nested loop turn (a modal look-up) cannot raise it twice. The loop's interest
// follows after the handlers have run, so a handler that re-arms what it was given (reads after
// FD_READ, sends until short after FD_WRITE) costs no change of the epoll set.
#pragma once

#include <cstdint>

namespace qftp {

// Notification bits, as the socket library numbers them; FD_READ/WRITE/OOB are also the bits of
// the asynchronous options (csoRead, csoWrite, csoOOB).
constexpr uint32_t FD_READ = 1;
constexpr uint32_t FD_WRITE = 2;
constexpr uint32_t FD_OOB = 4;
constexpr uint32_t FD_ACCEPT = 8;
constexpr uint32_t FD_CONNECT = 16;
constexpr uint32_t FD_CLOSE = 32;

// The bytes waiting to be read on the socket `fd`, uncapped; 0 when it cannot tell.
int PendingBytes(int fd);

struct RaisedEvent {
  uint32_t bit;
  int error;  // socket library number, 0 for none
};

class Readiness {
 public:
  // Up to four notifications come of one readiness report.
  static constexpr int kMaxRaised = 4;

  // A listening stream socket: FD_ACCEPT armed.
  void StartListening();
  // A connect was issued: FD_CONNECT pending; `mask` applies once it completes.
  void StartConnecting(uint32_t mask);
  // A connection is usable (accepted, or connected datagram/bound datagram): the notifications
  // of `mask` are armed, FD_WRITE once.
  void StartConnected(uint32_t mask);
  // The socket was closed: nothing more is raised.
  void Stop() { *this = Readiness{}; }

  // The EventLoop interest the armed notifications need.
  uint32_t Interest() const;

  // Turns a readiness report of the loop into the notifications to raise, in order, and
  // disarms each one raised. Queries the socket (FIONREAD, SO_ERROR) where the report alone
  // cannot tell. Returns the number written to `out`.
  int Translate(int fd, uint32_t ready, RaisedEvent out[kMaxRaised]);

  void ReceiveDone() { readArmed_ = (mask_ & FD_READ) != 0 && active_; }
  void SendFellShort() { writeArmed_ = (mask_ & FD_WRITE) != 0 && active_; }
  void AcceptDone() { acceptArmed_ = listening_; }
  bool AcceptArmed() const { return acceptArmed_; }

 private:
  uint32_t mask_ = 0;
  bool active_ = false;     // connected stream or datagram socket
  bool listening_ = false;  // listening stream socket
  bool connectPending_ = false;
  bool readArmed_ = false;
  bool writeArmed_ = false;
  bool closeArmed_ = false;
  bool acceptArmed_ = false;
  bool peerClosed_ = false;  // the peer has closed or reset: the socket reads as ready for ever
};

}  // namespace qftp
