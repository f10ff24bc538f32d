// What the viewer shows of a fetched file: all of it, or the beginning of a very large one.
#pragma once

#include <cstddef>
#include <string>

namespace qftp {

struct ViewerText {
  std::string text;         // the bytes shown
  unsigned long long size;  // the whole file's size
  bool truncated = false;   // text is only the beginning
  std::string error;        // the I/O error when the file could not be read
};

// Reads at most `limit` bytes of the file at `path`.
ViewerText ReadViewerText(const std::string& path, size_t limit = 4 * 1024 * 1024);

}  // namespace qftp
