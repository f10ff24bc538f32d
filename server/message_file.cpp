/*
 * Hands out a message file line by line through a 512-byte buffer: NextByte refills the buffer
 * whenever it is drained, and ReadLine stops at LF or at the end, where it sets the end flag.
 */
#include "server/message_file.h"

namespace qftp {

void MessageFile::Open(const std::string& path) {
  file_.OpenRead(path);
  open_ = true;
  atEnd_ = false;
  size_ = pos_ = 0;
}

void MessageFile::Close() {
  file_.Close();
  open_ = false;
}

bool MessageFile::NextByte(char& c) {
  if (pos_ == size_) {
    if (!file_.IsOpen()) return false;
    ssize_t n = file_.Read(buffer_, sizeof buffer_);
    if (n <= 0) return false;  // end of file, or a read error: reading ends at once
    size_ = static_cast<size_t>(n);
    pos_ = 0;
  }
  c = buffer_[pos_++];
  return true;
}

std::string MessageFile::ReadLine() {
  std::string line;
  char c;
  for (;;) {
    if (!NextByte(c)) {
      atEnd_ = true;
      break;
    }
    if (c == '\n') break;
    if (c == '\r') continue;
    // Characters past kMaxLine are dropped, not carried over to the next line.
    if (line.size() < kMaxLine) line += c;
  }
  return line;
}

}  // namespace qftp
