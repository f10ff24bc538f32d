#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qftp {

// Machine-readable listings and file times, as MLSD, MLST, MDTM and MFMT exchange them.
//
// A time value is the UTC time as "YYYYMMDDHHMMSS" (fractions of a second may follow a "." on
// input and are ignored). A facts line is the facts, each "name=value;", a blank, the name:
//   "type=file;size=1234;modify=20240105134500;perm=radfw;unique=803X1a2b; README.TXT"

// "YYYYMMDDHHMMSS" of seconds since the epoch; "" when the time has no such form.
std::string TimeVal(long long seconds);
// Seconds since the epoch of a time value; nullopt when it is not one (a wrong length, not
// digits, a month 13, the 31st of April ...).
std::optional<long long> ParseTimeVal(std::string_view text);

struct Facts {
  std::string_view type;  // "file", "dir"
  unsigned long long size = 0;
  long long mtime = 0;
  std::string_view perm;  // letters of RFC 3659's perm fact
  unsigned long long device = 0, inode = 0;
};
// The facts a listing shows, as bits; OPTS MLST chooses them, all are shown until it does.
using FactSet = unsigned;
inline constexpr FactSet kFactType = 1, kFactSize = 2, kFactModify = 4, kFactPerm = 8,
                         kFactUnique = 16, kAllFacts = 31;
// The facts named by OPTS MLST's list ("type;size;modify;"): names without regard to case, each
// ended by ";" (the last one may lack it); names of facts not offered are left out.
FactSet ParseFactList(std::string_view list);
// "type;size;" for the facts of `set`, in the order of a facts line; with `marked`, every fact
// offered and "*" after those of `set` (as FEAT shows them: "type*;size*;modify;perm;unique;").
std::string FactList(FactSet set, bool marked = false);

// Appends the facts of `shown`, "; ", the name and CR LF.
void AppendFactsLine(std::string& out, const Facts& facts, std::string_view name,
                     FactSet shown = kAllFacts);

// The perm fact for a file or a directory under the rights code of its directory (0, 1, 2).
std::string_view PermFact(bool isDirectory, int rights);

}  // namespace qftp
