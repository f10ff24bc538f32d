// The server's certificate: generated, loaded, judged; and what a user is shown of one. The
// openssl tool reads our files independently.
#include <openssl/pem.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>

#include "net/openssl_ptr.h"
#include "tls_fixture.h"

namespace qftp::testing {
namespace {

// A failed stat leaves the zeroed struct, so a missing file yields 0 and fails the mode checks
// below.
int ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  // Masking with 0777 keeps only the permission bits and drops the file type, so a regular file
  // with mode 0100600 gives 0600.
  return st.st_mode & 0777;
}

TEST(TlsCertificateTest, GeneratedCertificateNamesHostAndAddressesForTenYears) {
  TempDir dir;
  const std::string cert = dir / "c.pem", key = dir / "k.pem";
  std::string error;
  ASSERT_TRUE(GenerateSelfSigned(cert, key, "ftp.test", {"127.0.0.1", "::1", "192.0.2.7"}, error))
      << error;
  // The private key must be readable by its owner alone, while the certificate may be read by
  // anyone.
  EXPECT_EQ(ModeOf(key), 0600);
  EXPECT_EQ(ModeOf(cert), 0644);

  const std::string names = Shell("openssl x509 -in " + cert + " -noout -ext subjectAltName");
  EXPECT_NE(names.find("DNS:ftp.test"), std::string::npos) << names;
  EXPECT_NE(names.find("IP Address:127.0.0.1"), std::string::npos) << names;
  // The openssl tool prints an IPv6 address in full, uncompressed form, so the "::1" passed in is
  // looked for in that spelling.
  EXPECT_NE(names.find("IP Address:0:0:0:0:0:0:0:1"), std::string::npos) << names;
  EXPECT_NE(names.find("IP Address:192.0.2.7"), std::string::npos) << names;
  // prime256v1 is the name the openssl tool gives the P-256 curve, so this checks that the key is
  // an EC key on that curve.
  EXPECT_NE(Shell("openssl pkey -in " + key + " -noout -text").find("prime256v1"),
            std::string::npos);

  ServerCertificate loaded = LoadServerCertificate(cert, key);
  ASSERT_EQ(loaded.status, CertificateStatus::kOk) << loaded.message;
  EXPECT_EQ(loaded.facts.subject, "CN=ftp.test");
  EXPECT_EQ(loaded.facts.issuer, "CN=ftp.test");
  int days = 0, seconds = 0;
  X509* x = loaded.credentials.Certificate();
  // ASN1_TIME_diff returns 1 on success and puts whole days in `days`. The bounds allow ten
  // 365-day years (3650 days) plus at most one day.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
  EXPECT_GE(days, 3650);
  EXPECT_LE(days, 3651);

  // The fingerprint is the one the openssl tool computes, in "AB:CD:..." form.
  EXPECT_TRUE(
      std::regex_match(loaded.facts.fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << loaded.facts.fingerprint;
  // The tool prints a label, '=', then the fingerprint and a newline. The text after '=' therefore
  // keeps that newline, which is why "\n" is appended to the loaded value.
  std::string tool = Shell("openssl x509 -in " + cert + " -noout -fingerprint -sha256");
  EXPECT_EQ(tool.substr(tool.find('=') + 1), loaded.facts.fingerprint + "\n");

  // An existing pair is never replaced.
  const std::string before = ReadFile(key);
  // The call fails even with an empty address list because both files already exist, and the key's
  // bytes stay exactly as they were.
  EXPECT_FALSE(GenerateSelfSigned(cert, key, "ftp.test", {}, error));
  EXPECT_EQ(ReadFile(key), before);
}

// Each row names a certificate and key path pair, the moment the pair is judged at, and the status
// and message text expected.
struct LoadCase {
  const char* name;
  std::string cert, key;
  long nowOffset;  // seconds from now at which validity is judged
  CertificateStatus status;
  // An empty message means the load should succeed and its credentials must build a server
  // context.
  std::string message;  // a part of the message ("" for none)
};

TEST(TlsCertificateTest, LoadingTellsUnreadableFromExpired) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(GenerateSelfSigned(dir / "a.pem", dir / "a.key", "a.test", {}, error));
  // Two independent pairs make it possible to pair a.pem with b.key, a key of a different
  // certificate.
  ASSERT_TRUE(GenerateSelfSigned(dir / "b.pem", dir / "b.key", "b.test", {}, error));
  // The PEM header is present but the body is not base64, so the file holds no certificate the
  // loader can use.
  WriteFile(dir / "garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
  // Certificate and key share one file; the row that uses it passes an empty key path.
  WriteFile(dir / "both.pem", ReadFile(dir / "a.pem") + ReadFile(dir / "a.key"));
  // Made by the openssl tool: an RSA pair, and a key protected by a pass phrase.
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=rsa.test -days 2 -keyout " +
        (dir / "rsa.key") + " -out " + (dir / "rsa.pem") + " 2>/dev/null");
  // The key is encrypted with the pass phrase "x", which the loader is never given.
  Shell(
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes256 -pass pass:x "
      "-out " +
      (dir / "locked.key") + " 2>/dev/null");
  Shell("openssl req -x509 -new -key " + (dir / "locked.key") +
        " -passin pass:x -subj /CN=l.test -days 2 -out " + (dir / "locked.pem") + " 2>/dev/null");
  // 365 × 24 × 3600 = 31,536,000 seconds. The "expired" row judges eleven years ahead, past the
  // ten-year validity, and "not yet valid" judges two hours before creation.
  const long year = 365L * 24 * 3600;
  const LoadCase cases[] = {
      {"missing", dir / "none.pem", dir / "a.key", 0, CertificateStatus::kUnreadable,
       "Cannot read the certificate file " + (dir / "none.pem") + ": No such file or directory"},
      {"not a certificate", dir / "garbage.pem", dir / "a.key", 0, CertificateStatus::kUnreadable,
       "it holds no certificate"},
      {"missing key", dir / "a.pem", dir / "none.key", 0, CertificateStatus::kUnreadable,
       "Cannot read the key file " + (dir / "none.key")},
      {"another's key", dir / "a.pem", dir / "b.key", 0, CertificateStatus::kUnreadable,
       "is not the key of the certificate"},
      {"pass phrase", dir / "locked.pem", dir / "locked.key", 0, CertificateStatus::kUnreadable,
       "pass phrase"},
      {"expired", dir / "a.pem", dir / "a.key", 11 * year, CertificateStatus::kExpired,
       "The certificate " + (dir / "a.pem") + " expired on 20"},
      {"not yet valid", dir / "a.pem", dir / "a.key", -2 * 3600, CertificateStatus::kNotYetValid,
       "is not valid before"},
      {"key in the certificate file", dir / "both.pem", "", 0, CertificateStatus::kOk, ""},
      {"made by the openssl tool", dir / "rsa.pem", dir / "rsa.key", 0, CertificateStatus::kOk, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument is the moment validity is judged at, here the current time shifted by the
    // row's offset.
    ServerCertificate loaded = LoadServerCertificate(c.cert, c.key, time(nullptr) + c.nowOffset);
    EXPECT_EQ(loaded.status, c.status);
    if (c.message.empty()) {
      EXPECT_EQ(loaded.message, "");
      EXPECT_FALSE(loaded.credentials.Empty());
      EXPECT_TRUE(TlsServerContext::Create(loaded.credentials, error)) << error;
    } else {
      // Messages are compared by substring, so the full path or system error text only needs to
      // contain the expected part.
      EXPECT_NE(loaded.message.find(c.message), std::string::npos) << loaded.message;
    }
  }
}

TEST(TlsCertificateTest, PrepareGeneratesOnceAndNeverReplacesAKey) {
  TempDir dir;
  // Empty certificate and key paths make it use, or create, the generated pair inside the given
  // directory.
  ServerCertificate first = PrepareServerCertificate("", "", dir.Path());
  ASSERT_EQ(first.status, CertificateStatus::kOk) << first.message;
  EXPECT_TRUE(first.generated);
  EXPECT_EQ(ModeOf(dir / kGeneratedKeyName), 0600);
  // The second call finds the pair already there and loads it, so it reports nothing generated and
  // the same fingerprint.
  ServerCertificate again = PrepareServerCertificate("", "", dir.Path());
  EXPECT_FALSE(again.generated);
  EXPECT_EQ(again.facts.fingerprint, first.facts.fingerprint);

  // A key without its certificate: nothing is generated over it.
  TempDir lone;
  // A file under the generated key name with no certificate beside it must be kept, not
  // overwritten.
  WriteFile(lone / kGeneratedKeyName, "keep me");
  ServerCertificate refused = PrepareServerCertificate("", "", lone.Path());
  EXPECT_EQ(refused.status, CertificateStatus::kUnreadable);
  EXPECT_NE(refused.message.find(kGeneratedCertName), std::string::npos) << refused.message;
  EXPECT_EQ(ReadFile(lone / kGeneratedKeyName), "keep me");
  EXPECT_FALSE(std::filesystem::exists(lone / kGeneratedCertName));

  // Configured files are used as they are, never generated.
  ServerCertificate configured = PrepareServerCertificate(lone / "mine.pem", "", dir.Path());
  EXPECT_EQ(configured.status, CertificateStatus::kUnreadable);
  EXPECT_FALSE(std::filesystem::exists(lone / "mine.pem"));
  // A key configured without a certificate is refused with a message that mentions CertFile.
  EXPECT_NE(PrepareServerCertificate("", lone / "k.pem", dir.Path()).message.find("CertFile"),
            std::string::npos);
}

// SECURITY: a server chooses the names in its certificate; what the user is shown of them holds
// no control byte that could forge a line of the box or drive a terminal.
TEST(TlsCertificateTest, FactsEscapeWhatAHostileNameHolds) {
  KeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr x(X509_new());
  const std::string hostile = "evil\nline\x1b[2J\xc2\x85 caf\xc3\xa9, Inc";
  X509_NAME* name = X509_get_subject_name(x.get());
  // A length of -1 takes the string up to its terminating zero, location -1 appends the entry, and
  // set 0 starts a new RDN.
  ASSERT_EQ(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(hostile.c_str()), -1,
                                       -1, 0),
            1);
  // Setting the issuer to the subject makes the certificate self-issued, so both names carry the
  // hostile text.
  X509_set_issuer_name(x.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
  // The certificate is valid from now for 3600 seconds.
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  X509_set_pubkey(x.get(), key.get());
  // X509_sign returns the signature's size, so anything above 0 means it signed.
  ASSERT_GT(X509_sign(x.get(), key.get(), EVP_sha256()), 0);

  CertificateFacts facts = FactsOf(x.get());
  // Every byte must be at least 0x20 and not DEL, so the newline and ESC from the name must have
  // been escaped.
  for (unsigned char c : facts.subject) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << facts.subject;
  EXPECT_EQ(facts.subject.find("\xc2\x85"), std::string::npos) << facts.subject;
  EXPECT_NE(facts.subject.find("evil"), std::string::npos);
  // The UTF-8 bytes of the accented letter pass through unchanged, while the comma inside the
  // value is escaped with a backslash.
  EXPECT_NE(facts.subject.find("caf\xc3\xa9\\, Inc"), std::string::npos) << facts.subject;
  // 32 SHA-256 bytes as hex pairs joined by 31 colons: 32 × 2 + 31 = 95 characters.
  EXPECT_EQ(facts.fingerprint.size(), 95u);
  EXPECT_NE(facts.validUntil.find(" UTC"), std::string::npos);
}

}  // namespace
}  // namespace qftp::testing
