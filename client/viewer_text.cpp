#include "client/viewer_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qftp {

ViewerText ReadViewerText(const std::string& path, size_t limit) {
  ViewerText result{{}, 0, false, {}};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd == -1 || ::fstat(fd, &st) != 0) {
    result.error = "Cannot read " + path + ": " + std::strerror(errno);
    if (fd != -1) ::close(fd);
    return result;
  }
  result.size = static_cast<unsigned long long>(st.st_size);
  result.text.resize(std::min<unsigned long long>(result.size, limit));
  size_t done = 0;
  while (done < result.text.size()) {
    ssize_t got = ::read(fd, result.text.data() + done, result.text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = "Cannot read " + path + ": " + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  result.text.resize(done);
  result.truncated = done < result.size;
  return result;
}

}  // namespace qftp
