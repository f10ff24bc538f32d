// What the machine calls itself: its host name and the addresses of its interfaces. The server's
// generated certificate names both, so a client that reaches it by either can check it.
#pragma once

#include <string>
#include <vector>

namespace qftp {

// The host name (gethostname); "localhost" when it cannot be told.
std::string LocalHostName();

// The addresses of the machine's interfaces that are up, IPv4 dotted and IPv6 text, each once,
// loopback included. IPv6 link-local addresses are left out: they mean nothing without the
// interface they belong to.
std::vector<std::string> LocalAddresses();

}  // namespace qftp
