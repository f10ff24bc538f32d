// The listing decoder: UNIX-style long listing lines ("-rw-r--r-- 1 owner group 5 Jan 1 10:00
// name") become entries. The first character tells the kind ("-" file, "d" or "l" directory; any
// other line is skipped, so a listing in another style gives no entries); the name is what
// follows the eighth blank-separated field, inner blanks kept, and a link's " -> target" is cut
// off. Names keep their bytes exactly; a line is read up to its first 255 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_view.h"

namespace qftp {

// One line, without its line end.
std::optional<Entry> DecodeLine(std::string_view line);
// A whole listing: lines end with LF or CR LF.
std::vector<Entry> DecodeListing(std::string_view text);

struct DecodedDir {
  std::vector<Entry> entries;
  std::string error;  // the I/O error when the file could not be read; empty otherwise
};
// DecodeDir: the listing file at `path`.
DecodedDir DecodeDir(const std::string& path);

}  // namespace qftp
