#include "server/facts.h"

#include <cstdio>
#include <ctime>

namespace qftp {

std::string TimeVal(long long seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm when{};
  if (static_cast<long long>(t) != seconds || gmtime_r(&t, &when) == nullptr) return "";
  const long long year = 1900LL + when.tm_year;
  if (year < 0 || year > 9999) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d", year, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::optional<long long> ParseTimeVal(std::string_view text) {
  size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    if (dot + 1 == text.size()) return std::nullopt;
    for (char c : text.substr(dot + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    text = text.substr(0, dot);
  }
  if (text.size() != 14) return std::nullopt;
  int field[6];
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    field[i] = 0;
    for (int k = 0; k < widths[i]; ++k, ++pos) {
      char c = text[pos];
      if (c < '0' || c > '9') return std::nullopt;
      field[i] = field[i] * 10 + (c - '0');
    }
  }
  std::tm when{};
  when.tm_year = field[0] - 1900;
  when.tm_mon = field[1] - 1;
  when.tm_mday = field[2];
  when.tm_hour = field[3];
  when.tm_min = field[4];
  when.tm_sec = field[5];
  std::time_t seconds = timegm(&when);
  // timegm folds overflowing fields into the next ones; a date that does not come back as given
  // (month 13, 31 April, hour 24) is no date.
  std::tm check{};
  if (gmtime_r(&seconds, &check) == nullptr || check.tm_year != when.tm_year ||
      check.tm_mon != field[1] - 1 || check.tm_mday != field[2] || check.tm_hour != field[3] ||
      check.tm_min != field[4] || check.tm_sec != field[5]) {
    return std::nullopt;
  }
  return static_cast<long long>(seconds);
}

void AppendFactsLine(std::string& out, const Facts& facts, std::string_view name) {
  char number[64];
  out += "type=";
  out += facts.type;
  out += ";size=";
  std::snprintf(number, sizeof number, "%llu", facts.size);
  out += number;
  std::string modify = TimeVal(facts.mtime);
  if (!modify.empty()) {
    out += ";modify=";
    out += modify;
  }
  out += ";perm=";
  out += facts.perm;
  out += ";unique=";
  std::snprintf(number, sizeof number, "%llxX%llx", facts.device, facts.inode);
  out += number;
  out += "; ";
  out += name;
  out += "\r\n";
}

std::string_view PermFact(bool isDirectory, int rights) {
  // Files: read (r); with write rights also append, delete, rename, write. Directories: enter,
  // list; with write rights also create files and directories and purge them.
  if (isDirectory) return rights >= 2 ? "elcmp" : rights >= 1 ? "el" : "";
  return rights >= 2 ? "radfw" : rights >= 1 ? "r" : "";
}

}  // namespace qftp
