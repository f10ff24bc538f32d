// What the viewer shows of a fetched file: all of it, or only its beginning.
#pragma once

#include <cstddef>
#include <string>

namespace qftp {

struct ViewerText {
  std::string text;        // the bytes shown
  bool truncated = false;  // text is only the beginning of the file
  std::string error;       // the I/O error when the file could not be read
};

// Reads at most `limit` bytes of the file at `path`.
ViewerText ReadViewerText(const std::string& path, size_t limit);

}  // namespace qftp
