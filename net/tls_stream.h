// One TLS connection over a connected, non-blocking socket, driven by the socket's readiness.
// A stream never waits: each call does what it can and says what it needs next.
//
// How a socket object that owns a stream uses it:
//   - Handshake() on each readiness report until kOk; kWantRead / kWantWrite say which readiness
//     to wait for (TlsInterest gives the loop's bits). The owner bounds the whole handshake with
//     a timer of kTlsHandshakeLimit and closes the connection when it fires first.
//   - Read() in place of recv: kOk with the bytes, kWantRead for "would block" (wait until
//     readable), kClosed for the peer's orderly close (close_notify), kTruncated when the TCP
//     connection ended without one. A kWantWrite from Read (the peer asked for a key update while
//     the socket was full) means: wait until writable, then read again.
//   - After a Read that returned bytes, HasBufferedInput() tells whether OpenSSL holds more
//     input already taken off the socket. The socket will not report it, so the owner raises its
//     own read event (PostEvent(FD_READ)). After kWantRead nothing is buffered that could be
//     read: wait for the socket.
//   - Write() in place of send: kOk with the bytes taken (a record of up to 16 KiB, or two when
//     a record that had to wait goes out with the next), kWantWrite when nothing was taken now;
//     then wait until writable and call Write again with the same bytes (at least as many),
//     before writing anything else.
//   - Shutdown() sends close_notify; kWantWrite means call it again once writable. It is not
//     sent after an error, nor by a stream whose handshake never finished.
// The stream never closes the socket: its owner does, after the stream is gone or done.
// OpenSSL writes to the socket with write(), so a peer that has gone raises SIGPIPE: the program
// ignores that signal (main does), and the worker threads block it.
#pragma once

#include <openssl/types.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/tls_certificate.h"

// As OpenSSL's ssl.h declares it; the header itself stays out of every includer.
typedef struct ssl_session_st SSL_SESSION;

namespace qftp {

// How long a handshake may take before its owner gives up on the connection.
inline constexpr std::chrono::seconds kTlsHandshakeLimit{10};

// Marks the sessions negotiated on one control connection, so that a data connection can be
// recognised as resuming one of them (TLS 1.2 session ids and tickets, TLS 1.3 tickets alike).
struct TlsSessionTag {
  std::array<unsigned char, 16> bytes{};
  static TlsSessionTag Random();
  bool operator==(const TlsSessionTag&) const = default;
};

// A client's session that a later connection may resume; holds its own reference.
class TlsSession {
 public:
  TlsSession() = default;
  explicit TlsSession(SSL_SESSION* owned) : session_(owned) {}
  ~TlsSession();
  TlsSession(TlsSession&& other) noexcept;
  TlsSession& operator=(TlsSession&& other) noexcept;
  // False while there is nothing to resume (TLS 1.3: no ticket has arrived yet).
  bool Resumable() const;
  SSL_SESSION* Native() const { return session_; }

 private:
  SSL_SESSION* session_ = nullptr;
};

enum class TlsStatus {
  kOk,         // done; `bytes` read or written
  kWantRead,   // call again once the socket is readable
  kWantWrite,  // call again once the socket is writable
  kClosed,     // the peer ended the stream in order (close_notify)
  kTruncated,  // the connection ended without close_notify: what came may be cut short
  kError,      // failed for good; ErrorText() says why
};

struct TlsResult {
  TlsStatus status = TlsStatus::kError;
  long bytes = 0;
};

// The EventLoop interest (kReadable / kWritable) that a kWantRead / kWantWrite asks for; 0 for
// the other results.
uint32_t TlsInterest(TlsStatus status);

// What a client learns of the server's certificate after the handshake.
struct TlsPeerVerdict {
  bool hasCertificate = false;
  // It leads to a trusted authority (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR
  // count) and names the host or address that was connected to.
  bool trusted = false;
  std::string problem;  // why it is not trusted, in OpenSSL's words ("self-signed certificate")
  CertificateFacts facts;
};

class TlsStream {
 public:
  TlsStream(SSL* owned, int fd);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  TlsResult Handshake();
  TlsResult Read(void* buffer, long count);
  TlsResult Write(const void* buffer, long count);
  TlsResult Shutdown();

  bool HandshakeDone() const;
  bool HasBufferedInput() const;
  // The text of the last kError or kTruncated.
  const std::string& ErrorText() const { return error_; }
  int Fd() const { return fd_; }

  // Server: the handshake resumed a session first negotiated on the connection tagged `tag`.
  bool ResumedSession(const TlsSessionTag& tag) const;
  bool Resumed() const;
  // Client: the current session, for data connections to resume. Under TLS 1.3 it becomes
  // resumable only once the server's ticket has been read, i.e. after the first reply that
  // follows the handshake.
  TlsSession Session() const;
  // Client: the server's certificate and whether it is trusted for the host connected to.
  TlsPeerVerdict PeerVerdict() const;
  // "TLSv1.3", "TLS_AES_128_GCM_SHA256": for logs.
  std::string Protocol() const;
  std::string Cipher() const;

  // Bulk transfers (the worker pool): reads ahead in large pieces, keeps its buffers, and (unless
  // the kernel encrypts) gathers the records it sends into writes of up to 64 KiB instead of
  // one system call per 16 KiB record. Call it before any other operation of the stream's new
  // owner. The rules above still hold: Write may take bytes while their records still wait to
  // go out, and then asks for writability on a later call; Shutdown is kOk only once everything
  // is out.
  void PrepareForBulk();
  // The kernel encrypts what this stream sends (kTLS), so SendFile can be used.
  bool KernelSend() const;
  // With KernelSend(): sends up to `count` bytes of the file from `offset` (sendfile); kOk with
  // the bytes taken, kWantWrite when the socket is full.
  TlsResult SendFile(int file, off_t offset, size_t count);

  // For the TLS sources and tests.
  SSL* Native() const { return ssl_; }

 private:
  TlsResult Result(int rc);
  // Bulk output: sends the records gathered so far; kOk when none is left, kWantWrite when the
  // socket is full, kError when the connection failed.
  TlsStatus Flush();
  TlsResult BulkWrite(const void* buffer, long count);

  SSL* ssl_;
  int fd_;
  BIO* output_ = nullptr;  // bulk: our end of the BIO pair that gathers the records to send
  bool failed_ = false;    // a fatal error: no close_notify may follow
  std::string error_;
};

}  // namespace qftp
