#include "platform/transfer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qftp {
namespace {

// O_NONBLOCK: opening a FIFO must never wait for a writer; O_NOCTTY: a terminal named by a client
// never becomes ours.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool TransferFile::OpenRead(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) {
    lastErrno_ = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
    lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  written_ = 0;
  return true;
}

bool TransferFile::CreateWrite(const std::string& path) {
  Close();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // Truncation happens only once the descriptor is known to be a regular file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0644);
  if (fd < 0) {
    lastErrno_ = errno;
    return false;
  }
  // An empty file is not truncated: on ext4 a truncation makes the close of the rewritten file
  // wait until its data is on disk.
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || (st.st_size > 0 && ftruncate(fd, 0) < 0)) {
    lastErrno_ = errno ? errno : EINVAL;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  written_ = 0;
  return true;
}

int TransferFile::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastErrno_ = errno;
      return lastErrno_;
    }
    data += n;
    size -= static_cast<size_t>(n);
    written_ += n;
  }
  return 0;
}

ssize_t TransferFile::Read(char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastErrno_ = errno;
    return n;
  }
}

void TransferFile::Close() {
  if (fd_ != -1) ::close(fd_);
  fd_ = -1;
}

}  // namespace qftp
