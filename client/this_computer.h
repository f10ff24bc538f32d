// "This computer", offered first in both site boxes: the program's own server, reached through
// its private account (server/private_account.h), so that files move between this computer and
// any server as a copy between the panes, with nothing to configure.
#pragma once

#include <functional>
#include <string>

namespace qftp {

inline constexpr const char* kThisComputer = "This computer";

// The account as the program's own client uses it; the port is asked at each connect (the
// server may have been switched off and on, on another port): 0 while it does not listen.
struct LocalAccount {
  std::string user;
  std::string password;
  std::function<int()> port;
};

}  // namespace qftp
