// The IP filter for any filter text and address.
// Invariants: an empty filter admits no one; "0.0.0.0" admits every well-formed address (four
// numbers, or the text form of an IPv6 address) and no malformed one; a filter that admits an
// address still does with refusals of other addresses appended after it (the first matching entry
// decides).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/ip_filter.h"

namespace {

// Hexadecimal groups, ":" at least twice, perhaps a dotted tail; at most 45 characters.
bool Ipv6Form(std::string_view address) {
  int colons = 0;
  for (char c : address) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') {
      ++colons;
    } else if (!hex && c != '.') {
      return false;
    }
  }
  return colons >= 2 && address.size() <= 45;
}

bool WellFormed(std::string_view address) {
  if (Ipv6Form(address)) return true;
  int fields = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    // Leading zeros are allowed: "0127" is 127.
    while (digits < address.size() && address[digits] >= '0' && address[digits] <= '9') {
      value = value * 10 + (address[digits] - '0');
      if (value > 255) return false;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    address.remove_prefix(digits);
    if (++fields == 4) return address.empty();
    if (address.empty() || address.front() != '.') return false;
    address.remove_prefix(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  std::string_view filter = input.substr(0, lf);
  std::string_view address =
      lf == std::string_view::npos ? std::string_view{} : input.substr(lf + 1);

  const bool admitted = qftp::IPFilterTest(filter, address);
  if (qftp::IPFilterTest("", address)) std::abort();
  if (qftp::IPFilterTest("0.0.0.0", address) != WellFormed(address)) std::abort();
  if (admitted && !WellFormed(address)) std::abort();
  if (admitted && !qftp::IPFilterTest(std::string(filter) + ";(0.0.0.0)", address)) std::abort();
  return 0;
}
