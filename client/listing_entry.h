// One entry of a pane's listing, as the client core holds it and the window shows it: the name
// exactly as the server listed it (the bytes sent back in commands), its kind, and the details a
// listing may give (size, date and time, permissions). A detail the server did not give, or gave
// in a form the decoder does not take, is left unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qftp {

// What the date of an entry holds. A Unix listing gives the server's local wall-clock time (a
// date and time, or a date alone for older files); MLSD gives a time in UTC.
enum class EntryTime : uint8_t { kNone, kDate, kDateTime, kUtc };

struct Entry {
  Entry() = default;
  // An entry whose details are unknown.
  Entry(std::string entryName, bool isDirectory)
      : name(std::move(entryName)), directory(isDirectory) {}

  std::string name;
  // A directory, or a symbolic link (which may lead to one): both get the folder picture, and
  // Delete sends RMD for them.
  bool directory = false;
  bool link = false;
  bool sizeKnown = false;
  uint64_t size = 0;
  EntryTime timeKind = EntryTime::kNone;
  // Seconds since 1970-01-01 00:00 of the listed date and time, read as if it were UTC (for
  // kUtc it is UTC).
  int64_t time = 0;
  // As listed: "-rw-r--r--" from a Unix listing, the "perm" fact of MLSD ("radfw").
  std::string permissions;

  bool operator==(const Entry&) const = default;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and the year a count of
// days falls in.
int64_t DaysFromCivil(int64_t year, int month, int day);
int64_t YearOfDays(int64_t days);

// The listing as a pane holds it: "." (the directory itself) is left out, and ".." (the way up)
// is always there, as a directory, also where the server did not list it (it is added at the
// end; the pane shows it first whatever its place).
void ShapeListing(std::vector<Entry>& entries);

}  // namespace qftp
