// CWD, CDUP, PWD, XPWD, MKD, RMD, DELE, RNFR and RNTO (and XCWD, XCUP, XMKD, XRMD, the same
// commands under their older names): the commands that work on the file system through the
// control connection alone. Paths come from the path mapper; a path it refuses (outside the user's
// root) is answered like a missing one. Write rights are checked by the dispatcher
// (verb_table.cpp) before these run. Each command reaches the file system beneath the directory
// that grants the right (Granted), so a link on the way that leads out is answered like a missing
// name as well.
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
  if (!path) return path;
  const std::string root = server_.Paths().RootOf(userName_);
  if (root == "/") return path;
  std::optional<std::string> realRoot = fs::RealLocation(root);
  if (!realRoot || !fs::RealLocationWithin(*path, *realRoot)) return std::nullopt;
  return path;
}

GrantedPath TServSocket::Granted(const std::string& path, const std::string& rightsDir) const {
  return GrantedPath::Open(server_.Paths(), userName_, Section(), path, rightsDir);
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
  auto target = server_.Paths().ChangeDir(userName_, currentDir_, argument);
  if (!target || !Granted(*target, *target).IsDirectory()) {
    Reply(reply::kInvalidDirectory);
    return;
  }
  ChangeDirectory(*target);
}

void TServSocket::Cdup() {
  // At the top (the file system's root, or the user's root) there is nowhere to go.
  auto target = server_.Paths().ChangeDir(userName_, currentDir_, "..");
  if (!target || *target == currentDir_) {
    Reply(reply::kCdupAtTop);
    return;
  }
  // The parent as it is now: one replaced by a link that leads out is not entered.
  if (!Granted(*target, *target).IsDirectory()) {
    Reply(reply::kInvalidDirectory);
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
  return server_.Paths().UsrRights(Section(), directory);
}

// A refused path (nullopt) is left to the command, which answers it like a missing one.
bool TServSocket::DeniedWrite(const std::optional<std::string>& path) {
  if (!path || RightsIn(ParentDirectory(*path)) >= kReadWrite) return false;
  Reply(reply::kAccessDenied);
  return true;
}

void TServSocket::Mkd(const std::string& argument) {
  if (RefusedName(argument)) return;
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, argument);
  if (!path) {
    Reply(reply::kInvalidArgument);
    return;
  }
  GrantedPath target = Granted(*path, ParentDirectory(*path));
  target.dir.MakeDirectories(target.rel);
  server_.Log().Write(2, LogName(), peerAddress_, "MkDir ", *path);
  if (!target.IsDirectory()) {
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
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, argument);
  std::optional<GrantedPath> target;
  if (path) target = Granted(*path, ParentDirectory(*path));
  if (!target || !target->IsDirectory()) {
    Reply(reply::kInvalidDirectory);
    return;
  }
  bool removed = target->dir.RemoveDirectory(target->rel);
  server_.Log().Write(2, LogName(), peerAddress_, "RmDir ", *path);
  Reply(removed ? reply::kDirectoryRemoved : reply::kErrorDeletingDirectory);
}

void TServSocket::Dele(const std::string& argument) {
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, argument);
  std::optional<GrantedPath> target;
  if (path) target = Granted(*path, ParentDirectory(*path));
  if (!target || !target->IsRegularFile()) {
    Reply(reply::kInvalidFileName);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Del ", *path);
  Reply(target->dir.DeleteFile(target->rel) ? reply::kFileRemoved : reply::kCannotDelete);
}

void TServSocket::Rnfr(const std::string& argument) {
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, argument);
  if (!path || !Granted(*path, ParentDirectory(*path)).IsRegularFile()) {
    Reply(reply::kInvalidFileFromName);
    return;
  }
  renameSource_ = *path;
  loginState_ = kAwaitingRnto;
  Reply(reply::kRenameFromOk);
}

void TServSocket::Rnto(const std::string& argument) {
  if (RefusedName(argument)) return;
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, argument);
  bool renamed = false;
  if (path) {
    GrantedPath from = Granted(renameSource_, ParentDirectory(renameSource_));
    GrantedPath to = Granted(*path, ParentDirectory(*path));
    renamed = from.dir.RenameNoReplace(from.rel, to.dir, to.rel);
  }
  Reply(renamed ? reply::kRenameOk : reply::kCannotRename);
}

}  // namespace qftp
