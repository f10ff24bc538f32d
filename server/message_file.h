// A welcome or goodbye file being sent as the continuation of a multi-line reply. Lines are read
// one at a time (LF ends a line, CR is dropped, at most 249 characters kept), so every reply line
// with its code, separator and CR LF fits in 255 characters.
#pragma once

#include <string>

#include "platform/transfer_file.h"

namespace qftp {

class MessageFile {
 public:
  static constexpr size_t kMaxLine = 249;

  // Opens the file; a file that cannot be opened reads as empty.
  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return open_; }
  bool AtEnd() const { return atEnd_; }
  // The next line; at the end of the file the end flag is set and the line ends there.
  std::string ReadLine();

 private:
  bool NextByte(char& c);

  TransferFile file_;
  bool open_ = false;
  bool atEnd_ = false;
  char buffer_[512];
  size_t size_ = 0, pos_ = 0;
};

}  // namespace qftp
