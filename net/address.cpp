/*
 * Converts numeric addresses between text and binary with the inet_* calls: dotted IPv4 text to
 * and from network order, a family check, one canonical text per address, and a test for addresses
 * that name a single host. CanonicalAddress turns IPv4-mapped IPv6 addresses into IPv4 text, and
 * IsUnicastAddress expects such canonical input.
 */
#include "net/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace qftp {

std::string DottedText(uint32_t networkOrder) {
  in_addr a{};
  a.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

uint32_t InetAddr(const std::string& text) {
  in_addr a{};
  if (inet_aton(text.c_str(), &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

}  // namespace qftp

namespace qftp {

bool IsAddressOfFamily(const std::string& text, bool ipv6) {
  // Sized for IPv6, the buffer holds the result for either family.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

}  // namespace qftp

namespace qftp {
namespace {

bool IsIpv4Mapped(const in6_addr& a) {
  for (int i = 0; i < 10; ++i) {
    if (a.s6_addr[i] != 0) return false;
  }
  return a.s6_addr[10] == 0xff && a.s6_addr[11] == 0xff;
}

}  // namespace

std::optional<std::string> CanonicalAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return DottedText(v4.s_addr);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  if (IsIpv4Mapped(v6)) {
    std::memcpy(&v4.s_addr, v6.s6_addr + 12, 4);
    return DottedText(v4.s_addr);
  }
  char out[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &v6, out, sizeof out);
  return std::string(out);
}

bool IsUnicastAddress(const std::string& canonical) {
  in_addr v4{};
  if (inet_pton(AF_INET, canonical.c_str(), &v4) == 1) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    return b[0] != 0 && b[0] < 224;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, canonical.c_str(), &v6) != 1) return false;
  if (v6.s6_addr[0] == 0xff || IsIpv4Mapped(v6)) return false;
  bool firstTwelveZero = true;
  for (int i = 0; i < 12; ++i) firstTwelveZero = firstTwelveZero && v6.s6_addr[i] == 0;
  if (!firstTwelveZero) return true;
  // "::", "::1" and the IPv4-compatible addresses
  const bool loopback =
      v6.s6_addr[12] == 0 && v6.s6_addr[13] == 0 && v6.s6_addr[14] == 0 && v6.s6_addr[15] == 1;
  return loopback;
}

}  // namespace qftp
