#include "net/tls_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>

#include "net/kernel_tls.h"
#include "net/openssl_ptr.h"

namespace qftp {
namespace {

// TLS 1.3 suites and TLS 1.2 ciphers: forward secret and authenticated encryption only, the
// fastest first. The server's order decides.
constexpr const char* kSuites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// Sessions stay resumable for a day: a control connection that has been open for hours must
// still be able to open data connections that resume its session.
constexpr long kSessionSeconds = 24 * 3600;
constexpr long kSessionCacheSize = 4096;

void FreeTag(void*, void* tag, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<TlsSessionTag*>(tag);
}

// Where a stream's TlsSessionTag hangs on its SSL object (freed with it).
int TagIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeTag);
  return index;
}

// Writes the connection's tag into a session that is about to be cached or put into a ticket,
// so that whoever resumes it later shows the tag again. A connection without a tag of its own
// (a data connection) leaves what a resumed session already carries.
void StampSession(SSL* ssl, SSL_SESSION* session) {
  auto* tag = static_cast<TlsSessionTag*>(SSL_get_ex_data(ssl, TagIndex()));
  if (tag && session) {
    SSL_SESSION_set1_ticket_appdata(session, tag->bytes.data(), tag->bytes.size());
  }
}

int OnTicket(SSL* ssl, void*) {
  StampSession(ssl, SSL_get_session(ssl));
  return 1;
}

int OnNewSession(SSL* ssl, SSL_SESSION* session) {
  StampSession(ssl, session);
  return 0;  // no reference kept
}

bool ApplyCommonSettings(SSL_CTX* ctx) {
  uint64_t options = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;
  if (KernelTlsAvailable()) options |= SSL_OP_ENABLE_KTLS;
  SSL_CTX_set_options(ctx, options);
  // Writes behave like a socket's send: a part may be taken, and the rest is offered again from
  // wherever the caller keeps it. Idle connections give their buffers back.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                            SSL_MODE_RELEASE_BUFFERS);
  return SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_ciphersuites(ctx, kSuites) == 1 && SSL_CTX_set_cipher_list(ctx, kCiphers) == 1;
}

std::string LastErrorText(const char* fallback) {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : fallback;
}

bool IsAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool UseCredentials(SSL_CTX* ctx, const TlsCredentials& credentials) {
  if (credentials.Empty()) return false;
  bool ok = SSL_CTX_use_certificate(ctx, credentials.Certificate()) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, credentials.Key()) == 1;
  for (X509* link : credentials.Chain()) ok = ok && SSL_CTX_add1_chain_cert(ctx, link) == 1;
  return ok && SSL_CTX_check_private_key(ctx) == 1;
}

}  // namespace

// --- TlsServerContext ---

std::unique_ptr<TlsServerContext> TlsServerContext::Create(const TlsCredentials& credentials,
                                                           std::string& error) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || !ApplyCommonSettings(ctx.get())) {
    error = "Cannot set up TLS: " + LastErrorText("the TLS library refused");
    return nullptr;
  }
  if (!UseCredentials(ctx.get(), credentials)) {
    error = "Cannot use the certificate: " + LastErrorText("no certificate and key");
    return nullptr;
  }
  SSL_CTX_set_options(ctx.get(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  static const unsigned char kContext[] = "quenlow-ftp";
  SSL_CTX_set_session_id_context(ctx.get(), kContext, sizeof kContext - 1);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_SERVER);
  SSL_CTX_sess_set_cache_size(ctx.get(), kSessionCacheSize);
  SSL_CTX_set_timeout(ctx.get(), kSessionSeconds);
  SSL_CTX_sess_set_new_cb(ctx.get(), OnNewSession);
  SSL_CTX_set_session_ticket_cb(ctx.get(), OnTicket, nullptr, nullptr);
  TagIndex();  // made now, before any worker thread may ask for it
  return std::unique_ptr<TlsServerContext>(new TlsServerContext(ctx.release()));
}

TlsServerContext::~TlsServerContext() {
  SSL_CTX_free(ctx_);
}

std::unique_ptr<TlsStream> TlsServerContext::NewStream(int fd, const TlsSessionTag* tag) const {
  SslPtr ssl(SSL_new(ctx_));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_accept_state(ssl.get());
  if (tag) SSL_set_ex_data(ssl.get(), TagIndex(), new TlsSessionTag(*tag));
  return std::make_unique<TlsStream>(ssl.release(), fd);
}

// --- TlsClientContext ---

std::unique_ptr<TlsClientContext> TlsClientContext::Create(std::string& error) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || !ApplyCommonSettings(ctx.get())) {
    error = "Cannot set up TLS: " + LastErrorText("the TLS library refused");
    return nullptr;
  }
  // Without a usable store every server is simply untrusted and the user is asked.
  SSL_CTX_set_default_verify_paths(ctx.get());
  ERR_clear_error();
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_session_cache_mode(ctx.get(),
                                 SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return std::unique_ptr<TlsClientContext>(new TlsClientContext(ctx.release()));
}

TlsClientContext::~TlsClientContext() {
  SSL_CTX_free(ctx_);
}

std::unique_ptr<TlsStream> TlsClientContext::NewStream(int fd, const std::string& host,
                                                       const TlsSession* resume) const {
  SslPtr ssl(SSL_new(ctx_));
  bool ok = ssl && SSL_set_fd(ssl.get(), fd) == 1;
  if (ok && !host.empty() && IsAddress(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) == 1;
  } else if (ok && !host.empty()) {
    ok = SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 &&
         SSL_set1_host(ssl.get(), host.c_str()) == 1;
  }
  if (ok && resume && resume->Resumable()) ok = SSL_set_session(ssl.get(), resume->Native()) == 1;
  if (!ok) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_connect_state(ssl.get());
  return std::make_unique<TlsStream>(ssl.release(), fd);
}

}  // namespace qftp
