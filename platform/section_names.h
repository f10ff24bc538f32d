// The section names of an INI file, read as plain text so that they come out in file order and
// spelt as stored: the client's sites (FTPC.INI) for the site boxes and the client dialog, the
// users (FTPS.INI) for the server dialog.
//
// Each line whose first byte is "[" gives the bytes after it up to its first "]", or the empty
// name when the line has none ("[Open" lists ""). A head preceded by blanks is not one; every
// other line is skipped. Names are never cut: a cut name would name another section, so a name
// longer than kMaxSectionName is left out whole and counted.
//
// The file is read in blocks, never whole, so a file of any size costs at most kMaxSectionName
// bytes for each name kept and maxNames names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qftp {

// The longest name listed: the longest text the INI accessor reads.
constexpr size_t kMaxSectionName = 1023;
constexpr size_t kMaxSectionNames = 10000;

struct SectionNames {
  std::vector<std::string> names;
  size_t tooLong = 0;      // heads left out because their name is longer than kMaxSectionName
  bool truncated = false;  // more heads followed the first maxNames, and were not read
  // The errno of a file that exists but cannot be read (a directory, a FIFO, no permission); a
  // missing file is no error and has no names.
  int error = 0;
};

SectionNames ReadSectionNames(const std::string& path, size_t maxNames = kMaxSectionNames);

}  // namespace qftp
