// Files of the program's private temporary directory: the client's listing and view files.
// They are created empty, written in the order the data arrives, read back from their start and
// removed. Nothing here throws; a failure leaves its errno in LastErrno().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qftp {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates `path` empty (an existing file is emptied), mode 0600, open for writing.
  bool Create(const std::string& path);
  // Writes every byte after what was written before.
  bool WriteAll(std::string_view bytes);
  // Closes the file; false when the close reports that earlier data did not reach the disk.
  // Closing a file that is not open succeeds.
  bool Close();
  bool IsOpen() const { return fd_ != -1; }
  int LastErrno() const { return lastErrno_; }

 private:
  int fd_ = -1;
  int lastErrno_ = 0;
};

struct FileHead {
  std::string bytes;  // at most the limit, from the start of the file
  bool more = false;  // the file holds more than `bytes`
  int error = 0;      // the errno when the file could not be read
};
// The first `limit` bytes of the file at `path`.
FileHead ReadFileHead(const std::string& path, size_t limit);

// Removes the file at `path`; false (errno set) when it could not be removed.
bool RemoveFile(const std::string& path);

}  // namespace qftp
