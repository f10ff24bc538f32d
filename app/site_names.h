// The site names of the client's site file, as the main window lists them in both site boxes:
// every line that begins with "[" gives the text between it and the first "]" (an empty name when
// the line has no "]"), in file order. Other lines are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qftp {

struct SiteNames {
  std::vector<std::string> names;
  bool truncated = false;  // the file held more sites than the limit
  bool readable = true;    // false when the file could not be opened
};

// Names keep at most 255 characters. A file of any size or content is read in bounded memory:
// a line longer than a name is skipped past, and at most maxNames names are taken.
SiteNames ReadSiteNames(const std::string& path, size_t maxNames = 10000);

}  // namespace qftp
