// The server log VIVIR.LOG: one line per login (level 1 and up) or file operation (level 2),
// appended through a buffer that reaches the disk when it fills and when the log is closed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace qftp {

class ServerLog {
 public:
  ~ServerLog() { Close(); }

  // Start-up: with a level above 0 the file is created when missing and opened for appending.
  // A file that cannot be opened leaves the program without a log, silently.
  void Open(const std::string& path, long level);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  long Level() const { return level_; }

  // Writes "<date> <time> - <user>(<peer>) - <tag><path>" when the log is open and its level is
  // at least `levelNeeded`; user, peer and path with their control bytes escaped (Printable).
  void Write(long levelNeeded, std::string_view user, std::string_view peer, std::string_view tag,
             std::string_view path = {});

  // Also given every line written (the headless program prints them).
  std::function<void(const std::string&)> echo;

 private:
  std::FILE* file_ = nullptr;
  long level_ = 0;
};

}  // namespace qftp
