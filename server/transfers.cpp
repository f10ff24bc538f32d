// RETR, STOR, APPE, LIST, NLST and MLSD: their preparation at the command, and the data they move
// on the data connection's write and read events. Every transfer is byte for byte.
//
// Downloads go from the file to the socket with sendfile and uploads from the socket to the file
// with splice, so no file data passes through the program and memory does not grow with the
// number of transfers. Listings are built a bounded batch of lines at a time from
// the live directory enumeration, never as a whole.
#include <cerrno>
#include <ctime>

#include "net/sock_error.h"
#include "server/facts.h"
#include "server/ftp_server.h"
#include "server/list_argument.h"
#include "server/list_format.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

constexpr long kSendFileChunk = 4 << 20;
constexpr size_t kListBatch = 32 << 10;
constexpr long kUploadMove = 256 << 10;
constexpr int kUploadMovesPerEvent = 16;

std::string_view WriteFailureReply(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return reply::kNoSpace;
    case EFBIG:
      return reply::kFileTooLarge;
    default:
      return reply::kWriteError;
  }
}

}  // namespace

void TServSocket::Retr(const std::string& argument) {
  const off_t restartAt = restartAt_;
  restartAt_ = 0;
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
  if (!file_.OpenRead(*path)) {
    Reply(file_.LastErrno() == ENOENT ? reply::kFileDoesNotExist : reply::kCannotOpenFile);
    return;
  }
  if (restartAt > file_.SizeAtOpen()) {
    file_.Close();
    Reply(reply::kRestartBeyondEnd);
    return;
  }
  fileOffset_ = restartAt;
  StartTransfer(Transfer::kRetr);
}

void TServSocket::Stor(const std::string& argument, bool append) {
  const off_t restartAt = restartAt_;
  restartAt_ = 0;
  if (RefusedName(argument)) return;
  auto path = Confined(server_.Paths().StorePath(userName_, currentDir_, argument));
  if (!path) {
    Reply(reply::kAccessDenied);
    return;
  }
  server_.Log().Write(2, LogName(), peerAddress_, append ? "Append " : "Put ", *path);
  // Opened without emptying it first: a file another session is writing is left as it is.
  if (!file_.OpenWrite(*path)) {
    Reply(reply::kCannotCreateFile);
    return;
  }
  if (!server_.ClaimUpload(file_.Id())) {
    file_.Close();
    Reply(reply::kFileBusy);
    return;
  }
  uploadClaimed_ = true;
  // A plain STOR replaces the file; after REST it is written from that offset on, the bytes
  // before it kept; APPE adds to its end.
  bool placed = append          ? file_.SeekForWrite(file_.CurrentSize())
                : restartAt > 0 ? file_.SeekForWrite(restartAt)
                                : file_.Truncate();
  if (!placed) {
    CloseTransferFiles();
    Reply(restartAt > 0 && !append ? reply::kRestartBeyondEnd : reply::kCannotCreateFile);
    return;
  }
  StartTransfer(Transfer::kStor);  // APPE moves its data as STOR does
}

void TServSocket::List(const std::string& argument, ListFormat format) {
  ListArgument what = ParseListArgument(argument);
  std::optional<std::string> directory;
  listSingle_.reset();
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
      if (file && format != ListFormat::kFacts) listSingle_ = fs::Describe(*file);
      if (!listSingle_ || listSingle_->isDirectory) {
        listSingle_.reset();
        bool isFile = file && fs::IsRegularFile(*file);
        Reply(format == ListFormat::kFacts && isFile ? reply::kNotADirectory : reply::kNoSuchFile);
        return;
      }
    }
  }
  listPrefix_.clear();
  if (format == ListFormat::kNames && !what.path.empty()) {
    listPrefix_ = what.path;
    if (listSingle_) {
      listSingle_->name = what.path;  // the file as the client named it
      listPrefix_.clear();
    } else if (listPrefix_.back() != '/' && listPrefix_.back() != '\\') {
      listPrefix_ += '/';
    }
  }
  if (directory) {
    // "." and ".." are listed, except at the top of the file system, which has no parent, in a
    // pattern's matches and in facts listings, which describe the directory otherwise.
    bool dots = *directory != "/" && what.pattern.empty() && format != ListFormat::kFacts;
    listing_ = std::make_unique<fs::DirReader>(*directory, dots);
    if (!listing_->Ok()) {
      listing_.reset();
      Reply(reply::kCannotReadDirectory);
      return;
    }
    listing_->ShowHidden(what.showHidden);
    listing_->SetPattern(what.pattern);
    listDirectory_ = *directory;
    if (format == ListFormat::kFacts) listRights_ = RightsIn(*directory);
  }
  listFormat_ = format;
  listBuffer_.clear();
  listSent_ = 0;
  StartTransfer(format == ListFormat::kNames ? Transfer::kNlst : Transfer::kList);
}

void TServSocket::SendFileData(TStreamSocket& socket) {
  for (;;) {
    long taken;
    try {
      taken = socket.SendFile(file_.Fd(), fileOffset_, kSendFileChunk);
    } catch (const ESockError&) {
      // The socket is closed already. A peer that went away is a closed data connection; any
      // other failure is the file's (an I/O error reading it).
      bool peerGone = socket.LastError() == sockerr::kConnReset;
      EndTransfer(peerGone ? reply::kDataClosed : reply::kReadError, false);
      return;
    }
    if (taken == 0) {
      if (socket.LastError() == sockerr::kWouldBlock) return;
      // The end of the file. Short of the size it had when opened, the client would hold a
      // damaged copy: that is no success.
      bool shortened = fileOffset_ < file_.SizeAtOpen();
      EndTransfer(shortened ? reply::kFileShrunk : reply::kRetrieveDone, false);
      return;
    }
    if (taken < kSendFileChunk) return;  // the socket is full, or the file ends: next write event
  }
}

void TServSocket::SendListing(TStreamSocket& socket) {
  const long long now = std::time(nullptr);
  for (;;) {
    while (listSent_ < listBuffer_.size()) {
      int size = static_cast<int>(listBuffer_.size() - listSent_);
      int taken;
      try {
        taken = socket.Send(listBuffer_.data() + listSent_, size);
      } catch (const ESockError&) {
        EndTransfer(reply::kDataClosed, false);  // the client went away
        return;
      }
      listSent_ += static_cast<size_t>(taken);
      if (taken < size) return;  // the rest goes at the next write event
    }
    listBuffer_.clear();
    listSent_ = 0;
    fs::DirEntry entry;
    while (listBuffer_.size() < kListBatch && NextListEntry(entry)) {
      // SECURITY: a line break in a name would end its listing line early and let the rest of
      // the name pose as another entry; no command can name such a file anyway.
      if (entry.name.find_first_of("\r\n") != std::string::npos) continue;
      switch (listFormat_) {
        case ListFormat::kNames:
          if (!entry.isDirectory) AppendNlstLine(listBuffer_, listPrefix_ + entry.name);
          break;
        case ListFormat::kLines:
          AppendListLine(listBuffer_, entry.isDirectory, entry.size, entry.mtime, now, entry.name);
          break;
        case ListFormat::kFacts:
          AppendFactsLine(listBuffer_, FactsOf(entry), entry.name);
          break;
      }
    }
    if (listBuffer_.empty()) {
      EndTransfer(reply::kListDone, false);
      return;
    }
  }
}

bool TServSocket::NextListEntry(fs::DirEntry& entry) {
  if (listSingle_) {
    entry = std::move(*listSingle_);
    listSingle_.reset();
    return true;
  }
  return listing_ && listing_->Next(entry);
}

Facts TServSocket::FactsOf(const fs::DirEntry& entry) const {
  Facts facts;
  facts.type = entry.isDirectory ? "dir" : "file";
  facts.size = entry.size;
  facts.mtime = entry.mtime;
  int rights = entry.isDirectory ? RightsIn(listDirectory_ + entry.name + "/") : listRights_;
  facts.perm = PermFact(entry.isDirectory, rights);
  facts.device = entry.device;
  facts.inode = entry.inode;
  return facts;
}

bool TServSocket::ReceiveFileData(TStreamSocket& socket) {
  for (int i = 0; i < kUploadMovesPerEvent; ++i) {
    int error = 0;
    long moved = socket.ReceiveToFile(file_.Fd(), kUploadMove, error);
    if (moved < 0) {
      FailUpload(error);
      return false;
    }
    if (moved == 0) return socket.LastError() == 0;  // true: the peer has finished
    file_.CountWritten(moved);
    if (moved < kUploadMove) return false;
  }
  return false;
}

void TServSocket::FinishUpload(TStreamSocket& socket) {
  // Data that arrived before the close is written before the file is closed.
  while (file_.IsOpen() && socket.Handle() != -1) {
    bool finished;
    try {
      finished = ReceiveFileData(socket);
    } catch (const ESockError&) {
      break;  // a reset: what arrived is written; the client knows its connection broke
    }
    if (finished || socket.LastError() == sockerr::kWouldBlock) break;
  }
  if (!file_.IsOpen()) return;  // the upload failed and has been answered
  EndTransfer(reply::kStoreDone, true);
}

void TServSocket::FailUpload(int error) {
  EndTransfer(WriteFailureReply(error), true);
}

}  // namespace qftp
