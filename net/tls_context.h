// The TLS settings of each role, shared by all of its connections, and the streams made from
// them. Both roles speak TLS 1.2 or newer only, without compression and without renegotiation,
// and prefer AES-128-GCM (the fastest of the strong suites where the processor has AES
// instructions). Where the kernel offers kTLS (KernelTlsAvailable), OpenSSL hands record
// encryption to it.
//
// A context may be used from several threads; each stream belongs to one thread at a time and
// keeps the context's settings alive by itself, so a stream may outlive its context object.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "net/tls_certificate.h"
#include "net/tls_stream.h"

namespace qftp {

class TlsServerContext {
 public:
  // Null, with `error`, when OpenSSL will not take the certificate and key.
  static std::unique_ptr<TlsServerContext> Create(const TlsCredentials& credentials,
                                                  std::string& error);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  // The server side of the connected, non-blocking socket `fd` (which the stream does not own).
  // Sessions first negotiated on it carry `tag` (a control connection's), whatever form they are
  // resumed in: a TLS 1.2 session id, a TLS 1.2 ticket or a TLS 1.3 ticket. A data connection
  // then asks its stream ResumedSession(tag). Null when OpenSSL has no memory.
  std::unique_ptr<TlsStream> NewStream(int fd, const TlsSessionTag* tag = nullptr) const;

  SSL_CTX* Native() const { return ctx_; }

 private:
  explicit TlsServerContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

class TlsClientContext {
 public:
  // Trusts the authorities of OpenSSL's default paths (SSL_CERT_FILE and SSL_CERT_DIR when
  // set). Null, with `error`, when OpenSSL cannot make a context at all.
  static std::unique_ptr<TlsClientContext> Create(std::string& error);
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  // The client side of the connected, non-blocking socket `fd`. `host` is what the user asked
  // to connect to: a name is sent as SNI and checked against the certificate, an address is
  // checked against its IP entries; empty checks no name (the server's own data connections in
  // the client role). The handshake never fails for an untrusted certificate: the owner asks
  // PeerVerdict() afterwards and decides. `resume`: a session of the control connection, which
  // data connections resume (strict servers refuse them otherwise).
  std::unique_ptr<TlsStream> NewStream(int fd, const std::string& host,
                                       const TlsSession* resume = nullptr) const;

  SSL_CTX* Native() const { return ctx_; }

 private:
  explicit TlsClientContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

}  // namespace qftp
