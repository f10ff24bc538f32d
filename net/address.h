// IPv4 addresses as the socket components write and read them.
#pragma once

#include <cstdint>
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
