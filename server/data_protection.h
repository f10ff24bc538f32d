// How a session's data connections are protected (RFC 4217): the protection level that PROT sets
// (after PBSZ, on a secured control connection) and the TLS role that SSCN and CPSV choose. Rules
// only, no sockets: each command gives its reply, and the data connection asks what holds for the
// connection it makes next.
//
//   level  clear until PROT P; protected from the start on the implicit port (SetImplicit)
//   role   this server is the TLS server of its data connections (RFC 4217), except after
//          SSCN ON (every one until SSCN OFF) or CPSV (the passive connection it offers): then
//          it is the TLS client, as a copy between two TLS servers needs. Both are for users
//          who may copy between servers (AllowFXP) only.
#pragma once

#include <string_view>

namespace qftp {

class DataProtection {
 public:
  // The session came in on the implicit port: protected, PBSZ taken as given.
  void SetImplicit();
  // `secured`: the control connection runs TLS.
  std::string_view Pbsz(std::string_view argument, bool secured);
  std::string_view Prot(std::string_view argument, bool secured);
  // `allowed`: the user may copy between servers.
  std::string_view Sscn(std::string_view argument, bool allowed);
  // CPSV: the refusal, or empty when it goes on as PASV (MarkCpsv once the port is offered).
  std::string_view CpsvRefusal(bool allowed) const;
  void MarkCpsv() { cpsv_ = true; }
  // PASV, EPSV, PORT and EPRT: the next connection is no CPSV one.
  void DataAddressChanged() { cpsv_ = false; }

  // The next data connection runs TLS, and whether this server is its TLS client.
  bool Private() const { return private_; }
  bool ClientRole() const { return sscn_ || cpsv_; }

 private:
  bool pbsz_ = false;
  bool private_ = false;
  bool sscn_ = false;
  bool cpsv_ = false;
};

}  // namespace qftp
