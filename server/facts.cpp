/*
 * Converts file times between seconds since the epoch and the UTC "YYYYMMDDHHMMSS" form, and
 * builds the text of machine-readable listings. ParseFactList turns a client's fact names into
 * bits, FactList turns bits back into names, and AppendFactsLine writes one entry's chosen facts
 * and then its name, in the same order kFactNames gives. The functions keep no state and work only
 * on their arguments.
 */
#include "server/facts.h"

#include <cstdio>
#include <ctime>

namespace qftp {

std::string TimeVal(long long seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm when{};
  // The round trip through time_t turns away seconds that a narrower time_t would cut short,
  // instead of formatting a wrong time.
  if (static_cast<long long>(t) != seconds || gmtime_r(&t, &when) == nullptr) return "";
  const long long year = 1900LL + when.tm_year;
  // Only four-digit years fit the form, so 0 gives "19700101000000" while a year past 9999 gives
  // "".
  if (year < 0 || year > 9999) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d", year, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::optional<long long> ParseTimeVal(std::string_view text) {
  size_t dot = text.find('.');
  // A fraction must be one or more digits and is then dropped: "20240105134500.5" parses like
  // "20240105134500", but "20240105134500." is refused.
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

namespace {

struct FactName {
  FactSet bit;
  std::string_view name;
};
// In the order of a facts line.
constexpr FactName kFactNames[] = {{kFactType, "type"},
                                   {kFactSize, "size"},
                                   {kFactModify, "modify"},
                                   {kFactPerm, "perm"},
                                   {kFactUnique, "unique"}};

// Only `a` is folded to lower case, so `b` must already be lower case, as every name in kFactNames
// is.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

FactSet ParseFactList(std::string_view list) {
  FactSet set = 0;
  // Unknown and empty names ("type;;size") match nothing, and a repeated name sets the same bit
  // again; "Size;TYPE" gives 3.
  while (!list.empty()) {
    size_t end = list.find(';');
    std::string_view name = list.substr(0, end);
    for (const FactName& fact : kFactNames) {
      if (SameName(name, fact.name)) set |= fact.bit;
    }
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
  }
  return set;
}

std::string FactList(FactSet set, bool marked) {
  std::string out;
  for (const FactName& fact : kFactNames) {
    const bool in = (set & fact.bit) != 0;
    // With `marked` every fact is listed, so set 3 gives "type*;size*;modify;perm;unique;".
    if (!in && !marked) continue;
    out += fact.name;
    if (in && marked) out += '*';
    out += ';';
  }
  return out;
}

void AppendFactsLine(std::string& out, const Facts& facts, std::string_view name, FactSet shown) {
  char number[64];
  if (shown & kFactType) {
    out += "type=";
    out += facts.type;
    out += ';';
  }
  if (shown & kFactSize) {
    std::snprintf(number, sizeof number, "size=%llu;", facts.size);
    out += number;
  }
  // A chosen modify fact is left out when TimeVal gives "" for the time, so the line never carries
  // an empty value.
  std::string modify = (shown & kFactModify) ? TimeVal(facts.mtime) : "";
  if (!modify.empty()) {
    out += "modify=";
    out += modify;
    out += ';';
  }
  if (shown & kFactPerm) {
    out += "perm=";
    out += facts.perm;
    out += ';';
  }
  if (shown & kFactUnique) {
    // Device and inode go out in hex joined by "X": device 0x803 and inode 0x1a2b give
    // "unique=803X1a2b;".
    std::snprintf(number, sizeof number, "unique=%llxX%llx;", facts.device, facts.inode);
    out += number;
  }
  out += ' ';
  out += name;
  out += "\r\n";
}

std::string_view PermFact(bool isDirectory, int rights) {
  // Files: read (r); with write rights also append, delete, rename, write. Directories: enter,
  // list; with write rights also create files and directories and purge them.
  if (isDirectory) return rights >= 2 ? "elcmp" : rights >= 1 ? "el" : "";
  // A rights code below 1 gives an empty perm fact.
  return rights >= 2 ? "radfw" : rights >= 1 ? "r" : "";
}

}  // namespace qftp
