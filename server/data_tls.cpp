// TLS on the data connection (PROT P): the security verbs of the data side, and what replaces the
// moving functions of data_transfer.cpp for a protected transfer. A file transfer is handed to a
// worker thread of the server's pool with its socket, a new TLS stream and the open file, and its
// reply comes with the worker's result; a listing runs TLS here, on the loop, through the data
// socket's own stream.
//
// SECURITY: who may be the other end of a protected data connection. As the TLS server, a passive
// connection from another host than the control connection's must resume the control
// connection's TLS session (a third host that took the passive port cannot). A connection on
// which this server is the TLS client (SSCN ON, CPSV), or an active one to another host, goes to
// or comes from another server in a copy between servers, which cannot resume our session: those
// are for users allowed such copies (AllowFXP) only, and are logged with the peer's address.
#include <utility>

#include "net/sock_error.h"
#include "server/data_address.h"
#include "server/data_connection.h"
#include "server/ftp_server.h"
#include "server/replies.h"

namespace qftp {

// --- the security verbs ---

void DataConnection::Pbsz(const std::string& argument, const TlsSessionTag* control) {
  controlTag_ = control;
  session_.Reply(protection_.Pbsz(argument, control != nullptr));
}

void DataConnection::Prot(const std::string& argument, const TlsSessionTag* control) {
  controlTag_ = control;
  session_.Reply(protection_.Prot(argument, control != nullptr));
}

void DataConnection::Sscn(const std::string& argument, bool mayCopy) {
  session_.Reply(protection_.Sscn(argument, mayCopy));
}

void DataConnection::Cpsv(bool mayCopy) {
  const std::string_view refusal = protection_.CpsvRefusal(mayCopy);
  if (!refusal.empty()) {
    session_.Reply(refusal);
    return;
  }
  Pasv(true);
}

void DataConnection::ProtectFromStart(const TlsSessionTag* control) {
  controlTag_ = control;
  protection_.SetImplicit();
}

// --- the connection of a protected transfer ---

bool DataConnection::TlsDataReady(TStreamSocket& socket) {
  if (state_.Running() != Transfer::kList) {
    HandOverTransfer(socket);
    return false;
  }
  if (!socket.TlsActive()) {
    StartTlsListing(socket);
    return false;
  }
  if (socket.TlsHandshaking()) return false;
  if (!TlsPeerAccepted(socket)) {
    EndTransfer(reply::kTlsDataRefused, false);
    return false;
  }
  return true;
}

std::string DataConnection::DataPeer(TSocketBase& socket) {
  try {
    return DataPeerHost(socket.PeerAddress()).value_or("");
  } catch (const ESockError&) {
    return "";  // gone already: its close ends the transfer
  }
}

// A connection that goes to or comes from another server in a copy between servers: this server
// is its TLS client, or it connected to another host than the client's.
bool DataConnection::ServerToServer(const std::string& peer) const {
  return protection_.ClientRole() || (peer != controlPeer_ && !state_.Passive());
}

// Whether the connection with `peer` must have resumed the control connection's session.
bool DataConnection::MustResume(const std::string& peer) const {
  return peer != controlPeer_ && !ServerToServer(peer);
}

void DataConnection::StartTlsListing(TStreamSocket& socket) {
  const ServerTls& tls = server_.Tls();
  if (!tls.Available()) {
    EndTransfer(reply::kTlsDataFailed, false);
    return;
  }
  const std::string peer = DataPeer(socket);
  if (ServerToServer(peer)) session_.DataLog("TLS data connection with another server ", peer);
  try {
    if (protection_.ClientRole()) {
      socket.StartTls(tls.ClientContext().NewStream(socket.Handle(), ""));
    } else {
      socket.StartTls(tls.ServerContext().NewStream(socket.Handle()));
    }
  } catch (const ESockError&) {
    EndTransfer(reply::kDataClosed, false);
  }
}

bool DataConnection::TlsPeerAccepted(TStreamSocket& socket) {
  const std::string peer = DataPeer(socket);
  if (!MustResume(peer)) return true;
  if (controlTag_ && socket.Tls()->ResumedSession(*controlTag_)) return true;
  session_.DataLog("TLS data connection refused from ", peer);
  return false;
}

void DataConnection::HandOverTransfer(TStreamSocket& socket) {
  ServerTls& tls = server_.Tls();
  if (!tls.Available()) {
    EndTransfer(reply::kTlsDataFailed, true);
    return;
  }
  const std::string peer = DataPeer(socket);
  const bool clientRole = protection_.ClientRole();
  const bool mustResume = MustResume(peer);
  if (ServerToServer(peer)) session_.DataLog("TLS data connection with another server ", peer);
  TStreamSocket::Released released = socket.ReleaseHandle();
  TlsTransferJob job;
  job.direction = state_.Running() == Transfer::kRetr ? TlsTransferJob::Direction::kSend
                                                      : TlsTransferJob::Direction::kReceive;
  job.socket = released.fd;
  job.tls = clientRole ? tls.ClientContext().NewStream(released.fd, "")
                       : tls.ServerContext().NewStream(released.fd);
  job.file = file_.Release();
  job.offset = fileOffset_;
  // Without the control connection's tag no session can match: the connection is refused.
  if (mustResume) job.requiredSession = controlTag_ ? *controlTag_ : TlsSessionTag{};
  tlsPeer_ = peer;
  tlsTransfer_ = tls.Pool().Start(
      std::move(job), {[this](int64_t bytes) {
                         tlsBytes_ = bytes;
                         session_.DataActivity();
                       },
                       [this](const TlsTransferResult& result) { TlsTransferDone(result); }});
}

// --- the worker's result ---

std::string_view DataConnection::TlsTransferReply(const TlsTransferResult& result, bool retrieve,
                                                  bool shrunk) {
  switch (result.status) {
    case TlsTransferStatus::kDone:
      if (!retrieve) return reply::kStoreDone;
      // Short of the size the file had when opened, the client would hold a damaged copy.
      return shrunk ? reply::kFileShrunk : reply::kRetrieveDone;
    case TlsTransferStatus::kCutShort:
      // An upload whose TCP connection ended without close_notify: most clients end so, and
      // what arrived is in the file, as it would be in clear.
      return retrieve ? reply::kDataClosed : reply::kStoreDone;
    case TlsTransferStatus::kRefused:
      return reply::kTlsDataRefused;
    case TlsTransferStatus::kAborted:
      return reply::kTransferAborted;
    case TlsTransferStatus::kFailed:
      break;
  }
  if (!result.handshakeDone) return reply::kTlsDataFailed;
  if (result.fileError != 0) {
    return retrieve ? reply::kReadError : WriteFailureReply(result.fileError);
  }
  return reply::kDataClosed;
}

void DataConnection::TlsTransferDone(const TlsTransferResult& result) {
  tlsTransfer_ = 0;
  if (std::exchange(tlsAborting_, false)) {
    // ABOR's replies, now that the worker has let go of the file.
    EndAborted();
    return;
  }
  session_.DataActivity();
  const bool retrieve = state_.Running() == Transfer::kRetr;
  if (result.status == TlsTransferStatus::kRefused) {
    session_.DataLog("TLS data connection refused from ", tlsPeer_);
  }
  const bool shrunk = fileOffset_ + result.bytes < file_.SizeAtOpen();
  EndTransfer(TlsTransferReply(result, retrieve, shrunk), !retrieve);
}

void DataConnection::ForgetTlsTransfer() {
  if (tlsTransfer_ != 0) server_.Tls().Pool().Forget(tlsTransfer_);
  tlsTransfer_ = 0;
  tlsAborting_ = false;
}

}  // namespace qftp
