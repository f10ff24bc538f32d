/*
 * Wraps one OpenSSL connection on a non-blocking socket and turns each OpenSSL outcome into a
 * TlsStatus through Result, which also sets failed_ and error_ so that later calls return kError
 * at once. After PrepareForBulk, where kTLS is absent, records go into a memory BIO pair whose far
 * end output_ is drained to the socket by Flush. Handshake, Read, Write and Shutdown therefore
 * flush waiting records before they go on. TlsSession holds one SSL_SESSION reference for
 * resumption, and ResumedSession compares a TlsSessionTag with the ticket app data of a resumed
 * session.
 */
#include "net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "net/kernel_tls.h"
#include "platform/event_loop.h"

namespace qftp {
namespace {

// Bulk reads take the socket's input in pieces this large (a record is at most ~16.7 KiB), and
// bulk writes gather records up to this much before they are sent.
constexpr size_t kBulkBuffer = 64 * 1024;

// Prefers the short reason text; when OpenSSL has none for the code, the full formatted error text
// is used, cut to fit the 256-byte buffer.
std::string ReasonText(unsigned long code) {
  const char* reason = ERR_reason_error_string(code);
  if (reason) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TlsSessionTag TlsSessionTag::Random() {
  TlsSessionTag tag;
  if (RAND_bytes(tag.bytes.data(), static_cast<int>(tag.bytes.size())) != 1) {
    // Without randomness no TLS works at all; a tag of zeros still tells sessions apart from
    // none, and the handshake that follows fails on its own.
    ERR_clear_error();
  }
  return tag;
}

// --- TlsSession ---

TlsSession::~TlsSession() {
  // A moved-from object holds null, which OpenSSL's free accepts.
  SSL_SESSION_free(session_);
}

TlsSession::TlsSession(TlsSession&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)) {}

// The self check keeps the session from being freed before it would be taken over.
TlsSession& TlsSession::operator=(TlsSession&& other) noexcept {
  if (this != &other) {
    SSL_SESSION_free(session_);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

bool TlsSession::Resumable() const {
  return session_ && SSL_SESSION_is_resumable(session_) == 1;
}

// Every other status, such as kOk, kClosed or kError, asks the event loop for nothing.
uint32_t TlsInterest(TlsStatus status) {
  if (status == TlsStatus::kWantRead) return EventLoop::kReadable;
  if (status == TlsStatus::kWantWrite) return EventLoop::kWritable;
  return 0;
}

// --- TlsStream ---

TlsStream::TlsStream(SSL* owned, int fd) : ssl_(owned), fd_(fd) {}

TlsStream::~TlsStream() {
  SSL_free(ssl_);
  BIO_free(output_);
}

TlsResult TlsStream::Result(int rc) {
  // Read before anything else can change it; callers zero errno before the OpenSSL call, so zero
  // here means the socket reported nothing.
  const int savedErrno = errno;
  switch (SSL_get_error(ssl_, rc)) {
    case SSL_ERROR_WANT_READ:
      return {TlsStatus::kWantRead};
    case SSL_ERROR_WANT_WRITE:
      return {TlsStatus::kWantWrite};
    case SSL_ERROR_ZERO_RETURN:
      return {TlsStatus::kClosed};
    case SSL_ERROR_SYSCALL:
      failed_ = true;
      // SSL_ERROR_SYSCALL with neither a queued OpenSSL error nor errno means the peer just
      // closed, reported as kTruncated so it stays apart from real errors.
      if (ERR_peek_error() == 0 && savedErrno == 0) {
        error_ = "the connection ended without close_notify";
        return {TlsStatus::kTruncated};
      }
      error_ = ERR_peek_error() ? ReasonText(ERR_peek_error()) : strerror(savedErrno);
      ERR_clear_error();
      return {TlsStatus::kError};
    default: {
      failed_ = true;
      // The newest queued error decides. OpenSSL 3 reports an unexpected EOF this way rather than
      // as SSL_ERROR_SYSCALL, so both paths lead to kTruncated.
      const unsigned long code = ERR_peek_last_error();
      ERR_clear_error();
      if (ERR_GET_LIB(code) == ERR_LIB_SSL &&
          ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        error_ = "the connection ended without close_notify";
        return {TlsStatus::kTruncated};
      }
      error_ = code ? ReasonText(code) : "TLS failure";
      return {TlsStatus::kError};
    }
  }
}

TlsResult TlsStream::Handshake() {
  if (failed_) return {TlsStatus::kError};
  ERR_clear_error();
  errno = 0;
  int rc = SSL_do_handshake(ssl_);
  TlsResult result = rc == 1 ? TlsResult{TlsStatus::kOk} : Result(rc);
  // A flush error wins. A blocked flush replaces a want result, so the caller waits for
  // writability first. When the handshake has completed, kOk stands and the rest goes out with the
  // next flush.
  if (output_ && result.status != TlsStatus::kError) {
    // What the handshake wrote must reach the peer before waiting for its answer makes sense.
    TlsStatus flushed = Flush();
    if (flushed == TlsStatus::kError) return {flushed};
    if (flushed == TlsStatus::kWantWrite && result.status != TlsStatus::kOk) return {flushed};
  }
  return result;
}

TlsResult TlsStream::Read(void* buffer, long count) {
  if (failed_) return {TlsStatus::kError};
  // Bulk: records of ours that still wait (a key update's answer, tickets) go first.
  if (output_) {
    // Both kWantWrite and kError from the flush are returned instead of reading.
    if (TlsStatus flushed = Flush(); flushed != TlsStatus::kOk) return {flushed};
  }
  ERR_clear_error();
  errno = 0;
  size_t got = 0;
  int rc = SSL_read_ex(ssl_, buffer, static_cast<size_t>(count), &got);
  if (rc == 1) return {TlsStatus::kOk, static_cast<long>(got)};
  return Result(rc);
}

TlsResult TlsStream::Write(const void* buffer, long count) {
  if (failed_) return {TlsStatus::kError};
  // Zero or negative counts never reach OpenSSL.
  if (count <= 0) return {TlsStatus::kOk, 0};
  if (output_) return BulkWrite(buffer, count);
  ERR_clear_error();
  errno = 0;
  size_t taken = 0;
  int rc = SSL_write_ex(ssl_, buffer, static_cast<size_t>(count), &taken);
  if (rc == 1) return {TlsStatus::kOk, static_cast<long>(taken)};
  return Result(rc);
}

TlsResult TlsStream::Shutdown() {
  // Before a completed handshake or after a failure there is no close_notify to send, so this
  // counts as done.
  if (failed_ || !HandshakeDone()) return {TlsStatus::kOk};
  if (output_) {
    if (TlsStatus flushed = Flush(); flushed != TlsStatus::kOk) return {flushed};
    // A repeated call after close_notify is queued and flushed has nothing left to do.
    if (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) return {TlsStatus::kOk};
  }
  ERR_clear_error();
  errno = 0;
  int rc = SSL_shutdown(ssl_);
  // In bulk mode close_notify sits in the pair, and the flush decides the outcome.
  if (output_ && rc >= 0) return {Flush()};
  if (rc >= 0) return {TlsStatus::kOk};
  TlsResult result = Result(rc);
  // Our close_notify is out and OpenSSL waits for the peer's, which nobody needs to wait for.
  if (result.status == TlsStatus::kWantRead) return {TlsStatus::kOk};
  return result;
}

bool TlsStream::HandshakeDone() const {
  return SSL_is_init_finished(ssl_) == 1;
}

bool TlsStream::HasBufferedInput() const {
  return SSL_has_pending(ssl_) == 1;
}

bool TlsStream::Resumed() const {
  return SSL_session_reused(ssl_) == 1;
}

bool TlsStream::ResumedSession(const TlsSessionTag& tag) const {
  if (!HandshakeDone() || !Resumed()) return false;
  void* data = nullptr;
  size_t length = 0;
  SSL_SESSION* session = SSL_get0_session(ssl_);
  if (!session || SSL_SESSION_get0_ticket_appdata(session, &data, &length) != 1) return false;
  // A session without app data has length 0, so it never matches. CRYPTO_memcmp compares in
  // constant time.
  return length == tag.bytes.size() && CRYPTO_memcmp(data, tag.bytes.data(), length) == 0;
}

TlsSession TlsStream::Session() const {
  // Takes a new reference that the TlsSession owns; with no session yet, the result is empty and
  // not Resumable.
  return TlsSession(SSL_get1_session(ssl_));
}

TlsPeerVerdict TlsStream::PeerVerdict() const {
  TlsPeerVerdict verdict;
  X509* certificate = SSL_get0_peer_certificate(ssl_);
  if (!certificate) {
    verdict.problem = "no certificate";
    return verdict;
  }
  verdict.hasCertificate = true;
  verdict.facts = FactsOf(certificate);
  const long result = SSL_get_verify_result(ssl_);
  // Client contexts do not verify during the handshake, so trust is decided only here, from the
  // stored verify result.
  verdict.trusted = result == X509_V_OK;
  if (!verdict.trusted) verdict.problem = X509_verify_cert_error_string(result);
  return verdict;
}

std::string TlsStream::Protocol() const {
  return SSL_get_version(ssl_);
}

std::string TlsStream::Cipher() const {
  const char* name = SSL_get_cipher_name(ssl_);
  return name ? name : "";
}

void TlsStream::PrepareForBulk() {
  // Keeps buffers between records, and read-ahead lets one read pull in up to 64 KiB of records.
  SSL_clear_mode(ssl_, SSL_MODE_RELEASE_BUFFERS);
  SSL_set_read_ahead(ssl_, 1);
  SSL_set_default_read_buffer_len(ssl_, kBulkBuffer);
  // Where the kernel may encrypt, records must go to the socket itself.
  if (output_ || KernelTlsAvailable()) return;
  BIO* internal = nullptr;
  if (BIO_new_bio_pair(&internal, kBulkBuffer, &output_, kBulkBuffer) != 1) {
    ERR_clear_error();
    return;
  }
  // The SSL object takes ownership of `internal`, while output_ is freed by the destructor. If the
  // pair cannot be made, writes stay unbuffered.
  SSL_set0_wbio(ssl_, internal);
}

TlsStatus TlsStream::Flush() {
  for (;;) {
    char* data = nullptr;
    // Looks at the contiguous bytes that wait, without consuming them. BIO_nread below consumes
    // only what send accepted, so a partial send resumes at the right byte.
    const int pending = BIO_nread0(output_, &data);
    if (pending <= 0) return TlsStatus::kOk;
    ssize_t sent = send(fd_, data, static_cast<size_t>(pending), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TlsStatus::kWantWrite;
    if (sent <= 0) {
      failed_ = true;
      // A send that returns 0 is treated as EPIPE.
      error_ = strerror(sent < 0 ? errno : EPIPE);
      return TlsStatus::kError;
    }
    BIO_nread(output_, &data, static_cast<int>(sent));
  }
}

// Example: for 200 KiB, SSL_write_ex takes data until the 64 KiB pair is full and reports
// WANT_WRITE. The loop then breaks, and Flush sends what the socket accepts. The call returns kOk
// with the amount taken, less than 64 KiB because of record overhead, and the caller offers the
// rest again.
TlsResult TlsStream::BulkWrite(const void* buffer, long count) {
  // Records are made until the pair is full or everything is taken, then sent in one piece.
  // Nothing is taken while earlier records wait, so the memory held stays at the pair's size.
  if (TlsStatus flushed = Flush(); flushed != TlsStatus::kOk) return {flushed};
  const char* bytes = static_cast<const char*>(buffer);
  long taken = 0;
  while (taken < count) {
    ERR_clear_error();
    errno = 0;
    size_t n = 0;
    int rc = SSL_write_ex(ssl_, bytes + taken, static_cast<size_t>(count - taken), &n);
    if (rc != 1) {
      TlsResult r = Result(rc);
      if (r.status != TlsStatus::kWantWrite) return r;
      break;  // the pair is full
    }
    taken += static_cast<long>(n);
  }
  // A blocked flush here is not reported, because the next call flushes before it takes more.
  if (TlsStatus flushed = Flush(); flushed == TlsStatus::kError) return {flushed};
  if (taken == 0) return {TlsStatus::kWantWrite};
  return {TlsStatus::kOk, taken};
}

bool TlsStream::KernelSend() const {
  // True only when the socket BIO sends through kTLS; with a bulk pair the write BIO is the pair,
  // so it is false.
  return BIO_get_ktls_send(SSL_get_wbio(ssl_));
}

TlsResult TlsStream::SendFile(int file, off_t offset, size_t count) {
  if (failed_) return {TlsStatus::kError};
  ERR_clear_error();
  errno = 0;
  // A negative return goes through Result, like any other OpenSSL failure.
  ossl_ssize_t sent = SSL_sendfile(ssl_, file, offset, count, 0);
  if (sent >= 0) return {TlsStatus::kOk, static_cast<long>(sent)};
  return Result(static_cast<int>(sent));
}

}  // namespace qftp
