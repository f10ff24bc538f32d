// The server log VIVIR.LOG: one line per login (level 1 and up) or file operation (level 2),
// each on disk as soon as it is written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace qftp {

class ServerLog {
 public:
  ~ServerLog() { Close(); }

  // Start-up: with a level above 0 the file is created when missing (mode 0600: it names users
  // and their addresses) and opened for appending. A file that cannot be opened leaves the
  // program without a log, silently.
  void Open(const std::string& path, long level);
  // Opens the same file again (after the program changed its user); false when it cannot, and the
  // program then runs without a log.
  bool Reopen();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  long Level() const { return level_; }
  const std::string& Path() const { return path_; }

  // Writes "<date> <time> - <user>(<peer>) - <tag><path>" when the log is open and its level is
  // at least `levelNeeded`; user, peer and path cut at kMaxArgument bytes and escaped (Printable).
  void Write(long levelNeeded, std::string_view user, std::string_view peer, std::string_view tag,
             std::string_view path = {});

  // SECURITY: a logged argument longer than this is cut and marked with the bytes left out, so a
  // client's 4 KB name of control bytes costs the log 1 KB at most, not 16 KB.
  static constexpr size_t kMaxArgument = 256;

  // Also given every line written (the headless program prints them).
  std::function<void(const std::string&)> echo;

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  long level_ = 0;
};

}  // namespace qftp
