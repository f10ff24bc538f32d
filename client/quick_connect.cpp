#include "client/quick_connect.h"

#include "net/address.h"

namespace qftp {
namespace {

constexpr std::string_view kScheme = "ftp://";
constexpr size_t kMostHostBytes = 253;

bool HasScheme(std::string_view text) {
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if ((text[i] | 0x20) != kScheme[i]) return false;
  }
  return true;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %-escapes of a URL's user or password; nullopt for a broken escape.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

bool HostName(std::string_view host) {
  if (host.empty() || host.size() > kMostHostBytes) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return host.front() != '-' && host.front() != '.';
}

// "host", "host:port", "[v6]" or "[v6]:port" into the address; an error text otherwise.
std::string TakeHostPort(std::string_view text, QuickAddress& out) {
  std::string_view host = text, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return "the IPv6 address has no closing \"]\"";
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return "only \":port\" may follow \"]\"";
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return "the port is missing after \":\"";
    if (!IsAddressOfFamily(std::string(host), true))
      return "\"" + std::string(host) + "\" is no IPv6 address";
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return "the port is missing after \":\"";
    }
    if (!HostName(host)) return "\"" + std::string(host) + "\" is no host name or address";
  }
  if (!port.empty()) {
    long value = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || port.size() > 5) return "the port must be a number from 1 to 65535";
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return "the port must be a number from 1 to 65535";
    out.port = std::to_string(value);
  }
  out.host = std::string(host);
  return {};
}

QuickParse Refused(const std::string& why) {
  return {std::nullopt, "Not an address (user@host[:port] or ftp://host[:port]): " + why + "."};
}

QuickParse ParseUrl(std::string_view rest) {
  QuickAddress address;
  address.user = "anonymous";
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    if (rest.substr(slash) != "/") return Refused("an address names a server, not a directory");
    rest = rest.substr(0, slash);
  }
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = rest.substr(0, at);
    const size_t colon = userInfo.find(':');
    std::optional<std::string> user = Unescape(userInfo.substr(0, colon));
    if (!user || user->empty()) return Refused("the user name is empty or badly escaped");
    address.user = *user;
    if (colon != std::string_view::npos) {
      address.password = Unescape(userInfo.substr(colon + 1));
      if (!address.password) return Refused("the password is badly escaped");
    }
    rest = rest.substr(at + 1);
  }
  const std::string why = TakeHostPort(rest, address);
  if (!why.empty()) return Refused(why);
  if (HasControl(address.user) || (address.password && HasControl(*address.password))) {
    return Refused("the user name or password holds a control character");
  }
  return {address, {}};
}

}  // namespace

bool LooksLikeAddress(std::string_view text) {
  return text.find('@') != std::string_view::npos || HasScheme(text);
}

QuickParse ParseQuickAddress(std::string_view text) {
  if (HasControl(text)) return Refused("it holds a control character");
  if (HasScheme(text)) return ParseUrl(text.substr(kScheme.size()));
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return Refused("the user name is missing");
  QuickAddress address;
  address.user = std::string(text.substr(0, at));
  if (address.user.empty()) return Refused("the user name is missing");
  // A password goes in a URL, where it is meant as one; here it would be sent as the user name.
  if (address.user.find(':') != std::string::npos) {
    return Refused("a password belongs in an ftp:// address (ftp://user:password@host)");
  }
  const std::string why = TakeHostPort(text.substr(at + 1), address);
  if (!why.empty()) return Refused(why);
  return {address, {}};
}

}  // namespace qftp
