#pragma once

#include <string>
#include <string_view>

namespace qftp {

// One LIST line, for example (a 1234-byte file written on 5 January of this year at 13:45):
//   "-rw-rw-r--   1 User       Attrib         1234 Jan 05 13:45 README.TXT\r\n"
// Type "d" or "-", a fixed permission/owner text, the size right-aligned in 12 characters (wider
// when it needs more), the local last-write date as "Mmm dd hh:nn" in the current year and
// "Mmm dd  yyyy" otherwise (English month names), the name as the file system gives it, CR LF.
// A time that cannot be converted to a date within the years 0..9999 shows the literal date
// "mmm dd  yyyy". The name is never shortened: a shortened name would name another file.
//
// `mtime` and `now` are seconds since the epoch; `now` only supplies the current year.
std::string FormatListLine(bool isDirectory, unsigned long long size, long long mtime,
                           long long now, std::string_view name);

// Appends the same line to `out`; builds it in place, without temporary strings.
void AppendListLine(std::string& out, bool isDirectory, unsigned long long size, long long mtime,
                    long long now, std::string_view name);

// One NLST line: the name and CR LF.
std::string NlstLine(std::string_view name);
void AppendNlstLine(std::string& out, std::string_view name);

}  // namespace qftp
