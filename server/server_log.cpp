#include "server/server_log.h"

#include <ctime>

#include "platform/file_system.h"
#include "platform/text.h"

namespace qftp {
namespace {

// A client's text as it goes into a line: escaped once, at most kMaxArgument bytes of it.
std::string Logged(std::string_view text) {
  if (text.size() <= ServerLog::kMaxArgument) return Printable(text);
  std::string out = Printable(text.substr(0, ServerLog::kMaxArgument));
  out += "[+" + std::to_string(text.size() - ServerLog::kMaxArgument) + " bytes]";
  return out;
}

}  // namespace

void ServerLog::Open(const std::string& path, long level) {
  Close();
  path_ = path;
  level_ = level;
  if (level <= 0) return;
  file_ = fs::OpenForAppend(path, 0600);
}

bool ServerLog::Reopen() {
  Close();
  if (level_ <= 0) return true;
  file_ = fs::OpenForAppend(path_, 0600);
  return file_ != nullptr;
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
  line += Logged(user);
  line += '(';
  line += Logged(peer);
  line += ") - ";
  line += tag;
  line += Logged(path);
  // Written in one call, so lines of different sessions never mix, and flushed at once, so a
  // reader following the file sees each line whole and a crash loses none.
  std::fputs((line + "\r\n").c_str(), file_);
  std::fflush(file_);
  if (echo) echo(line);
}

}  // namespace qftp
