/*
 * Parses the arguments of the two active-mode address commands: PORT's six comma-separated decimal
 * fields and EPRT's delimited family, host and port. DataPeerHost canonicalizes a host for a data
 * connection. Checks on the form of a host are left to the functions of net/address.h.
 */
#include "server/data_address.h"

#include <vector>

#include "net/address.h"

namespace qftp {

std::optional<DataAddress> ParsePortArgument(std::string_view argument) {
  int fields[6];
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    int value = 0;
    size_t digits = 0;
    while (pos < argument.size() && argument[pos] >= '0' && argument[pos] <= '9') {
      value = value * 10 + (argument[pos] - '0');
      ++pos;
      // A fourth digit fails at once, so "0001" is refused and value cannot grow past 999.
      if (++digits > 3) return std::nullopt;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    fields[i] = value;
    if (i < 5) {
      if (pos >= argument.size() || argument[pos] != ',') return std::nullopt;
      ++pos;
    }
  }
  // Any text after the sixth field fails the whole argument.
  if (pos != argument.size()) return std::nullopt;
  DataAddress a;
  a.host = std::to_string(fields[0]) + '.' + std::to_string(fields[1]) + '.' +
           std::to_string(fields[2]) + '.' + std::to_string(fields[3]);
  // For example, the fields 4,1 give port 4 * 256 + 1 = 1025.
  a.port = fields[4] * 256 + fields[5];
  return a;
}

EprtArgument ParseEprtArgument(std::string_view argument, bool controlIpv6) {
  using Verdict = EprtArgument::Verdict;
  EprtArgument result;
  // An argument of fewer than two bytes, or one that starts with a byte outside printable ASCII,
  // returns result unchanged.
  if (argument.size() < 2 || argument[0] < 33 || argument[0] > 126) return result;
  const char delimiter = argument[0];
  std::vector<std::string_view> fields;
  size_t pos = 1;
  while (fields.size() < 4) {
    size_t next = argument.find(delimiter, pos);
    if (next == std::string_view::npos) break;
    fields.push_back(argument.substr(pos, next - pos));
    pos = next + 1;
  }
  if (fields.size() != 3 || pos != argument.size()) return result;
  const std::string_view family = fields[0], host = fields[1], port = fields[2];
  // The family must match the control connection: "2" for IPv6 and "1" otherwise.
  if (family != (controlIpv6 ? "2" : "1")) {
    result.verdict = Verdict::kWrongFamily;
    return result;
  }
  // At most five digits keep number within 99999, so it fits an int before its range is checked.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos) {
    return result;
  }
  int number = 0;
  for (char c : port) number = number * 10 + (c - '0');
  if (number < 1 || number > 65535 || !IsAddressOfFamily(std::string(host), controlIpv6)) {
    return result;
  }
  result.verdict = Verdict::kOk;
  result.address = {std::string(host), number};
  return result;
}

std::optional<std::string> DataPeerHost(const std::string& host) {
  std::optional<std::string> canonical = CanonicalAddress(host);
  // Only a unicast address is accepted as a data peer.
  if (!canonical || !IsUnicastAddress(*canonical)) return std::nullopt;
  return canonical;
}

}  // namespace qftp
