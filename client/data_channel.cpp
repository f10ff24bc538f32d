#include "client/data_channel.h"

#include <cstring>

#include "client/site_file.h"
#include "net/sock_error.h"

namespace qftp {
namespace {

constexpr int kBlock = 4096;
// Reads per read event: enough to keep up with a fast server, few enough to let the loop go on.
constexpr int kReadsPerEvent = 16;
// One full round of the port counter.
constexpr int kPortAttempts = 221;

}  // namespace

DataChannel::DataChannel(EventLoop& loop, std::string tempDir, DataPortCounter& ports,
                         ClientView& view)
    : ServerSocket2(loop),
      ClientData(loop),
      tempDir_(std::move(tempDir)),
      ports_(ports),
      view_(view) {
  ServerSocket2.MaxConnections = 1;
  ServerSocket2.ClientOptions = csoRead;
  ServerSocket2.SetAddress("0.0.0.0");
  ServerSocket2.OnAccept = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Accept(c, s); };
  ServerSocket2.OnRead = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Read(c, s); };
  ServerSocket2.OnDisconnect = [this](TSockCtrl& c, TSocketBase& s) {
    ServerSocket2Disconnect(c, s);
  };
  // The passive connection delivers its bytes the same way.
  ClientData.Options = csoRead;
  ClientData.OnConnect = [this](TSockCtrl&, TSocketBase& s) { ClientDataConnect(s); };
  ClientData.OnRead = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Read(c, s); };
  ClientData.OnDisconnect = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Disconnect(c, s); };
  ClientData.OnTimeOut = [this](TSockCtrl&, TSocketBase&) {
    Stop();
    if (OnConnectFailed) OnConnectFailed("Connection timed out");
  };
}

DataChannel::~DataChannel() {
  ReleaseHeld();
}

int DataChannel::Prepare(const std::string& fileName, int port, const std::string& peer,
                         DataSink& sink, bool ipv6, std::optional<DataProtection> protection) {
  if (!CreateFile(fileName, sink)) return 0;
  peer_ = peer;
  protection_ = std::move(protection);
  std::string lastError;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (attempt > 0) port = ports_.Next();  // the port was in use: take the next one
    try {
      ServerSocket2.SetAddress(ipv6 ? "::" : "0.0.0.0");
      ServerSocket2.SetPort(std::to_string(port));
      ServerSocket2.Listen(SocketClassOf<TStreamSocket>());
      return port;
    } catch (const ESockError& e) {
      lastError = e.what();
    }
  }
  Stop();
  view_.ShowMessage(lastError);
  return 0;
}

bool DataChannel::CreateFile(const std::string& fileName, DataSink& sink) {
  Stop();
  filePath_ = TempPath(fileName);
  if (!file_.Create(filePath_)) {
    ShowFileError("create");
    return false;
  }
  sink_ = &sink;
  return true;
}

void DataChannel::Stop() {
  file_.Close();
  sink_ = nullptr;
  dataActive_ = false;
  tlsPending_ = false;
  transferStarted_ = false;
  ReleaseHeld();
  protection_.reset();
  ServerSocket2.Close();
  // Also a connect still under way.
  if (TSocketBase* socket = ClientData.SocketIfAny(); socket && socket->Handle() != -1) {
    ClientData.StopTimeOut();
    socket->Close();
  }
}

void DataChannel::ShowFileError(const char* what) {
  view_.ShowMessage(std::string("Cannot ") + what + " " + filePath_ + ": " +
                    std::strerror(file_.LastErrno()));
}

void DataChannel::ServerSocket2Accept(TSockCtrl&, TSocketBase& socket) {
  // SECURITY: anyone can connect to the port we announced; only the pane's server may deliver
  // the listing or the viewed file, or a stranger could inject its own.
  if (socket.PeerAddress() != peer_ || !file_.IsOpen()) {
    socket.Close();
    return;
  }
  Connected(socket);
}

void DataChannel::Connected(TSocketBase& socket) {
  dataActive_ = true;
  if (protection_) {
    // Our side is the TLS client in both modes, resuming the control connection's session.
    auto* stream = dynamic_cast<TStreamSocket*>(&socket);
    tlsPending_ = true;
    try {
      if (!stream) throw ESockError("not a stream");
      if (&socket.Owner() == &ServerSocket2 && !transferStarted_) {
        HoldTls(*stream);
      } else {
        StartTls(*stream);
      }
    } catch (const ESockError& e) {
      return TlsFailed(std::string("TLS cannot start: ") + e.what());
    }
  }
  if (OnConnected) OnConnected();
}

void DataChannel::StartTls(TStreamSocket& stream) {
  stream.StartTls(protection_->context->NewStream(stream.Handle(), "", &protection_->session));
}

// Some servers take a ClientHello that comes before they have begun the transfer as a broken
// connection: an accepted connection waits for the server's 1xx, or kTlsHoldLimit at most (a
// server that says nothing until the handshake is done).
void DataChannel::HoldTls(TStreamSocket& stream) {
  held_ = &stream;
  holdTimer_ = ServerSocket2.Loop().AddTimer(kTlsHoldLimit, [this] {
    holdTimer_ = 0;
    TransferStarted();
  });
}

void DataChannel::TransferStarted() {
  transferStarted_ = true;
  if (!held_) return;
  TStreamSocket& stream = *held_;
  ReleaseHeld();
  try {
    StartTls(stream);
  } catch (const ESockError& e) {
    TlsFailed(std::string("TLS cannot start: ") + e.what());
  }
}

void DataChannel::ReleaseHeld() {
  held_ = nullptr;
  if (holdTimer_) ServerSocket2.Loop().CancelTimer(holdTimer_);
  holdTimer_ = 0;
}

bool DataChannel::TlsReady(TSocketBase& socket) {
  if (!tlsPending_) return true;
  auto* stream = dynamic_cast<TStreamSocket*>(&socket);
  if (!stream || !stream->TlsFailure().empty()) {
    TlsFailed(stream ? stream->TlsFailure() : "TLS failure");
    return false;
  }
  if (stream->TlsHandshaking()) return false;
  if (!stream->Tls()) {
    TlsFailed("the TLS handshake did not finish");
    return false;
  }
  // SECURITY: whoever connected must be the server the control connection verified.
  const TlsPeerVerdict verdict = stream->Tls()->PeerVerdict();
  if (FingerprintHex(verdict.facts.fingerprint) != protection_->fingerprint) {
    TlsFailed("the data connection's certificate is not the server's");
    return false;
  }
  tlsPending_ = false;
  return true;
}

void DataChannel::TlsFailed(const std::string& why) {
  Stop();
  if (OnConnectFailed) OnConnectFailed(why);
}

void DataChannel::ServerSocket2Read(TSockCtrl&, TSocketBase& socket) {
  if (!dataActive_ || !TlsReady(socket)) return;
  switch (Receive(socket, false)) {
    case Received::kMore:
      break;
    case Received::kEnd:
      Finish(false);
      break;
    case Received::kCut:
      Finish(true);
      break;
    case Received::kFailed:
      Stop();
      break;
  }
}

void DataChannel::ServerSocket2Disconnect(TSockCtrl&, TSocketBase& socket) {
  if (!dataActive_) return;
  if (tlsPending_) {
    // Closed before the handshake was done: a failed or refused handshake, never an empty
    // transfer.
    auto* stream = dynamic_cast<TStreamSocket*>(&socket);
    if (!stream || stream->TlsHandshaking() || !stream->TlsFailure().empty() || !stream->Tls()) {
      TlsFailed(stream && !stream->TlsFailure().empty()
                    ? stream->TlsFailure()
                    : "the server closed the TLS data connection");
      return;
    }
    if (!TlsReady(socket)) return;
  }
  // The close comes while data may still wait unread: it belongs to the transfer.
  switch (Receive(socket, true)) {
    case Received::kFailed:
      Stop();
      break;
    case Received::kCut:
      Finish(true);
      break;
    default:
      Finish(false);
      break;
  }
}

DataChannel::Received DataChannel::Receive(TSocketBase& socket, bool all) {
  char buffer[kBlock];
  for (int reads = 0; all || reads < kReadsPerEvent; ++reads) {
    int got;
    try {
      got = socket.Recv(buffer, kBlock);
    } catch (const ESockError&) {
      return Received::kEnd;  // reset: what arrived is all there is
    }
    if (got <= 0) return socket.LastError() == 0 ? Received::kEnd : Received::kMore;
    const size_t taken = sink_->Take(std::string_view(buffer, static_cast<size_t>(got)));
    if (!file_.WriteAll(std::string_view(buffer, taken))) {
      ShowFileError("write");
      return Received::kFailed;
    }
    if (taken < static_cast<size_t>(got)) return Received::kCut;
  }
  return Received::kMore;
}

void DataChannel::Finish(bool cut) {
  dataActive_ = false;
  if (!cut) sink_->End();
  sink_ = nullptr;
  if (!file_.Close()) {
    ShowFileError("write");
    Stop();
    return;
  }
  // A cut transfer: the server is told by the close of the data connection.
  if (cut) Stop();
  if (OnComplete) OnComplete(cut);
}

}  // namespace qftp
