/*
 * Decodes one MLSD line, "facts SP name", into an Entry, or gives nothing when the line breaks a
 * bound or a rule. ReadFacts splits the facts at ';' and Record keeps the five facts in use, each
 * at most once. DecodeMlsdLine takes the kind from "type" and turns size, modify and perm (or
 * unix.mode) into the Entry's details. A fact that is present but malformed drops the whole line
 * instead of leaving that detail unknown.
 */
#include "client/mlsd_facts.h"

namespace qftp {
namespace {

constexpr int kMostFacts = 32;
constexpr size_t kMostPermBytes = 16;

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Setting bit 0x20 maps ASCII capitals onto small letters, so "TYPE" matches "type".
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(std::string_view digits) {
  int value = 0;
  // Only called on runs of two or four digits that Digits has checked, so the int cannot overflow.
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool Control(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 127;
}

enum class Kind { kUnknown, kFile, kDirectory, kLink, kSelf, kParent };

Kind KindOf(std::string_view type) {
  if (SameText(type, "file")) return Kind::kFile;
  if (SameText(type, "dir")) return Kind::kDirectory;
  if (SameText(type, "cdir")) return Kind::kSelf;
  if (SameText(type, "pdir")) return Kind::kParent;
  if (SameText(type, "OS.unix=symlink") || SameText(type, "OS.unix=slink") ||
      StartsWith(type, "OS.unix=slink:")) {
    return Kind::kLink;
  }
  return Kind::kUnknown;
}

// YYYYMMDDHHMMSS with an optional fraction of a second.
bool TakeModify(std::string_view value, Entry& entry) {
  const size_t dot = value.find('.');
  const std::string_view whole = value.substr(0, dot);
  // Exactly 14 digits must come before any dot; a fraction of one to nine digits is checked but
  // not kept.
  if (whole.size() != 14 || !Digits(whole)) return false;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = value.substr(dot + 1);
    if (fraction.size() > 9 || !Digits(fraction)) return false;
  }
  const int year = Number(whole.substr(0, 4)), month = Number(whole.substr(4, 2)),
            day = Number(whole.substr(6, 2)), hour = Number(whole.substr(8, 2)),
            minute = Number(whole.substr(10, 2)), second = Number(whole.substr(12, 2));
  // A second of 60 allows a leap second; the day may be 1 to 31 in any month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  // For example, "19700102000130" gives 1*86400 + 0 + 60 + 30 = 86490.
  entry.time = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  entry.timeKind = EntryTime::kUtc;
  return true;
}

bool TakeSize(std::string_view value, Entry& entry) {
  // Nineteen digits stay below 10^19, which fits in uint64_t, so the sum cannot wrap.
  if (value.size() > 19 || !Digits(value)) return false;
  uint64_t size = 0;
  for (char c : value) size = size * 10 + static_cast<uint64_t>(c - '0');
  entry.size = size;
  entry.sizeKnown = true;
  return true;
}

// RFC 3659 gives the letters acdeflmprw; servers add their own (pyftpdlib's "M", "T").
bool PermLetters(std::string_view value) {
  if (value.size() > kMostPermBytes) return false;
  for (char c : value) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The facts in use, each at most once.
struct Facts {
  std::string_view type, size, modify, perm, mode;
  // seen[i] follows Record's table order: type, size, modify, perm, unix.mode.
  bool seen[5] = {};
};

bool Record(Facts& facts, std::string_view name, std::string_view value) {
  const std::pair<const char*, std::string_view Facts::*> known[] = {
      {"type", &Facts::type}, {"size", &Facts::size},      {"modify", &Facts::modify},
      {"perm", &Facts::perm}, {"unix.mode", &Facts::mode},
  };
  for (int i = 0; i < 5; ++i) {
    if (!SameText(name, known[i].first)) continue;
    // A fact repeated in any letter case rejects the line; facts missing from the table are
    // skipped.
    if (facts.seen[i]) return false;
    facts.seen[i] = true;
    facts.*known[i].second = value;
  }
  return true;
}

bool ReadFacts(std::string_view text, Facts& facts) {
  for (int count = 0; !text.empty(); ++count) {
    const size_t end = text.find(';');
    // Every fact, the last one too, must end in ';', and a 33rd fact rejects the line.
    if (count == kMostFacts || end == std::string_view::npos) return false;
    const std::string_view fact = text.substr(0, end);
    text.remove_prefix(end + 1);
    const size_t equals = fact.find('=');
    // The name must not be empty, but an empty value is kept; "size=;" then fails in TakeSize.
    if (equals == 0 || equals == std::string_view::npos) return false;
    for (char c : fact) {
      if (Control(c) || c == ' ') return false;
    }
    if (!Record(facts, fact.substr(0, equals), fact.substr(equals + 1))) return false;
  }
  return true;
}

}  // namespace

std::optional<Entry> DecodeMlsdLine(std::string_view line) {
  // The facts end at the first space, so the name is everything after it, spaces included.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 == line.size()) return std::nullopt;
  Facts facts;
  if (!ReadFacts(line.substr(0, blank), facts)) return std::nullopt;
  Entry entry;
  entry.name = std::string(line.substr(blank + 1));
  // A line with no type fact gives an empty type, which KindOf reports as unknown, so the line is
  // dropped.
  switch (KindOf(facts.type)) {
    case Kind::kFile:
      break;
    case Kind::kDirectory:
      entry.directory = true;
      break;
    case Kind::kLink:
      entry.directory = entry.link = true;
      break;
    case Kind::kParent:
      entry.directory = true;
      entry.name = "..";
      break;
    case Kind::kSelf:
    case Kind::kUnknown:
      return std::nullopt;
  }
  // A "dir" or "file" named "." is dropped like cdir, and one named ".." is made a directory, as
  // ShapeListing expects.
  if (entry.name == ".") return std::nullopt;
  if (entry.name == "..") entry.directory = true;
  if (facts.seen[1] && !TakeSize(facts.size, entry)) return std::nullopt;
  if (facts.seen[2] && !TakeModify(facts.modify, entry)) return std::nullopt;
  // perm wins over unix.mode when both are given; the mode is kept as up to six digits.
  if (facts.seen[3]) {
    if (!PermLetters(facts.perm)) return std::nullopt;
    entry.permissions = std::string(facts.perm);
  } else if (facts.seen[4]) {
    if (facts.mode.size() > 6 || !Digits(facts.mode)) return std::nullopt;
    entry.permissions = std::string(facts.mode);
  }
  return entry;
}

}  // namespace qftp
