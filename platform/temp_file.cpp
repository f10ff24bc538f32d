/*
 * Thin wrappers over open, write, read, close and unlink. TempFile owns one descriptor and keeps
 * the errno of its last failure, while ReadFileHead and RemoveFile work by path.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qftp {

TempFile::~TempFile() {
  Close();
}

bool TempFile::Create(const std::string& path) {
  Close();
  // O_NOFOLLOW makes the open fail on a symbolic link, so the data never lands in a link's target.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ == -1) lastErrno_ = errno;
  return fd_ != -1;
}

bool TempFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the loop carries on from where it stopped and
    // retries after EINTR.
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      lastErrno_ = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool TempFile::Close() {
  if (fd_ == -1) return true;
  const int fd = fd_;
  // fd_ is cleared before close, so a failed close still leaves nothing to close twice.
  fd_ = -1;
  if (::close(fd) == 0) return true;
  lastErrno_ = errno;
  return false;
}

FileHead ReadFileHead(const std::string& path, size_t limit) {
  FileHead head;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd == -1) {
    head.error = errno;
    return head;
  }
  // One byte beyond the limit tells whether there is more.
  head.bytes.resize(limit + 1);
  size_t done = 0;
  while (done < head.bytes.size()) {
    ssize_t got = ::read(fd, head.bytes.data() + done, head.bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) head.error = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  // For example, with limit 100 and a 150-byte file, 101 bytes are read, more is true and bytes is
  // cut back to 100.
  head.more = done > limit;
  head.bytes.resize(std::min(done, limit));
  return head;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace qftp
