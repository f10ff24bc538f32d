// Certificates made by OpenSSL for the client's TLS tests: an authority, and server certificates
// signed by it or by themselves, for a given host (an address or a name) and validity.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace qftp::testing {

struct TestCertificate {
  std::string certFile, keyFile;
};

// Writes a P-256 key and a certificate naming `host` (CN and subjectAltName, IP: for an
// address), valid from `fromDays` to `untilDays` days from now, signed by `issuer` (or by itself
// when `issuer` is empty; `authority` makes it a CA). False when OpenSSL failed.
inline bool MakeCertificate(const std::string& base, const std::string& host, long fromDays,
                            long untilDays, TestCertificate& out,
                            const TestCertificate* issuer = nullptr, bool authority = false) {
  out = {base + "-cert.pem", base + "-key.pem"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  EVP_PKEY* signKey = key;
  X509* signer = nullptr;
  if (issuer) {
    FILE* k = std::fopen(issuer->keyFile.c_str(), "r");
    FILE* c = std::fopen(issuer->certFile.c_str(), "r");
    signKey = k ? PEM_read_PrivateKey(k, nullptr, nullptr, nullptr) : nullptr;
    signer = c ? PEM_read_X509(c, nullptr, nullptr, nullptr) : nullptr;
    if (k) std::fclose(k);
    if (c) std::fclose(c);
  }
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  X509_set_version(x, 2);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, signer ? X509_get_subject_name(signer) : name);
  X509_gmtime_adj(X509_getm_notBefore(x), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), untilDays * 86400);
  X509_set_pubkey(x, key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, signer ? signer : x, x, nullptr, nullptr, 0);
  const bool address = host.find_first_not_of("0123456789.:") == std::string::npos;
  const std::string san = (address ? "IP:" : "DNS:") + host;
  bool ok = signKey != nullptr && (!issuer || signer);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, san},
                            std::pair{NID_basic_constraints,
                                      std::string(authority ? "critical,CA:TRUE" : "CA:FALSE")}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    ok = ok && ext && X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
  }
  ok = ok && X509_sign(x, signKey, EVP_sha256()) > 0;
  FILE* c = std::fopen(out.certFile.c_str(), "w");
  FILE* k = std::fopen(out.keyFile.c_str(), "w");
  ok = ok && c && k && PEM_write_X509(c, x) == 1 &&
       PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  if (signKey != key) EVP_PKEY_free(signKey);
  X509_free(signer);
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace qftp::testing
