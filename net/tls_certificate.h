// Certificates: the server's own (read from CertFile/KeyFile, or generated self-signed on the
// first start) and what a user is shown of a server's before trusting it (subject, issuer,
// validity and SHA-256 fingerprint).
#pragma once

#include <openssl/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace qftp {

// What the "Unknown certificate" box shows. Every text is printable: names in a peer's
// certificate are the peer's choice, so control bytes and broken UTF-8 come out escaped.
struct CertificateFacts {
  std::string subject;  // "CN=ftp.example.org,O=Example"
  std::string issuer;
  std::string validFrom;  // "2025-01-31 12:00:00 UTC"
  std::string validUntil;
  std::string fingerprint;  // SHA-256: "AB:CD:...", 32 pairs
};

CertificateFacts FactsOf(const X509* certificate);
// The SHA-256 fingerprint of the certificate's DER form, as upper-case hex pairs joined by ":".
std::string Sha256Fingerprint(const X509* certificate);

// A certificate, the chain certificates that came after it in its file, and its private key.
class TlsCredentials {
 public:
  TlsCredentials();
  ~TlsCredentials();
  TlsCredentials(TlsCredentials&&) noexcept;
  TlsCredentials& operator=(TlsCredentials&&) noexcept;

  X509* Certificate() const { return certificate_; }
  EVP_PKEY* Key() const { return key_; }
  const std::vector<X509*>& Chain() const { return chain_; }
  bool Empty() const { return !certificate_ || !key_; }

  // Takes ownership of each.
  void Set(X509* certificate, EVP_PKEY* key, std::vector<X509*> chain);

 private:
  void Free();

  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::vector<X509*> chain_;
};

enum class CertificateStatus {
  kOk,
  kUnreadable,  // missing, unreadable, not PEM, key protected or not the certificate's own
  kExpired,
  kNotYetValid,
};

struct ServerCertificate {
  CertificateStatus status = CertificateStatus::kUnreadable;
  std::string message;  // what went wrong, naming the file; empty when kOk
  TlsCredentials credentials;
  CertificateFacts facts;  // filled whenever the certificate itself could be read
  bool generated = false;  // made just now by PrepareServerCertificate
};

// The files of the certificate that the server generates for itself in its configuration
// directory.
inline constexpr const char* kGeneratedCertName = "server-cert.pem";
inline constexpr const char* kGeneratedKeyName = "server-key.pem";

// Reads a PEM certificate (chain certificates may follow it) and its PEM private key, which must
// not be protected by a pass phrase (nothing may wait for one at start). `keyFile` empty: the key
// is in the certificate file. Validity is judged at `now`.
ServerCertificate LoadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                        time_t now = time(nullptr));

// Makes a self-signed ECDSA P-256 certificate for `hostName` and `addresses` (its subject's
// common name and its subject alternative names), valid for ten years, and writes it to
// `certFile` (mode 0644) and its key to `keyFile` (mode 0600). Each file appears whole or not at
// all; an existing file is never replaced. False and `error` on failure.
bool GenerateSelfSigned(const std::string& certFile, const std::string& keyFile,
                        const std::string& hostName, const std::vector<std::string>& addresses,
                        std::string& error);

// The server's certificate at start. With CertFile (and KeyFile, or the key inside CertFile)
// configured, those files. With neither, the pair kGeneratedCertName/kGeneratedKeyName in
// `configDir`, generated for this host's name and addresses when neither file exists yet; when
// only one of them exists nothing is generated, so a key is never silently replaced.
ServerCertificate PrepareServerCertificate(const std::string& certFile, const std::string& keyFile,
                                           const std::string& configDir);

// The certificate PrepareServerCertificate takes, read without ever making one (to show its
// fingerprint): the configured files, else the generated pair in `configDir`.
ServerCertificate ReadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                        const std::string& configDir);

}  // namespace qftp
