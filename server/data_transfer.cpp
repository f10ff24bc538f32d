// The transfers of the data connection: their file or listing at the command, and the bytes they
// move on the connection's write and read events. Every transfer is byte for byte.
//
// Downloads go from the file to the socket with sendfile and uploads from the socket to the file
// with splice, so no file data passes through the program and memory does not grow with the
// number of transfers; listings go out a bounded batch at a time. These moving functions
// (SendFileData, SendListingData, ReceiveFileData, FinishUpload) are the only code that touches
// the bytes: an encrypted data connection replaces them and nothing else.
#include <cerrno>

#include "net/sock_error.h"
#include "platform/file_system.h"
#include "server/data_connection.h"
#include "server/ftp_server.h"
#include "server/replies.h"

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

void DataConnection::Retrieve(const GrantedPath& file, off_t restartAt) {
  if (!file_.OpenRead(file.dir, file.rel)) {
    session_.Reply(file_.LastErrno() == ENOENT ? reply::kFileDoesNotExist : reply::kCannotOpenFile);
    return;
  }
  if (restartAt > file_.SizeAtOpen()) {
    file_.Close();
    session_.Reply(reply::kRestartBeyondEnd);
    return;
  }
  fileOffset_ = restartAt;
  opening_ = reply::kOpeningData;
  StartTransfer(Transfer::kRetr);
}

void DataConnection::Store(GrantedPath file, StoreMode mode, off_t restartAt, std::string opening) {
  // Opened without emptying it first: a file another session is writing is left as it is.
  const bool opened = mode == StoreMode::kNew ? file_.CreateNew(file.dir, file.rel)
                                              : file_.OpenWrite(file.dir, file.rel);
  if (!opened) {
    session_.Reply(reply::kCannotCreateFile);
    return;
  }
  if (!server_.ClaimUpload(file_.Id())) {
    file_.Close();
    session_.Reply(reply::kFileBusy);
    return;
  }
  uploadClaimed_ = true;
  // STOR replaces the file; after REST it is written from that offset on, the bytes before it
  // kept; APPE adds to its end. Emptying waits for the data connection: a transfer that never
  // gets one leaves the file as it was, and a file STOU made for it goes again.
  const bool resumed = mode == StoreMode::kReplace && restartAt > 0;
  const bool placed = mode == StoreMode::kAppend ? file_.SeekForWrite(file_.CurrentSize())
                      : resumed                  ? file_.SeekForWrite(restartAt)
                                                 : true;
  if (!placed) {
    CloseTransferFiles();
    session_.Reply(resumed ? reply::kRestartBeyondEnd : reply::kCannotCreateFile);
    return;
  }
  upload_ = std::move(file);
  untilConnected_ = mode == StoreMode::kNew                   ? UntilConnected::kRemoveIfUnused
                    : mode == StoreMode::kReplace && !resumed ? UntilConnected::kEmptyThen
                                                              : UntilConnected::kNothing;
  opening_ = std::move(opening);
  StartTransfer(Transfer::kStor);
}

bool DataConnection::UploadConnected() {
  const bool emptied = untilConnected_ != UntilConnected::kEmptyThen || file_.Truncate();
  untilConnected_ = UntilConnected::kNothing;
  if (!emptied) EndTransfer(WriteFailureReply(file_.LastErrno()), true);
  return emptied;
}

void DataConnection::RemoveUnusedUpload() {
  if (untilConnected_ != UntilConnected::kRemoveIfUnused) return;
  untilConnected_ = UntilConnected::kNothing;
  // Only the very file made for the upload: another may have taken its name since.
  std::optional<fs::DirEntry> now = upload_.Describe();
  const TransferFile::Identity made = file_.Id();
  if (now && now->device == made.device && now->inode == made.inode && now->size == 0) {
    upload_.dir.DeleteFile(upload_.rel);
  }
}

void DataConnection::SendListing(std::unique_ptr<Listing> listing) {
  listing_ = std::move(listing);
  listBuffer_.clear();
  listSent_ = 0;
  opening_ = reply::kOpeningData;
  StartTransfer(Transfer::kList);
}

// --- moving the bytes ---

void DataConnection::SendFileData(TStreamSocket& socket) {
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

void DataConnection::SendListingData(TStreamSocket& socket) {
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
    listing_->Fill(listBuffer_, kListBatch);
    if (listBuffer_.empty()) {
      EndTransfer(reply::kListDone, false);
      return;
    }
  }
}

// True when the peer has finished sending (its orderly close has been read).
bool DataConnection::ReceiveFileData(TStreamSocket& socket) {
  for (int i = 0; i < kUploadMovesPerEvent; ++i) {
    int error = 0;
    long moved = socket.ReceiveToFile(file_.Fd(), kUploadMove, error);
    if (moved < 0) {
      EndTransfer(WriteFailureReply(error), true);
      return false;
    }
    if (moved == 0) return socket.LastError() == 0;
    file_.CountWritten(moved);
    if (moved < kUploadMove) return false;
  }
  return false;
}

void DataConnection::FinishUpload(TStreamSocket& socket) {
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

}  // namespace qftp
