#include "server/server_log.h"

#include <ctime>

#include "platform/text.h"

namespace qftp {

void ServerLog::Open(const std::string& path, long level) {
  Close();
  level_ = level;
  if (level <= 0) return;
  file_ = std::fopen(path.c_str(), "ab");
}

void ServerLog::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void ServerLog::Write(long levelNeeded, std::string_view user, std::string_view peer,
                      std::string_view tag, std::string_view path) {
  if (!file_ || level_ < levelNeeded) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  line += " - ";
  // SECURITY: names come from clients; escaped, a CR or LF cannot forge a line of the log.
  line += Printable(user);
  line += '(';
  line += Printable(peer);
  line += ") - ";
  line += tag;
  line += Printable(path);
  // Written in one call, so lines of different sessions never mix, and flushed at once, so a
  // reader following the file sees each line whole and a crash loses none.
  std::fputs((line + "\r\n").c_str(), file_);
  std::fflush(file_);
  if (echo) echo(line);
}

}  // namespace qftp
