#include "client/reply_fields.h"

namespace qftp {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string MakeSAddr(std::string_view dotted, int port) {
  std::string text(dotted);
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text + ',' + std::to_string(port / 256) + ',' + std::to_string(port % 256);
}

std::optional<int> PasvPort(std::string_view line) {
  if (line.size() < 4 || line.substr(0, 4) != "227 ") return std::nullopt;
  const std::string_view text = line.substr(4);
  const size_t open = text.find('(');
  size_t at = open != std::string_view::npos ? open + 1 : text.find_first_of("0123456789");
  if (at == std::string_view::npos) return std::nullopt;
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != ',')) return std::nullopt;
    int value = 0, digits = 0;
    for (; at < text.size() && IsDigit(text[at]) && digits < 3; ++at, ++digits) {
      value = value * 10 + (text[at] - '0');
    }
    if (digits == 0 || value > 255) return std::nullopt;
    numbers[i] = value;
  }
  if (open != std::string_view::npos) {
    if (at >= text.size() || text[at] != ')') return std::nullopt;
  } else if (at < text.size() && (IsDigit(text[at]) || text[at] == ',')) {
    return std::nullopt;
  }
  return numbers[4] * 256 + numbers[5];
}

std::optional<int> EpsvPort(std::string_view line) {
  if (line.size() < 4 || line.substr(0, 4) != "229 ") return std::nullopt;
  const size_t open = line.find('(');
  if (open == std::string_view::npos || line.size() - open < 7) return std::nullopt;
  const char d = line[open + 1];
  if (d < 33 || d > 126 || IsDigit(d) || line[open + 2] != d || line[open + 3] != d) {
    return std::nullopt;
  }
  size_t at = open + 4;
  int port = 0, digits = 0;
  for (; at < line.size() && IsDigit(line[at]) && digits < 5; ++at, ++digits) {
    port = port * 10 + (line[at] - '0');
  }
  if (digits == 0 || port < 1 || port > 65535) return std::nullopt;
  if (at + 1 >= line.size() || line[at] != d || line[at + 1] != ')') return std::nullopt;
  return port;
}

std::string MakeEprt(std::string_view address, int port) {
  const bool ipv6 = address.find(':') != std::string_view::npos;
  return std::string(ipv6 ? "|2|" : "|1|") + std::string(address) + '|' + std::to_string(port) +
         '|';
}

std::string QuotedDirectory(std::string_view line) {
  if (line.size() < 5) return {};
  std::string changed(line);
  char delimiter = changed[4];
  changed[4] = ' ';
  size_t end = changed.find(delimiter);
  if (end == std::string::npos || end <= 5) return {};
  return changed.substr(5, end - 5);
}

}  // namespace qftp
