#include "server/ip_filter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "net/address.h"

namespace qftp {
namespace {

constexpr int kMaxEntries = 32;

using Quad = std::array<std::uint8_t, 4>;

// Reads exactly four dot-separated decimal numbers 0..255; anything else gives nullopt.
std::optional<Quad> ParseQuad(std::string_view text) {
  Quad quad{};
  for (int i = 0; i < 4; ++i) {
    size_t end = (i < 3) ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view number = text.substr(0, end);
    if (number.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return std::nullopt;
    }
    quad[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(i < 3 ? end + 1 : end);
  }
  return quad;
}

bool Matches(const Quad& pattern, const Quad& address) {
  for (int i = 0; i < 4; ++i) {
    if (pattern[i] != 0 && pattern[i] != address[i]) return false;
  }
  return true;
}

// The text form of an IPv6 address: hexadecimal groups and at least two ":" (a dotted IPv4 tail
// allowed). The peer addresses tested come from the socket layer, so the form is enough.
bool LooksLikeIpv6(std::string_view text) {
  int colons = 0;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') {
      ++colons;
    } else if (!hex && c != '.') {
      return false;
    }
  }
  return colons >= 2 && text.size() <= 45;
}

}  // namespace

bool IPFilterTest(std::string_view filter, std::string_view address) {
  // An IPv6 peer has no four numbers to compare: only the entries that match every address
  // (all four numbers 0) decide about it. IPv4 peers reaching an IPv6 socket come here already
  // as their IPv4 address.
  bool ipv6 = LooksLikeIpv6(address);
  std::optional<Quad> peer = ipv6 ? std::optional<Quad>(Quad{}) : ParseQuad(address);
  // SECURITY: an IPv4-mapped IPv6 address ("::ffff:10.0.0.5") reaches that IPv4 host and is
  // judged as it; as IPv6 it would pass every filter that admits "0.0.0.0".
  if (ipv6) {
    std::optional<std::string> canonical = CanonicalAddress(std::string(address));
    if (canonical && canonical->find(':') == std::string::npos) {
      ipv6 = false;
      peer = ParseQuad(*canonical);
    }
  }
  if (!peer) return false;

  for (int count = 0; count < kMaxEntries && !filter.empty(); ++count) {
    size_t semicolon = filter.find(';');
    std::string_view entry = filter.substr(0, semicolon);
    filter =
        (semicolon == std::string_view::npos) ? std::string_view{} : filter.substr(semicolon + 1);

    bool allow = true;
    if (!entry.empty() && entry.front() == '(') {
      if (entry.size() < 2 || entry.back() != ')') continue;
      allow = false;
      entry = entry.substr(1, entry.size() - 2);
    }
    std::optional<Quad> pattern = ParseQuad(entry);
    if (!pattern || (ipv6 && *pattern != Quad{})) continue;
    if (Matches(*pattern, *peer)) return allow;
  }
  return false;
}

}  // namespace qftp
