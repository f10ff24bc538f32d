// The file of one transfer: a regular file opened for reading (downloads) or created for writing
// (uploads). Only regular files are ever opened: a FIFO or a device named by a client could block
// the program or reach hardware, so they are refused before anything else happens to them.
#pragma once

#include <sys/types.h>

#include <string>

namespace qftp {

namespace fs {
class ConfinedDir;
}

class TransferFile {
 public:
  TransferFile() = default;
  ~TransferFile() { Close(); }
  TransferFile(const TransferFile&) = delete;
  TransferFile& operator=(const TransferFile&) = delete;

  // Opens an existing regular file for reading. False (errno in LastErrno) otherwise; a path that
  // is not a regular file gives ENOENT-like EISDIR/EINVAL without being opened for long.
  bool OpenRead(const std::string& path);
  // Creates a regular file, or empties an existing one, for writing (mode 0644 before umask).
  // Refuses anything that exists and is not a regular file, a symbolic link included.
  bool CreateWrite(const std::string& path);
  // CreateWrite in two steps, so that a caller can look at the file (Id) before it empties it.
  bool OpenWrite(const std::string& path);
  // Creates a regular file that does not exist yet; fails (EEXIST) when the name exists in any
  // form, a symbolic link included.
  bool CreateNew(const std::string& path);
  // The same opens for `rel` beneath `dir` (see confined_dir.h): no link in any component of
  // `rel` leads out of `dir`, and a link as the uploaded name itself is refused.
  bool OpenRead(const fs::ConfinedDir& dir, const std::string& rel);
  bool OpenWrite(const fs::ConfinedDir& dir, const std::string& rel);
  bool CreateNew(const fs::ConfinedDir& dir, const std::string& rel);
  bool Truncate();
  // Moves the write position (resumed or appended uploads); false when the file is shorter
  // than `offset`: writing there would leave a hole of zeros in it.
  bool SeekForWrite(off_t offset);
  // The current size of the open file; -1 when it cannot be told.
  off_t CurrentSize() const;
  // Writes every byte; returns 0 or the errno of the failure (ENOSPC, EFBIG, EIO ...).
  int WriteAll(const char* data, size_t size);
  // Reads up to size bytes; -1 on error (errno in LastErrno), 0 at the end.
  ssize_t Read(char* data, size_t size);

  bool IsOpen() const { return fd_ != -1; }
  // The open file's identity (device, inode): two names of one file give the same.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const Identity&) const = default;
  };
  Identity Id() const { return id_; }
  // The size of a file opened for reading, as it was when it was opened.
  off_t SizeAtOpen() const { return sizeAtOpen_; }
  int Fd() const { return fd_; }
  int LastErrno() const { return lastErrno_; }
  // Bytes written so far (uploads); CountWritten adds bytes written through Fd() directly.
  off_t Written() const { return written_; }
  void CountWritten(off_t bytes) { written_ += bytes; }
  void Close();

 private:
  // Takes `fd` (or its failure) as the open file when it is a regular file.
  bool Adopt(int fd);

  int fd_ = -1;
  int lastErrno_ = 0;
  off_t written_ = 0;
  off_t sizeAtOpen_ = 0;
  Identity id_;
};

}  // namespace qftp
