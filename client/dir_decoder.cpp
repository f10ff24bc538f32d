#include "client/dir_decoder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qftp {
namespace {

constexpr size_t kMaxLine = 255;
constexpr int kFieldsBeforeName = 8;

std::string_view Trim(std::string_view text) {
  auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && control(text.front())) text.remove_prefix(1);
  while (!text.empty() && control(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<Entry> DecodeLine(std::string_view line) {
  line = line.substr(0, kMaxLine);
  if (line.empty()) return std::nullopt;
  Entry entry;
  switch (line[0]) {
    case '-':
      entry.directory = false;
      break;
    case 'd':
    case 'l':
      entry.directory = true;
      break;
    default:
      return std::nullopt;
  }
  // Eight times: drop the first field. A line with fewer fields ends with its last field, which
  // is put back whenever the text runs empty.
  std::string_view text = line, remembered;
  for (int i = 0; i < kFieldsBeforeName; ++i) {
    if (!text.empty()) {
      remembered = text;
      size_t blank = text.find(' ');
      if (blank != std::string_view::npos) text.remove_prefix(blank + 1);
    } else {
      text = remembered;
    }
    text = Trim(text);
  }
  size_t arrow = text.find(" -> ");
  if (arrow != std::string_view::npos) text = text.substr(0, arrow);
  entry.name = std::string(text);
  return entry;
}

std::vector<Entry> DecodeListing(std::string_view text) {
  std::vector<Entry> entries;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto entry = DecodeLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

DecodedDir DecodeDir(const std::string& path) {
  DecodedDir result;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    result.error = "Cannot read " + path + ": " + std::strerror(errno);
    return result;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    result.error = "Cannot read " + path + ": " + std::strerror(errno);
    return result;
  }
  result.entries = DecodeListing(text.str());
  return result;
}

}  // namespace qftp
