#include "client/reply_fields.h"

namespace qftp {

std::string MakeSAddr(std::string_view dotted, int port) {
  std::string text(dotted);
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text + ',' + std::to_string(port / 256) + ',' + std::to_string(port % 256);
}

std::string PasvPortPart(std::string_view reply) {
  size_t open = reply.find('(');
  size_t close = reply.find(')');
  std::string_view inside;
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    inside = reply.substr(open + 1, close - open - 1);
  }
  std::string text(inside);
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',');
    text = comma == std::string::npos ? std::string() : text.substr(comma + 1, 20);
  }
  return text;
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
