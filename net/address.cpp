#include "net/address.h"

#include <arpa/inet.h>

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
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

}  // namespace qftp
