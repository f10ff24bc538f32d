#include "platform/transfer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/confined_dir.h"

namespace qftp {
namespace {

// O_NONBLOCK: opening a FIFO must never wait for a writer; O_NOCTTY: a terminal named by a client
// never becomes ours.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool TransferFile::OpenRead(const std::string& path) {
  Close();
  return Adopt(::open(path.c_str(), O_RDONLY | kOpenFlags));
}

bool TransferFile::OpenRead(const fs::ConfinedDir& dir, const std::string& rel) {
  Close();
  return Adopt(dir.Open(rel, O_RDONLY | kOpenFlags));
}

bool TransferFile::Adopt(int fd) {
  if (fd < 0) {
    lastErrno_ = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) < 0) {
    lastErrno_ = errno;
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  written_ = 0;
  sizeAtOpen_ = st.st_size;
  id_ = {st.st_dev, st.st_ino};
  return true;
}

bool TransferFile::CreateWrite(const std::string& path) {
  return OpenWrite(path) && Truncate();
}

bool TransferFile::OpenWrite(const std::string& path) {
  Close();
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return false;
  }
  // SECURITY: O_NOFOLLOW: a symbolic link planted under the upload's name (also between the
  // lstat and the open) would make the upload overwrite whatever it points to.
  return Adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | kOpenFlags, 0644));
}

bool TransferFile::OpenWrite(const fs::ConfinedDir& dir, const std::string& rel) {
  Close();
  // Looked at first, so that nothing but a regular file is ever opened for writing.
  const int existing = dir.Open(rel, O_PATH | O_NOFOLLOW);
  if (existing >= 0) {
    struct stat st {};
    const bool regular = fstat(existing, &st) == 0 && S_ISREG(st.st_mode);
    ::close(existing);
    if (!regular) {
      lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
      return false;
    }
  }
  return Adopt(dir.Open(rel, O_WRONLY | O_CREAT | O_NOFOLLOW | kOpenFlags, 0644));
}

bool TransferFile::CreateNew(const std::string& path) {
  Close();
  return Adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0644));
}

bool TransferFile::CreateNew(const fs::ConfinedDir& dir, const std::string& rel) {
  Close();
  return Adopt(dir.Open(rel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0644));
}

bool TransferFile::Truncate() {
  // An empty file is not truncated: on ext4 a truncation makes the close of the rewritten file
  // wait until its data is on disk.
  if (sizeAtOpen_ > 0 && ftruncate(fd_, 0) < 0) {
    lastErrno_ = errno;
    Close();
    return false;
  }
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

namespace qftp {

bool TransferFile::SeekForWrite(off_t offset) {
  off_t size = CurrentSize();
  if (size < 0 || offset > size) {
    lastErrno_ = EINVAL;
    return false;
  }
  if (::lseek(fd_, offset, SEEK_SET) < 0) {
    lastErrno_ = errno;
    return false;
  }
  return true;
}

off_t TransferFile::CurrentSize() const {
  struct stat st;
  if (fd_ == -1 || fstat(fd_, &st) < 0) return -1;
  return st.st_size;
}

}  // namespace qftp
