/*
 * Builds the server's TLS once at start and answers the session's TLS questions from that result.
 * Start prepares the certificate and then the server and client contexts; any failure leaves
 * server_ empty, so Available() is false, and fills problem_ with the long account and reason_
 * with the short one. The refusals and Offered() read the TLS mode from the configuration at every
 * call, so switching TLS off later changes their answers without another Start. The transfer pool
 * is made on first use.
 */
#include "server/server_tls.h"

#include "platform/text.h"
#include "server/replies.h"

namespace qftp {
namespace {

// Any status other than expired or not yet valid, read or otherwise, is reported as unreadable.
std::string ReasonOf(CertificateStatus status) {
  switch (status) {
    case CertificateStatus::kExpired:
      return "the server's certificate has expired";
    case CertificateStatus::kNotYetValid:
      return "the server's certificate is not valid yet";
    default:
      return "the server's certificate cannot be read";
  }
}

}  // namespace

void ServerTls::Start(const std::string& configDir) {
  // Earlier contexts and messages are dropped first, so a second Start keeps nothing from the
  // first.
  server_.reset();
  client_.reset();
  problem_.clear();
  if (config_.Tls() == ServerConfig::TlsMode::kOff) {
    reason_ = "TLS was off when the server started";
    return;
  }
  ServerCertificate certificate =
      PrepareServerCertificate(config_.CertFile(), config_.KeyFile(), configDir);
  facts_ = certificate.facts;
  if (certificate.status != CertificateStatus::kOk) {
    problem_ = certificate.message + ". The server serves without TLS.";
    reason_ = ReasonOf(certificate.status);
    return;
  }
  std::string error;
  server_ = TlsServerContext::Create(certificate.credentials, error);
  // The client context is tried only after the server context succeeds, so `error` holds the
  // message of whichever failed.
  if (server_) client_ = TlsClientContext::Create(error);
  if (!server_ || !client_) {
    // Both contexts are needed: a server context without a client context is discarded, so
    // Available() stays false.
    server_.reset();
    problem_ = error + ". The server serves without TLS.";
    reason_ = "the server cannot set up TLS";
    return;
  }
  reason_.clear();
}

bool ServerTls::Offered() const {
  return Available() && config_.Tls() != ServerConfig::TlsMode::kOff;
}

// Checks run in this order, so under TLS=Off even a secured session or an unknown mechanism gets
// the TLS-off reply.
std::string ServerTls::AuthRefusal(std::string_view mechanism, bool secured) const {
  if (config_.Tls() == ServerConfig::TlsMode::kOff) return std::string(reply::kTlsOff);
  if (secured) return std::string(reply::kTlsAlreadyOn);
  const bool known = EqualsNoCase(mechanism, "TLS") || EqualsNoCase(mechanism, "SSL") ||
                     EqualsNoCase(mechanism, "TLS-C");
  if (!known) return std::string(reply::kAuthMechanisms);
  if (!Available()) return std::string(reply::kTlsUnavailableBefore) + reason_ + "\r\n";
  return "";
}

std::string ServerTls::LoginRefusal(std::string_view user, bool secured) const {
  if (secured || !config_.TlsRequiredFor(user)) return "";
  if (!Available()) return std::string(reply::kTlsRequiredUnavailableBefore) + reason_ + "\r\n";
  return std::string(reply::kTlsRequired);
}

std::string ServerTls::FingerprintLine() const {
  if (!Available()) return "";
  return "TLS certificate SHA-256 fingerprint: " + facts_.fingerprint;
}

TlsTransferPool& ServerTls::Pool() {
  // Created on the first call; later calls return the same pool.
  if (!pool_) pool_ = std::make_unique<TlsTransferPool>(loop_);
  return *pool_;
}

}  // namespace qftp
