// RETR, STOR, APPE, STOU, LIST, NLST and MLSD at their command: the session maps the path, finds
// the directory that grants the right over it and checks that right, then hands the file beneath
// that directory, or the listing read beneath it, to its data connection, which moves the bytes.
// No link in any component of the path leads out of the granting directory.
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/list_argument.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

// STOU: the name tried first when the client names none, and how many numbered names follow it.
constexpr std::string_view kUniqueBase = "upload";
constexpr int kUniqueTries = 1000;

}  // namespace

void TServSocket::Retr(const std::string& argument) {
  const off_t restartAt = data_.TakeRestart();
  auto file = ReadableFile(argument, reply::kFileDoesNotExist);
  if (!file) return;
  server_.Log().Write(2, LogName(), peerAddress_, "Get ", file->path);
  data_.Retrieve(*file, restartAt);
}

void TServSocket::Stor(const std::string& argument, DataConnection::StoreMode mode) {
  const off_t restartAt = data_.TakeRestart();
  if (RefusedName(argument)) return;
  auto path = server_.Paths().StorePath(userName_, currentDir_, argument);
  if (!path) {
    Reply(reply::kAccessDenied);
    return;
  }
  GrantedPath file = Granted(*path, ParentDirectory(*path));
  if (file.rights < kReadWrite) {
    Reply(reply::kAccessDenied);
    return;
  }
  const bool append = mode == DataConnection::StoreMode::kAppend;
  server_.Log().Write(2, LogName(), peerAddress_, append ? "Append " : "Put ", *path);
  data_.Store(std::move(file), mode, restartAt, std::string(reply::kOpeningData));
}

// STOU: the upload gets a name that does not exist yet, the one given (or "upload") or else that
// name followed by ".1", ".2" ...; the "150" reply tells the client which.
void TServSocket::Stou(const std::string& argument) {
  if (RefusedName(argument)) return;
  const std::string base = argument.empty() ? std::string(kUniqueBase) : argument;
  std::optional<GrantedPath> file;
  std::string name = base;
  for (int n = 1; n <= kUniqueTries; ++n) {
    auto path = server_.Paths().StorePath(userName_, currentDir_, name);
    file.reset();
    if (path) file = Granted(*path, ParentDirectory(*path));
    if (!file || !file->dir.Exists(file->rel)) break;
    name = base + "." + std::to_string(n);
  }
  if (!file || file->dir.Exists(file->rel)) {
    Reply(file ? reply::kCannotCreateFile : reply::kAccessDenied);
    return;
  }
  if (file->rights < kReadWrite) {
    Reply(reply::kAccessDenied);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Put ", file->path);
  std::string opening(reply::kUniqueFileBefore);
  opening += Printable(name) + "\r\n";
  data_.Store(std::move(*file), DataConnection::StoreMode::kNew, 0, std::move(opening));
}

void TServSocket::List(const std::string& argument, Listing::Format format) {
  using Format = Listing::Format;
  ListArgument what = ParseListArgument(argument);
  // Without a path the current directory, else the path mapped and checked as a CWD to it would
  // be. Each is read beneath the directory that grants the right over it, so a link on the way
  // that leads out (or the current directory replaced by one since the CWD) shows nothing.
  std::optional<std::string> directory =
      what.path.empty() ? std::optional<std::string>(currentDir_)
                        : server_.Paths().ChangeDir(userName_, currentDir_, what.path);
  std::optional<GrantedPath> dir;
  if (directory) dir = Granted(*directory, *directory);
  std::unique_ptr<Listing> listing;
  if (what.path.empty() || (dir && dir->IsDirectory())) {
    // "." and ".." are listed, except at the top of the file system, which has no parent, in a
    // pattern's matches and in facts listings, which describe the directory otherwise.
    bool dots = *directory != "/" && what.pattern.empty() && format != Format::kFacts;
    auto reader = std::make_unique<fs::DirReader>(std::move(dir->dir), dir->rel, dots);
    if (!reader->Ok()) {
      Reply(reply::kCannotReadDirectory);
      return;
    }
    reader->ShowHidden(what.showHidden);
    reader->SetPattern(what.pattern);
    listing = std::make_unique<Listing>(format, std::move(reader), *directory);
    // NLST: each line the path as given, so that it can be used as it is.
    if (format == Format::kNames && !what.path.empty()) {
      std::string prefix = what.path;
      if (prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
      listing->SetPrefix(std::move(prefix));
    }
  } else {
    // Not a directory: the one file it names, unless a pattern asked for a directory.
    auto path = what.pattern.empty()
                    ? server_.Paths().RetrievePath(userName_, currentDir_, what.path)
                    : std::nullopt;
    std::optional<GrantedPath> file;
    if (path) file = Granted(*path, ParentDirectory(*path));
    std::optional<fs::DirEntry> single;
    if (file && format != Format::kFacts) single = file->Describe();
    if (!single || single->isDirectory) {
      bool isFile = file && file->IsRegularFile();
      Reply(format == Format::kFacts && isFile ? reply::kNotADirectory : reply::kNoSuchFile);
      return;
    }
    if (format == Format::kNames) single->name = what.path;  // the file as the client named it
    listing = std::make_unique<Listing>(format, std::move(*single));
  }
  if (format == Format::kFacts) {
    listing->SetFacts(facts_, [this](const std::string& dir) { return RightsIn(dir); });
  }
  data_.SendListing(std::move(listing));
}

}  // namespace qftp
