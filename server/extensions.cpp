// The standard extensions that talk on the control connection alone: FEAT and OPTS, SIZE and
// MDTM of a file, MFMT to set a file's time, REST before a transfer, and MLST. They map paths and
// check rights as the designed verb they resemble does: SIZE, MDTM and MLST as RETR (read rights,
// confined to the user's root), MFMT as STOR (write rights, checked by the dispatcher). Each
// reaches the file beneath the directory that grants the right over it.
#include <cerrno>
#include <cstdlib>

#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {

void TServSocket::Feat() {
  std::string text(reply::kFeaturesBefore);
  text += FactList(facts_, true);
  text += reply::kFeaturesAfter;
  Reply(text);
}

void TServSocket::Opts(const std::string& argument) {
  std::string_view option = argument;
  while (!option.empty() && option.back() == ' ') option.remove_suffix(1);
  // "MLST type;size;...": the facts MLST and MLSD show from now on; those not offered are left
  // out, and the reply names the ones chosen.
  if (EqualsNoCase(option.substr(0, 4), "MLST") && (option.size() == 4 || option[4] == ' ')) {
    facts_ = ParseFactList(option.size() > 5 ? option.substr(5) : std::string_view{});
    std::string text(reply::kMlstOpts);
    if (facts_ != 0) text += ' ' + FactList(facts_);
    Reply(text + "\r\n");
    return;
  }
  // Names pass through as the bytes they are, so UTF-8 needs no switch; it is only confirmed.
  Reply(EqualsNoCase(option, "UTF8 ON") ? reply::kUtf8On : reply::kOptionNotUnderstood);
}

std::optional<GrantedPath> TServSocket::ReadableFile(const std::string& argument,
                                                     std::string_view missing) {
  auto path = server_.Paths().RetrievePath(userName_, currentDir_, argument);
  std::optional<GrantedPath> file;
  if (path) file = Granted(*path, ParentDirectory(*path));
  if (!file || !file->IsRegularFile()) {
    Reply(missing);
    return std::nullopt;
  }
  if (file->rights < kReadOnly) {
    Reply(reply::kAccessDenied);
    return std::nullopt;
  }
  return file;
}

void TServSocket::Size(const std::string& argument) {
  auto file = ReadableFile(argument, reply::kNotAFile);
  if (!file) return;
  auto entry = file->Describe();
  if (!entry || entry->isDirectory) {
    Reply(reply::kNotAFile);
    return;
  }
  Reply(std::string(reply::kFileStatusBefore) + std::to_string(entry->size) + "\r\n");
}

void TServSocket::Mdtm(const std::string& argument) {
  auto file = ReadableFile(argument, reply::kNotAFile);
  if (!file) return;
  auto entry = file->Describe();
  std::string time = entry && !entry->isDirectory ? TimeVal(entry->mtime) : "";
  if (time.empty()) {
    Reply(reply::kNotAFile);
    return;
  }
  Reply(std::string(reply::kFileStatusBefore) + time + "\r\n");
}

void TServSocket::Mfmt(const std::string& argument) {
  size_t blank = argument.find(' ');
  std::optional<long long> time =
      blank == std::string::npos ? std::nullopt : ParseTimeVal(argument.substr(0, blank));
  if (!time || blank + 1 >= argument.size()) {
    Reply(reply::kSyntaxError);
    return;
  }
  std::string name = argument.substr(blank + 1);
  auto path = server_.Paths().NewDirectory(userName_, currentDir_, name);
  std::optional<GrantedPath> file;
  if (path) file = Granted(*path, ParentDirectory(*path));
  if (!file || !file->IsRegularFile()) {
    Reply(reply::kNotAFile);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Touch ", *path);
  if (!file->dir.SetModificationTime(file->rel, *time)) {
    Reply(reply::kCannotSetTime);
    return;
  }
  Reply(std::string(reply::kModifyBefore) + TimeVal(*time) + "; " + Printable(name) + "\r\n");
}

void TServSocket::Rest(const std::string& argument) {
  // Stream mode: the marker is a byte offset. It applies to the next RETR, STOR or APPE; another
  // command in between (other than setting up the data connection) drops it.
  data_.SetRestart(0);
  bool digits = !argument.empty() && argument.size() <= 18 &&
                argument.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    Reply(reply::kSyntaxError);
    return;
  }
  data_.SetRestart(static_cast<off_t>(std::strtoll(argument.c_str(), nullptr, 10)));
  Reply(std::string(reply::kRestartBefore) + argument + std::string(reply::kRestartAfter));
}

void TServSocket::Mlst(const std::string& argument) {
  // A directory is described beneath the directory granting it, a file beneath its parent's.
  std::optional<std::string> path =
      argument.empty() ? std::optional<std::string>(currentDir_)
                       : server_.Paths().ChangeDir(userName_, currentDir_, argument);
  std::optional<GrantedPath> target;
  if (path) target = Granted(*path, *path);
  if (!target || !target->IsDirectory()) {
    path = argument.empty() ? std::nullopt
                            : server_.Paths().RetrievePath(userName_, currentDir_, argument);
    target.reset();
    if (path) target = Granted(*path, ParentDirectory(*path));
  }
  std::optional<fs::DirEntry> entry = target ? target->Describe() : std::nullopt;
  if (!entry) {
    Reply(reply::kNoSuchFile);
    return;
  }
  if (target->rights < kReadOnly && !entry->isDirectory) {
    Reply(reply::kAccessDenied);
    return;
  }
  Facts facts;
  facts.type = entry->isDirectory ? "dir" : "file";
  facts.size = entry->size;
  facts.mtime = entry->mtime;
  facts.perm = PermFact(entry->isDirectory, target->rights);
  facts.device = entry->device;
  facts.inode = entry->inode;
  std::string shown = server_.Paths().VirtualDir(userName_, *path);
  std::string text(reply::kListingBefore);
  text += Printable(shown) + "\r\n ";
  AppendFactsLine(text, facts, Printable(shown), facts_);
  text += reply::kListingEnd;
  Reply(text);
}

}  // namespace qftp
