// The client's data channel: the one listener ServerSocket2 (one connection at a time) on which a
// pane's server delivers a listing or a viewed file, or in passive mode the one connection
// ClientData that the client makes to the server. The bytes go, as they arrive, to the sink of
// the transfer (the listing decoder, or the head of the viewed file), and what the sink takes is
// written to the temporary file, byte for byte.
//
// Idle -> prepared (file created empty, listening) -> receiving (connection accepted) -> the
// server closes, or the sink is full: the rest is drained (or refused), the file closed and
// OnComplete called; the owner then shows the entries or the view and stops the listener. Stop()
// returns to idle from any state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/client_view.h"
#include "client/data_sink.h"
#include "net/data_port.h"
#include "net/server_socket.h"
#include "net/sock_ctrl.h"
#include "net/tls_context.h"
#include "platform/temp_file.h"

namespace qftp {

// A data connection on TLS: our side is the TLS client in both modes and resumes the control
// connection's session; the server must show the control connection's certificate.
struct DataProtection {
  const TlsClientContext* context = nullptr;
  TlsSession session;
  std::string fingerprint;  // SHA-256, hex (FingerprintHex)
};

class DataChannel {
 public:
  // `tempDir` is the program's private temporary directory, without a trailing "/".
  DataChannel(EventLoop& loop, std::string tempDir, DataPortCounter& ports, ClientView& view);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  // Creates `fileName` empty in the temporary directory and listens on 0.0.0.0:`port` (on "::"
  // with `ipv6`); a port in use is skipped for the next one of the counter. Only a connection from
  // `peer` (the address of the pane's server) is taken, and its bytes go to `sink`, which must
  // stay until Stop() or OnComplete. Returns the port listened on, or 0 after showing why it
  // failed (then neither file nor listener stays open).
  // With `protection` the connection carries TLS (the handshake is bounded by
  // kTlsHandshakeLimit; a failure is told through OnConnectFailed).
  int Prepare(const std::string& fileName, int port, const std::string& peer, DataSink& sink,
              bool ipv6 = false, std::optional<DataProtection> protection = std::nullopt);
  // Passive mode: creates `fileName` as Prepare does and connects to `address` (the pane's
  // server as its control connection reaches it) at `port`, giving up after `timeOut` seconds
  // (OnConnectFailed). False when it failed at once: after showing why the file could not be
  // made (`error` empty), or with the socket error in `error`.
  bool Connect(const std::string& fileName, const std::string& address, int port, DataSink& sink,
               int timeOut, std::string& error,
               std::optional<DataProtection> protection = std::nullopt);
  // Closes the file and the listener with its connection.
  void Stop();
  // The server has begun the transfer (its 1xx): a protected connection it made may now start
  // its handshake.
  void TransferStarted();

  std::string TempPath(const std::string& fileName) const { return tempDir_ + "/" + fileName; }
  bool DataActive() const { return dataActive_; }
  bool Listening() const { return ServerSocket2.Listening(); }
  bool FileOpen() const { return file_.IsOpen(); }

  // The transfer has ended and the file is closed: the server sent everything and closed
  // (`cut` false), or the sink was full and the connection has been closed (`cut` true).
  std::function<void(bool cut)> OnComplete;
  // The data connection is up: accepted, or made in passive mode.
  std::function<void()> OnConnected;
  // The passive connection could not be made: the socket error, or the time-out.
  std::function<void(const std::string& why)> OnConnectFailed;

  TServerSocket ServerSocket2;
  TClientSocket ClientData;

 private:
  void ServerSocket2Accept(TSockCtrl& sender, TSocketBase& socket);
  void ServerSocket2Read(TSockCtrl& sender, TSocketBase& socket);
  void ServerSocket2Disconnect(TSockCtrl& sender, TSocketBase& socket);
  enum class Received { kMore, kEnd, kCut, kFailed };
  // Moves what waits on the connection through the sink into the file: kEnd at the end of the
  // stream (or a reset), kCut when the sink is full, kFailed when the file could not be written.
  // `all`: until nothing is left (the peer has closed); otherwise a bounded number of reads.
  Received Receive(TSocketBase& socket, bool all);
  void Finish(bool cut);
  void ShowFileError(const char* what);
  bool CreateFile(const std::string& fileName, DataSink& sink);
  void ClientDataConnect(TSocketBase& socket);
  // The one place where a data connection, accepted or made, begins to carry the transfer.
  void Connected(TSocketBase& socket);
  // A protected connection: false while its handshake runs, and after a failure (the
  // connection is then stopped and OnConnectFailed told).
  bool TlsReady(TSocketBase& socket);
  void TlsFailed(const std::string& why);
  void StartTls(TStreamSocket& stream);
  void HoldTls(TStreamSocket& stream);
  void ReleaseHeld();

  std::string tempDir_;
  DataPortCounter& ports_;
  ClientView& view_;
  std::string filePath_;
  std::string peer_;
  TempFile file_;
  DataSink* sink_ = nullptr;
  bool dataActive_ = false;
  std::optional<DataProtection> protection_;
  bool tlsPending_ = false;  // the handshake has not been checked yet
  bool transferStarted_ = false;
  // An accepted protected connection waiting for the transfer's start, and the bound of that wait.
  TStreamSocket* held_ = nullptr;
  EventLoop::TimerId holdTimer_ = 0;
  static constexpr std::chrono::seconds kTlsHoldLimit{1};
};

}  // namespace qftp
