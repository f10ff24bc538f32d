// RETR, STOR, APPE, STOU, LIST, NLST and MLSD at their command: the session maps the path and
// checks the rights and confinement, then hands the local path or the listing to its data
// connection, which moves the bytes.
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
  auto path = Confined(server_.Paths().RetrievePath(userName_, currentDir_, argument));
  if (!path || !fs::IsRegularFile(*path)) {
    Reply(reply::kFileDoesNotExist);
    return;
  }
  if (RightsIn(ParentDirectory(*path)) < kReadOnly) {
    Reply(reply::kAccessDenied);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, "Get ", *path);
  data_.Retrieve(*path, restartAt);
}

void TServSocket::Stor(const std::string& argument, DataConnection::StoreMode mode) {
  const off_t restartAt = data_.TakeRestart();
  if (RefusedName(argument)) return;
  auto path = Confined(server_.Paths().StorePath(userName_, currentDir_, argument));
  if (!path) {
    Reply(reply::kAccessDenied);
    return;
  }
  const bool append = mode == DataConnection::StoreMode::kAppend;
  server_.Log().Write(2, LogName(), peerAddress_, append ? "Append " : "Put ", *path);
  data_.Store(*path, mode, restartAt, std::string(reply::kOpeningData));
}

// STOU: the upload gets a name that does not exist yet, the one given (or "upload") or else that
// name followed by ".1", ".2" ...; the "150" reply tells the client which.
void TServSocket::Stou(const std::string& argument) {
  if (RefusedName(argument)) return;
  const std::string base = argument.empty() ? std::string(kUniqueBase) : argument;
  std::optional<std::string> path;
  std::string name = base;
  for (int n = 1; n <= kUniqueTries; ++n) {
    path = Confined(server_.Paths().StorePath(userName_, currentDir_, name));
    if (!path || !fs::Exists(*path)) break;
    name = base + "." + std::to_string(n);
  }
  if (!path || fs::Exists(*path)) {
    Reply(path ? reply::kCannotCreateFile : reply::kAccessDenied);
    return;
  }
  if (DeniedWrite(path)) return;
  server_.Log().Write(2, LogName(), peerAddress_, "Put ", *path);
  std::string opening(reply::kUniqueFileBefore);
  opening += Printable(name) + "\r\n";
  data_.Store(*path, DataConnection::StoreMode::kNew, 0, std::move(opening));
}

void TServSocket::List(const std::string& argument, Listing::Format format) {
  using Format = Listing::Format;
  ListArgument what = ParseListArgument(argument);
  std::optional<std::string> directory;
  std::optional<fs::DirEntry> single;
  if (what.path.empty()) {
    // The current directory, which for the anonymous user may have been moved out of its root
    // (a link replaced) since the CWD.
    directory = Confined(currentDir_);
    if (!directory) {
      Reply(reply::kCannotReadDirectory);
      return;
    }
  } else {
    // Mapped and checked as a CWD to the same path would be.
    directory = Confined(server_.Paths().ChangeDir(userName_, currentDir_, what.path));
    if (!directory || !fs::IsDirectory(*directory)) {
      directory.reset();
      // Not a directory: the one file it names, unless a pattern asked for a directory.
      auto file = what.pattern.empty()
                      ? Confined(server_.Paths().RetrievePath(userName_, currentDir_, what.path))
                      : std::nullopt;
      if (file && format != Format::kFacts) single = fs::Describe(*file);
      if (!single || single->isDirectory) {
        bool isFile = file && fs::IsRegularFile(*file);
        Reply(format == Format::kFacts && isFile ? reply::kNotADirectory : reply::kNoSuchFile);
        return;
      }
    }
  }
  std::unique_ptr<Listing> listing;
  if (single) {
    if (format == Format::kNames) single->name = what.path;  // the file as the client named it
    listing = std::make_unique<Listing>(format, std::move(*single));
  } else {
    // "." and ".." are listed, except at the top of the file system, which has no parent, in a
    // pattern's matches and in facts listings, which describe the directory otherwise.
    bool dots = *directory != "/" && what.pattern.empty() && format != Format::kFacts;
    auto reader = std::make_unique<fs::DirReader>(*directory, dots);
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
  }
  if (format == Format::kFacts) {
    listing->SetFacts(facts_, [this](const std::string& dir) { return RightsIn(dir); });
  }
  data_.SendListing(std::move(listing));
}

}  // namespace qftp
