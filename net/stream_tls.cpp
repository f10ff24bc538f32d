// TLS on a stream socket: the handshake driven by the socket's readiness, Send and Recv through
// the stream's records, close_notify at the end, and the hand-over of a connection to a worker.
// The same code serves both roles; the stream given to StartTls decides which.
#include <cerrno>

#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "net/socket_base.h"
#include "net/tls_stream.h"

namespace qftp {

TStreamSocket::TStreamSocket(TSockCtrl& owner) : TSocketBase(owner) {}

TStreamSocket::~TStreamSocket() {
  ClosePipe();
  EndTls();
}

void TStreamSocket::StartTls(std::unique_ptr<TlsStream> stream) {
  if (handle_ == -1 || !connected_) throw ESockError(ErrorText(sockmsg::kNotOpen));
  if (TlsActive()) throw ESockError(SockErrorMessage(sockerr::kIsConn, sockmsg::kConnecting));
  tls_ = std::move(stream);
  handshaking_ = true;
  tlsFailure_.clear();
  // The first step runs from the loop, never inside the caller's handler: a failure is reported
  // as an event, and the handler that started TLS has returned by then. The socket is writable.
  handshakeWait_ = EventLoop::kWritable;
  handshakeTimer_ = owner_.Loop().AddTimer(kTlsHandshakeLimit, [this] {
    handshakeTimer_ = 0;
    HandshakeFailed(sockerr::kTimedOut, "the TLS handshake took too long");
  });
  UpdateInterest();
}

uint32_t TStreamSocket::Interest() const {
  if (handshaking_) return handshakeWait_;
  uint32_t interest = TSocketBase::Interest();
  if (readAfterWrite_) interest |= EventLoop::kWritable;
  return interest;
}

void TStreamSocket::HandleReady(uint32_t ready) {
  if (handshaking_) {
    ContinueHandshake();
    return;
  }
  if (readAfterWrite_ && (ready & (EventLoop::kWritable | EventLoop::kError))) {
    readAfterWrite_ = false;
    PostEvent(FD_READ);
  }
  TSocketBase::HandleReady(ready);
}

void TStreamSocket::ContinueHandshake() {
  if (!tls_) {
    HandshakeFailed(sockerr::kNoBufs, "no memory for TLS");
    return;
  }
  const TlsResult r = tls_->Handshake();
  if (const uint32_t wait = TlsInterest(r.status)) {
    handshakeWait_ = wait;
    UpdateInterest();
    return;
  }
  if (r.status != TlsStatus::kOk) {
    const std::string& why = tls_->ErrorText();
    HandshakeFailed(sockerr::kConnAborted,
                    "TLS handshake failed: " + (why.empty() ? "the peer closed" : why));
    return;
  }
  handshaking_ = false;
  owner_.Loop().CancelTimer(handshakeTimer_);
  handshakeTimer_ = 0;
  // The connection is usable again: FD_WRITE once, FD_READ when data waits, in the socket or
  // already inside OpenSSL (which the socket no longer shows).
  readiness_.SendFellShort();
  readiness_.ReceiveDone();
  if (tls_->HasBufferedInput()) PostEvent(FD_READ);
  UpdateInterest();
}

void TStreamSocket::HandshakeFailed(int error, const std::string& why) {
  handshaking_ = false;
  if (handshakeTimer_) owner_.Loop().CancelTimer(handshakeTimer_);
  handshakeTimer_ = 0;
  tlsFailure_ = why;
  // Nothing more is raised for the socket; its owner hears of the failure as a close.
  readiness_.Stop();
  UpdateInterest();
  EventLoop& loop = owner_.Loop();
  const int fd = handle_;
  const uint64_t generation = loop.WatchGeneration(fd);
  SocketLayer& layer = SocketLayer::Instance();
  const bool deliveredNow = layer.WaitDepth() == 0 && layer.QueuedCount() == 0;
  layer.Deliver({this, FD_CLOSE, error});
  // A handler that closed (or freed) the socket has changed its watch. One held back behind a
  // look-up closes it when it comes.
  if (deliveredNow && loop.WatchGeneration(fd) == generation) Close();
}

int TStreamSocket::TlsRecv(void* buffer, int count) {
  if (handshaking_) {
    lastError_ = sockerr::kWouldBlock;
    return 0;
  }
  const TlsResult r = tls_->Read(buffer, count);
  switch (r.status) {
    case TlsStatus::kWantWrite:
      // FD_READ comes again once the socket can take what OpenSSL must send first.
      readAfterWrite_ = true;
      UpdateInterest();
      lastError_ = sockerr::kWouldBlock;
      return 0;
    case TlsStatus::kError:
      TlsBroken(sockmsg::kReceiving);
    default:
      break;
  }
  readiness_.ReceiveDone();
  UpdateInterest();
  if (r.status == TlsStatus::kWantRead) {
    lastError_ = sockerr::kWouldBlock;
    return 0;
  }
  lastError_ = 0;
  if (r.status != TlsStatus::kOk) return 0;  // kClosed, kTruncated: the peer has closed
  if (tls_->HasBufferedInput()) PostEvent(FD_READ);
  return static_cast<int>(r.bytes);
}

int TStreamSocket::TlsSend(const void* buffer, int count) {
  TlsResult r{TlsStatus::kWantWrite};
  if (!handshaking_) r = tls_->Write(buffer, count);
  if (r.status == TlsStatus::kOk || r.status == TlsStatus::kWantWrite ||
      r.status == TlsStatus::kWantRead) {
    // Not taken now: the same bytes are offered again at the next FD_WRITE (a handshake that
    // finishes raises it too).
    const int taken = r.status == TlsStatus::kOk ? static_cast<int>(r.bytes) : 0;
    lastError_ = taken == 0 ? sockerr::kWouldBlock : 0;
    if (taken < count) {
      readiness_.SendFellShort();
      UpdateInterest();
    }
    return taken;
  }
  TlsBroken(sockmsg::kSending);
}

// A TLS failure after the handshake (a forged record, the peer gone): the socket is closed and the
// failure raised, as a failed send or receive does.
void TStreamSocket::TlsBroken(int messageId) {
  tlsFailure_ = tls_->ErrorText().empty() ? "TLS failure" : tls_->ErrorText();
  const int error =
      IsPeerGone(SockErrorFromErrno(errno)) ? sockerr::kConnReset : sockerr::kConnAborted;
  lastError_ = error;
  Close();
  RaiseSockError(error, messageId);
}

bool TStreamSocket::FinishTls() {
  if (!tls_ || handshaking_ || handle_ == -1) return true;
  if (tls_->Shutdown().status != TlsStatus::kWantWrite) return true;
  readiness_.SendFellShort();
  UpdateInterest();
  return false;
}

// Sends close_notify once, as far as the socket takes it now (nobody waits for it), and lets go
// of the stream and its timer.
void TStreamSocket::EndTls() {
  if (handshakeTimer_) owner_.Loop().CancelTimer(handshakeTimer_);
  handshakeTimer_ = 0;
  if (tls_ && !handshaking_ && handle_ != -1) tls_->Shutdown();
  tls_.reset();
  handshaking_ = false;
  readAfterWrite_ = false;
}

TStreamSocket::Released TStreamSocket::ReleaseHandle() {
  Released out;
  ClosePipe();
  if (handshakeTimer_) owner_.Loop().CancelTimer(handshakeTimer_);
  handshakeTimer_ = 0;
  handshaking_ = false;
  readAfterWrite_ = false;
  out.tls = std::move(tls_);
  if (handle_ == -1) return out;
  out.fd = DetachHandle();
  connected_ = false;
  owner_.StopTimeOut();
  owner_.DoInfo(this, siClosed);
  bytesSent_ = 0;
  closePosted_ = true;
  SocketLayer::Instance().PostSocketClosed(owner_, this);
  return out;
}

}  // namespace qftp
