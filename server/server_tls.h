// The server's TLS, made at start: its certificate (CertFile and KeyFile, or the self-signed pair
// it makes for itself in the configuration directory on its first start), the contexts of both
// roles (the server's own, and the client's for data connections where this server is the TLS
// client: SSCN ON and CPSV), and the worker threads that carry TLS data transfers.
//
// When TLS cannot be offered (a certificate that cannot be read or has expired, or TLS=Off at
// start) the server serves without it: Problem() says why, naming the file, for the console and
// the window; Reason() says it in a few words for the clients it refuses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/tls_certificate.h"
#include "net/tls_context.h"
#include "net/tls_transfer_pool.h"
#include "platform/event_loop.h"
#include "server/server_config.h"

namespace qftp {

class ServerTls {
 public:
  ServerTls(EventLoop& loop, const ServerConfig& config) : loop_(loop), config_(config) {}

  void Start(const std::string& configDir);
  bool Available() const { return server_ != nullptr; }
  // Available, and not turned off since the start (TLS=Off is read at each use).
  bool Offered() const;
  const std::string& Problem() const { return problem_; }
  const std::string& Reason() const { return reason_; }
  // AUTH with `mechanism` on a control connection that is `secured` or not: the refusal, or
  // empty when the handshake may start.
  std::string AuthRefusal(std::string_view mechanism, bool secured) const;
  // USER or PASS of `user` before the control connection is secured: the refusal under
  // TLS=Require, or empty.
  std::string LoginRefusal(std::string_view user, bool secured) const;
  // The certificate in use, for the console: "TLS certificate SHA-256 fingerprint: AB:CD:...";
  // "" without TLS.
  std::string FingerprintLine() const;

  // Only while Available().
  const TlsServerContext& ServerContext() const { return *server_; }
  const TlsClientContext& ClientContext() const { return *client_; }
  // The workers start with the first TLS transfer; they end with this object.
  TlsTransferPool& Pool();

 private:
  EventLoop& loop_;
  const ServerConfig& config_;
  std::unique_ptr<TlsServerContext> server_;
  std::unique_ptr<TlsClientContext> client_;
  std::unique_ptr<TlsTransferPool> pool_;
  CertificateFacts facts_;
  std::string problem_;
  std::string reason_ = "TLS has not started";
};

}  // namespace qftp
