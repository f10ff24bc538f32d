#include "net/tls_certificate.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "net/local_host.h"
#include "net/openssl_ptr.h"
#include "platform/text.h"

namespace qftp {
namespace {

constexpr long kValidDays = 3650;
// A PEM file of a certificate chain or a key is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxPemSize = 1 << 20;

std::string TimeText(const ASN1_TIME* time) {
  tm t{};
  if (!time || ASN1_TIME_to_tm(time, &t) != 1) return "?";
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &t);
  return text;
}

// Printable() for each piece between backslashes: OpenSSL's own escapes (RFC 2253: "\,",
// "\0A") stay readable, and nothing else that is not printable survives.
std::string PrintableName(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    size_t slash = text.find('\\', start);
    out += Printable(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    out += '\\';
    start = slash + 1;
  }
}

std::string NameText(const X509_NAME* name) {
  // RFC 2253 form with UTF-8 kept as it is; a name that is not valid in its own encoding is
  // printed again with every byte above 127 escaped.
  for (unsigned long flags : {XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB, XN_FLAG_RFC2253}) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) continue;
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    // SECURITY: a peer's names are shown to the user; a long one is cut rather than let it fill
    // the box.
    constexpr long kMaxName = 1024;
    return PrintableName(std::string_view(data, static_cast<size_t>(std::min(size, kMaxName))));
  }
  ERR_clear_error();
  return "?";
}

// Reads a whole small file; false with errno's text in `error`.
bool ReadSmallFile(const std::string& path, std::string& out, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = strerror(errno);
    return false;
  }
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = strerror(errno);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > kMaxPemSize) {
      error = "the file is too large";
      break;
    }
  }
  close(fd);
  return error.empty();
}

// Takes the first certificate of `pem` and any that follow it.
X509Ptr ReadCertificates(const std::string& pem, std::vector<X509Ptr>& chain) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr first(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  while (first) {
    X509Ptr next(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!next) break;
    chain.push_back(std::move(next));
  }
  ERR_clear_error();  // the read that found no further certificate left its error behind
  return first;
}

KeyPtr ReadKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // A key protected by a pass phrase is refused at once: OpenSSL would otherwise ask for the
  // phrase on the terminal and hold up the program.
  auto noPassPhrase = [](char*, int, int, void*) -> int { return -1; };
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr));
  ERR_clear_error();
  return key;
}

// Writes `data` to a new file `path` with `mode`: written to a temporary name and linked into
// place, so the file appears whole or not at all and an existing one is never replaced.
bool WriteNewFile(const std::string& path, const std::string& data, mode_t mode,
                  std::string& error) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot create " + path + ": " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && link(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  unlink(temporary.c_str());
  if (!ok) error = "Cannot create " + path + ": " + strerror(saved ? saved : EIO);
  return ok;
}

// A host name that may stand in a DNS name entry: letters, digits, '-' and '.', as DNS allows.
bool IsDnsName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool AddExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The certificate itself: serial, names, validity, extensions, signature.
X509Ptr MakeCertificate(EVP_PKEY* key, const std::string& hostName,
                        const std::vector<std::string>& addresses) {
  X509Ptr certificate(X509_new());
  BignumPtr serial(BN_new());
  if (!certificate || !serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY))
    return nullptr;
  ASN1_INTEGER* number = X509_get_serialNumber(certificate.get());
  const bool dnsName = IsDnsName(hostName);
  const std::string commonName = dnsName && hostName.size() <= 64 ? hostName : "Quenlow FTP";
  X509_NAME* name = X509_get_subject_name(certificate.get());
  bool ok = X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
            BN_to_ASN1_INTEGER(serial.get(), number) != nullptr &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                       -1, -1, 0) == 1 &&
            X509_set_issuer_name(certificate.get(), name) == 1 &&
            // An hour's grace before now for clients whose clocks run a little behind.
            X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 3600) &&
            X509_set_pubkey(certificate.get(), key) == 1;
  std::string altNames = dnsName ? "DNS:" + hostName : "";
  for (const std::string& address : addresses) {
    altNames += (altNames.empty() ? "IP:" : ",IP:") + address;
  }
  ok = ok && AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature") &&
       AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
       AddExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
       (altNames.empty() || AddExtension(certificate.get(), NID_subject_alt_name, altNames)) &&
       X509_sign(certificate.get(), key, EVP_sha256()) > 0;
  return ok ? std::move(certificate) : nullptr;
}

std::string PemOf(X509* certificate, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  bool ok = certificate ? PEM_write_bio_X509(bio.get(), certificate) == 1
                        : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                   nullptr) == 1;
  if (!ok) return "";
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string Sha256Fingerprint(const X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    if (i) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

CertificateFacts FactsOf(const X509* certificate) {
  CertificateFacts facts;
  if (!certificate) return facts;
  facts.subject = NameText(X509_get_subject_name(certificate));
  facts.issuer = NameText(X509_get_issuer_name(certificate));
  facts.validFrom = TimeText(X509_get0_notBefore(certificate));
  facts.validUntil = TimeText(X509_get0_notAfter(certificate));
  facts.fingerprint = Sha256Fingerprint(certificate);
  return facts;
}

// --- TlsCredentials ---

TlsCredentials::TlsCredentials() = default;
TlsCredentials::~TlsCredentials() {
  Free();
}

TlsCredentials::TlsCredentials(TlsCredentials&& other) noexcept {
  *this = std::move(other);
}

TlsCredentials& TlsCredentials::operator=(TlsCredentials&& other) noexcept {
  if (this != &other) {
    Free();
    certificate_ = std::exchange(other.certificate_, nullptr);
    key_ = std::exchange(other.key_, nullptr);
    chain_ = std::exchange(other.chain_, {});
  }
  return *this;
}

void TlsCredentials::Set(X509* certificate, EVP_PKEY* key, std::vector<X509*> chain) {
  Free();
  certificate_ = certificate;
  key_ = key;
  chain_ = std::move(chain);
}

void TlsCredentials::Free() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
  for (X509* c : chain_) X509_free(c);
  certificate_ = nullptr;
  key_ = nullptr;
  chain_.clear();
}

// --- Loading and generating ---

ServerCertificate LoadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                        time_t now) {
  ServerCertificate result;
  std::string certPem, keyPem, error;
  if (!ReadSmallFile(certFile, certPem, error)) {
    result.message = "Cannot read the certificate file " + certFile + ": " + error;
    return result;
  }
  std::vector<X509Ptr> chain;
  X509Ptr certificate = ReadCertificates(certPem, chain);
  if (!certificate) {
    result.message = "Cannot read the certificate file " + certFile + ": it holds no certificate";
    return result;
  }
  result.facts = FactsOf(certificate.get());
  const std::string& keyPath = keyFile.empty() ? certFile : keyFile;
  if (!keyFile.empty() && !ReadSmallFile(keyFile, keyPem, error)) {
    result.message = "Cannot read the key file " + keyFile + ": " + error;
    return result;
  }
  KeyPtr key = ReadKey(keyFile.empty() ? certPem : keyPem);
  if (!key) {
    result.message = "Cannot read the key file " + keyPath +
                     ": it holds no private key, or one protected by a pass phrase";
    return result;
  }
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    result.message =
        "Cannot use the key file " + keyPath + ": it is not the key of the certificate " + certFile;
    return result;
  }
  if (X509_cmp_time(X509_get0_notAfter(certificate.get()), &now) < 0) {
    result.status = CertificateStatus::kExpired;
    result.message = "The certificate " + certFile + " expired on " + result.facts.validUntil;
  } else if (X509_cmp_time(X509_get0_notBefore(certificate.get()), &now) > 0) {
    result.status = CertificateStatus::kNotYetValid;
    result.message =
        "The certificate " + certFile + " is not valid before " + result.facts.validFrom;
  } else {
    result.status = CertificateStatus::kOk;
  }
  std::vector<X509*> rest;
  for (X509Ptr& c : chain) rest.push_back(c.release());
  result.credentials.Set(certificate.release(), key.release(), std::move(rest));
  return result;
}

bool GenerateSelfSigned(const std::string& certFile, const std::string& keyFile,
                        const std::string& hostName, const std::vector<std::string>& addresses,
                        std::string& error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr certificate = key ? MakeCertificate(key.get(), hostName, addresses) : nullptr;
  std::string certPem = certificate ? PemOf(certificate.get(), nullptr) : "";
  std::string keyPem = certificate ? PemOf(nullptr, key.get()) : "";
  if (certPem.empty() || keyPem.empty()) {
    ERR_clear_error();
    error = "Cannot make a certificate: the TLS library refused";
    return false;
  }
  // The key first: a certificate without its key would be of no use, and on failure the key is
  // taken away again, so the next start finds neither file and tries anew.
  if (!WriteNewFile(keyFile, keyPem, 0600, error)) return false;
  if (!WriteNewFile(certFile, certPem, 0644, error)) {
    unlink(keyFile.c_str());
    return false;
  }
  return true;
}

namespace {

// With only a key file configured there is no certificate to take.
ServerCertificate KeyWithoutCertificate(const std::string& keyFile) {
  ServerCertificate result;
  result.message = "A key file " + keyFile + " is set without a certificate file (CertFile)";
  return result;
}

}  // namespace

ServerCertificate ReadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                        const std::string& configDir) {
  if (!certFile.empty()) return LoadServerCertificate(certFile, keyFile);
  if (!keyFile.empty()) return KeyWithoutCertificate(keyFile);
  return LoadServerCertificate(configDir + "/" + kGeneratedCertName,
                               configDir + "/" + kGeneratedKeyName);
}

ServerCertificate PrepareServerCertificate(const std::string& certFile, const std::string& keyFile,
                                           const std::string& configDir) {
  if (!certFile.empty()) return LoadServerCertificate(certFile, keyFile);
  ServerCertificate result;
  if (!keyFile.empty()) return KeyWithoutCertificate(keyFile);
  const std::string cert = configDir + "/" + kGeneratedCertName;
  const std::string key = configDir + "/" + kGeneratedKeyName;
  bool generated = false;
  if (!Exists(cert) && !Exists(key)) {
    std::string error;
    if (!GenerateSelfSigned(cert, key, LocalHostName(), LocalAddresses(), error)) {
      result.message = error;
      return result;
    }
    generated = true;
  }
  result = LoadServerCertificate(cert, key);
  result.generated = generated;
  return result;
}

}  // namespace qftp
