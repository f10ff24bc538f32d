// IPv4 addresses as the socket components write and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qftp {

// inet_ntoa: the dotted text of an address in network order.
std::string DottedText(uint32_t networkOrder);
// inet_addr: the address (network order) of a dotted text; 255.255.255.255 (INADDR_NONE) when
// the text is not an address.
uint32_t InetAddr(const std::string& text);
// True when `text` is a numeric address of the family: IPv4 dotted, or IPv6 ("::1").
bool IsAddressOfFamily(const std::string& text, bool ipv6);

}  // namespace qftp

namespace qftp {

// A numeric address in one text form: an IPv4-mapped IPv6 address ("::ffff:1.2.3.4", also written
// "::ffff:102:304") as its IPv4 dotted form, any other IPv6 address as inet_ntop writes it
// (compressed, lower case), IPv4 dotted as inet_ntop writes it. nullopt when `text` is no numeric
// address. Two texts of one address become the same text.
std::optional<std::string> CanonicalAddress(const std::string& text);

// True for a canonical address that names one host: not unspecified (0.0.0.0/8, "::"), broadcast
// or reserved (240.0.0.0/4), multicast (224.0.0.0/4, ff00::/8), nor an IPv4-compatible IPv6
// address (::a.b.c.d, other than "::1"), which a tunnel can carry to an IPv4 host.
bool IsUnicastAddress(const std::string& canonical);

}  // namespace qftp
