// SITE: the server's own commands, "SITE HELP" and "SITE CHMOD <mode> <path>" (lftp's chmod and
// other clients send it). A mode is octal, at most 777: the permission bits alone, never set-user
// or set-group bits; it needs write rights in the directory that holds the path, as DELE does,
// and reaches the path beneath the directory that grants them.
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

// The first blank-separated word of `text`, and the rest after the blanks that follow it.
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
  size_t blank = text.find(' ');
  std::string_view word = text.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return word;
}

// An octal mode of one to four digits, at most 0777.
std::optional<unsigned> ParseMode(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  if (mode > 0777) return std::nullopt;
  return mode;
}

}  // namespace

void TServSocket::Site(const std::string& argument) {
  std::string_view rest;
  std::string_view command = FirstWord(argument, rest);
  if (EqualsNoCase(command, "HELP")) {
    Reply(reply::kSiteHelp);
    return;
  }
  if (!EqualsNoCase(command, "CHMOD")) {
    Reply(reply::kUnknownSiteCommand);
    return;
  }
  std::string_view name;
  std::optional<unsigned> mode = ParseMode(FirstWord(rest, name));
  if (!mode || name.empty()) {
    Reply(reply::kSyntaxError);
    return;
  }
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, name);
  std::optional<GrantedPath> target;
  if (path) target = Granted(*path, ParentDirectory(*path));
  if (!target || !target->Describe()) {
    Reply(reply::kNoSuchFile);
    return;
  }
  if (target->rights < kReadWrite) {
    Reply(reply::kAccessDenied);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Chmod ", *path);
  Reply(target->dir.SetPermissions(target->rel, *mode) ? reply::kChmodOk : reply::kCannotChmod);
}

}  // namespace qftp
