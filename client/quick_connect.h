// An address typed into a site box instead of a site's name: "user@host", "user@host:port", or an
// FTP URL "ftp://[user[:password]@]host[:port][/]". A host is a name, a dotted IPv4 address or an
// IPv6 address in brackets ("[::1]"); the port is 1-65535 (21 when not given). In a URL the user
// and password may hold %-escapes, and without a user it is "anonymous". The text is read
// strictly: anything else is refused with a message saying what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qftp {

struct QuickAddress {
  std::string user;
  std::optional<std::string> password;  // given in a URL; otherwise asked at login
  std::string host;                     // without brackets
  std::string port = "21";
  bool operator==(const QuickAddress&) const = default;
};

struct QuickParse {
  std::optional<QuickAddress> address;
  std::string error;  // why the text is not an address, when address is empty
};

// Whether the text is meant as an address rather than a site name: it holds "@", or begins with
// "ftp://" (in any case).
bool LooksLikeAddress(std::string_view text);
QuickParse ParseQuickAddress(std::string_view text);

}  // namespace qftp
