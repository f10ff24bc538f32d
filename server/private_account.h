// "This computer": the account through which the program's own client reaches the program's own
// server, so that files move between this computer and any server as a copy between the panes.
// It exists only in memory while the program runs and never in FTPS.INI.
//
// SECURITY: it opens the user's whole home directory, so it is held as tightly as can be: its
// password is drawn at start from the kernel's random source and is never written anywhere; a
// login is taken only from the host itself (127.0.0.0/8, ::1); the session is confined to the
// home directory, links resolved. It may copy to and from other servers (as AllowFXP=YES).
#pragma once

#include <string>
#include <string_view>

namespace qftp {

class PrivateAccount {
 public:
  // `home`: an absolute directory; it is normalised and ends in "/".
  PrivateAccount(std::string user, std::string_view home);

  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Home() const { return home_; }

  // Whether a login as `user` (any case) with `password` (exactly) from `peer` (a canonical
  // address) is this account's.
  bool Admits(std::string_view user, std::string_view password, std::string_view peer) const;
  // Read-write inside the home directory, no access elsewhere.
  int RightsIn(std::string_view directory) const;

 private:
  std::string user_;
  std::string home_;
  std::string password_;
};

// True for an address of the host itself: 127.0.0.0/8 in dotted form, or "::1".
bool IsLoopbackAddress(std::string_view canonical);

}  // namespace qftp
