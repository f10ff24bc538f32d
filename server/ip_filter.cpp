#include "server/ip_filter.h"

#include <array>
#include <cstdint>
#include <optional>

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

}  // namespace

bool IPFilterTest(std::string_view filter, std::string_view address) {
  std::optional<Quad> peer = ParseQuad(address);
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
    if (pattern && Matches(*pattern, *peer)) return allow;
  }
  return false;
}

}  // namespace qftp
