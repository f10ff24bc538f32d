// CWD, CDUP, PWD, XPWD, MKD, RMD, DELE, RNFR and RNTO (and XCWD, XCUP, XMKD, XRMD, the same
// commands under their older names): the commands that work on the file system through the
// control connection alone. Paths come from the path mapper; a path it refuses (the anonymous user
// outside its root) is answered like a missing one. Write rights are checked by the dispatcher
// (verb_table.cpp) before these run.
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

// A path inside the quotes of a 257 or 250 reply, its own quotes doubled (RFC 959).
std::string Quoted(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

}  // namespace

std::optional<std::string> TServSocket::Confined(std::optional<std::string> path) const {
  if (!path || !(IsAnonymous(userName_) || privateUser_)) return path;
  std::optional<std::string> root = fs::RealLocation(
      privateUser_ ? server_.Private()->Home() : server_.Config().AnonymousRootDir());
  if (!root || !fs::RealLocationWithin(*path, *root)) return std::nullopt;
  return path;
}

// SECURITY: a name with a line break or an escape sequence would forge lines or drive terminals
// wherever it is shown later (listings, logs, other clients).
bool TServSocket::RefusedName(const std::string& argument) {
  if (!HasControlByte(argument)) return false;
  Reply(reply::kNameNotAllowed);
  return true;
}

void TServSocket::ChangeDirectory(const std::string& directory) {
  currentDir_ = directory;
  rights_ = RightsIn(directory);
  SetStatusColumn(StatusView::kDirectory, directory);
  std::string text(reply::kWorkingDirectoryBefore);
  text += Quoted(server_.Paths().VirtualDir(userName_, directory));
  text += reply::kWorkingDirectoryAfter;
  Reply(text);
}

void TServSocket::Cwd(const std::string& argument) {
  auto target = Confined(server_.Paths().ChangeDir(userName_, currentDir_, argument));
  if (!target || !fs::IsDirectory(*target)) {
    Reply(reply::kInvalidDirectory);
    return;
  }
  ChangeDirectory(*target);
}

void TServSocket::Cdup() {
  // At the top (the file system's root, or the anonymous root) there is nowhere to go.
  auto target = Confined(server_.Paths().ChangeDir(userName_, currentDir_, ".."));
  if (!target || *target == currentDir_) {
    Reply(reply::kCdupAtTop);
    return;
  }
  ChangeDirectory(*target);
}

void TServSocket::Pwd() {
  std::string text(reply::kDirectoryBefore);
  text += Quoted(server_.Paths().VirtualDir(userName_, currentDir_));
  text += reply::kDirectoryAfter;
  Reply(text);
}

int TServSocket::RightsIn(const std::string& directory) const {
  if (privateUser_) return server_.Private()->RightsIn(directory);
  return server_.Paths().UsrRights(LogName(), directory);
}

// A refused path (nullopt) is left to the command, which answers it like a missing one.
bool TServSocket::DeniedWrite(const std::optional<std::string>& path) {
  if (!path || RightsIn(ParentDirectory(*path)) >= kReadWrite) return false;
  Reply(reply::kAccessDenied);
  return true;
}

void TServSocket::Mkd(const std::string& argument) {
  if (RefusedName(argument)) return;
  auto path = Confined(server_.Paths().NewDirectory(userName_, currentDir_, argument));
  if (!path) {
    Reply(reply::kInvalidArgument);
    return;
  }
  fs::MakeDirectories(*path);
  server_.Log().Write(2, LogName(), peerAddress_, "MkDir ", *path);
  if (!fs::IsDirectory(*path)) {
    Reply(reply::kInvalidArgument);
    return;
  }
  std::string text(reply::kCreatedBefore);
  text += Quoted(server_.Paths().VirtualDir(userName_, *path));
  text += reply::kCreatedAfter;
  Reply(text);
}

void TServSocket::Rmd(const std::string& argument) {
  // A bare RMD would remove the current directory: a typo away from losing it.
  if (argument.empty()) {
    Reply(reply::kSyntaxError);
    return;
  }
  auto path = Confined(server_.Paths().NewDirectory(userName_, currentDir_, argument));
  if (!path || !fs::IsDirectory(*path)) {
    Reply(reply::kInvalidDirectory);
    return;
  }
  bool removed = fs::RemoveDirectory(*path);
  server_.Log().Write(2, LogName(), peerAddress_, "RmDir ", *path);
  Reply(removed ? reply::kDirectoryRemoved : reply::kErrorDeletingDirectory);
}

void TServSocket::Dele(const std::string& argument) {
  auto path = Confined(server_.Paths().NewDirectory(userName_, currentDir_, argument));
  if (!path || !fs::IsRegularFile(*path)) {
    Reply(reply::kInvalidFileName);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Del ", *path);
  Reply(fs::DeleteFile(*path) ? reply::kFileRemoved : reply::kCannotDelete);
}

void TServSocket::Rnfr(const std::string& argument) {
  auto path = Confined(server_.Paths().NewDirectory(userName_, currentDir_, argument));
  if (!path || !fs::IsRegularFile(*path)) {
    Reply(reply::kInvalidFileFromName);
    return;
  }
  renameSource_ = *path;
  loginState_ = kAwaitingRnto;
  Reply(reply::kRenameFromOk);
}

void TServSocket::Rnto(const std::string& argument) {
  if (RefusedName(argument)) return;
  auto path = Confined(server_.Paths().NewDirectory(userName_, currentDir_, argument));
  bool renamed = path && fs::RenameNoReplace(renameSource_, *path);
  Reply(renamed ? reply::kRenameOk : reply::kCannotRename);
}

}  // namespace qftp
