/*
 * Wraps ReadFileHead: a nonzero error becomes a message naming the path; otherwise the bytes read
 * are returned, with whether more followed.
 */
#include "client/viewer_text.h"

#include <cstring>

#include "platform/temp_file.h"

namespace qftp {

ViewerText ReadViewerText(const std::string& path, size_t limit) {
  FileHead head = ReadFileHead(path, limit);
  ViewerText result;
  if (head.error != 0) {
    result.error = "Cannot read " + path + ": " + std::strerror(head.error);
    return result;
  }
  result.text = std::move(head.bytes);
  result.truncated = head.more;
  return result;
}

}  // namespace qftp
