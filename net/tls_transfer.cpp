#include "net/tls_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/event_loop.h"

namespace qftp {
namespace {

constexpr long kBuffer = 128 * 1024;
// A receive writes its buffer out when a wait begins with at least this much in it; less is
// kept for one large write later.
constexpr long kFlushAt = 64 * 1024;
// Bytes moved in one step before other transfers of the thread get their turn.
constexpr long kStepBudget = 4 * 1024 * 1024;
// Bytes of the file handed to the kernel per sendfile when it encrypts (kTLS).
constexpr size_t kSendFileChunk = 4 * 1024 * 1024;
// After sending everything, how long the socket waits for the peer to close before it is
// closed anyway (the result has been reported meanwhile).
constexpr auto kLingerLimit = std::chrono::seconds(5);

TlsTransfer::Wait Waiting(TlsStatus status) {
  return {TlsInterest(status), false};
}

}  // namespace

TlsTransfer::TlsTransfer(TlsTransferJob job, Clock::time_point now)
    : direction_(job.direction),
      socket_(job.socket),
      tls_(std::move(job.tls)),
      file_(job.file),
      offset_(job.offset),
      limit_(job.limit),
      requiredSession_(job.requiredSession),
      deadline_(now + job.handshakeLimit) {
  if (!tls_ || socket_ < 0 || file_ < 0) {
    Finish(TlsTransferStatus::kFailed, "nothing to transfer");
    return;
  }
  tls_->PrepareForBulk();
}

TlsTransfer::~TlsTransfer() {
  CloseFile();
  CloseSocket();
}

TlsTransfer::Wait TlsTransfer::Step(Clock::time_point now) {
  long budget = kStepBudget;
  for (;;) {
    Wait wait;
    switch (phase_) {
      case Phase::kHandshake:
        wait = StepHandshake();
        break;
      case Phase::kMove:
        wait =
            direction_ == TlsTransferJob::Direction::kSend ? StepSend(budget) : StepReceive(budget);
        break;
      case Phase::kShutdown:
        wait = StepShutdown(now);
        break;
      case Phase::kLinger:
        wait = StepLinger();
        break;
      case Phase::kFinished:
        return {};
    }
    if (wait.interest || wait.runnable || phase_ == Phase::kFinished) return wait;
  }
}

TlsTransfer::Wait TlsTransfer::StepHandshake() {
  TlsResult r = tls_->Handshake();
  if (r.status == TlsStatus::kWantRead || r.status == TlsStatus::kWantWrite)
    return Waiting(r.status);
  if (r.status != TlsStatus::kOk) {
    Finish(TlsTransferStatus::kFailed, "TLS handshake failed: " + tls_->ErrorText());
  } else if (requiredSession_ && !tls_->ResumedSession(*requiredSession_)) {
    Finish(TlsTransferStatus::kRefused,
           "the TLS session of the data connection is not the control connection's");
  } else {
    phase_ = Phase::kMove;
    handshakeDone_ = true;
    deadline_ = Clock::time_point::max();
    buffer_ = std::make_unique<char[]>(kBuffer);
  }
  return {};
}

bool TlsTransfer::ReadFile() {
  ssize_t n;
  do {
    n = pread(file_, buffer_.get(), kBuffer, offset_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Finish(TlsTransferStatus::kFailed, std::string("Cannot read the file: ") + strerror(errno),
           errno);
    return false;
  }
  endOfFile_ = n == 0;
  length_ = n;
  sent_ = 0;
  offset_ += n;
  return true;
}

TlsTransfer::Wait TlsTransfer::StepSend(long& budget) {
  while (budget > 0) {
    TlsResult r;
    if (tls_->KernelSend()) {
      r = tls_->SendFile(file_, offset_, kSendFileChunk);
      if (r.status == TlsStatus::kOk && r.bytes == 0) endOfFile_ = true;
      if (r.status == TlsStatus::kOk) offset_ += r.bytes;
    } else if (sent_ == length_) {
      if (!ReadFile()) return {};
      if (!endOfFile_) continue;
      r = {TlsStatus::kOk, 0};
    } else {
      r = tls_->Write(buffer_.get() + sent_, length_ - sent_);
      if (r.status == TlsStatus::kOk) sent_ += r.bytes;
    }
    if (r.status != TlsStatus::kOk) {
      if (TlsInterest(r.status)) return Waiting(r.status);
      Finish(TlsTransferStatus::kFailed, "Cannot send: " + tls_->ErrorText());
      return {};
    }
    if (endOfFile_) {
      phase_ = Phase::kShutdown;
      return {};
    }
    bytes_ += r.bytes;
    budget -= r.bytes;
  }
  return {0, true};
}

bool TlsTransfer::Flush() {
  for (long done = 0; done < length_;) {
    ssize_t n = write(file_, buffer_.get() + done, length_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      Finish(TlsTransferStatus::kFailed, std::string("Cannot write the file: ") + strerror(error),
             error);
      return false;
    }
    done += n;
  }
  length_ = 0;
  return true;
}

TlsTransfer::Wait TlsTransfer::StepReceive(long& budget) {
  while (budget > 0) {
    if (length_ == kBuffer && !Flush()) return {};
    TlsResult r = tls_->Read(buffer_.get() + length_, kBuffer - length_);
    switch (r.status) {
      case TlsStatus::kOk:
        length_ += r.bytes;
        bytes_ += r.bytes;
        budget -= r.bytes;
        // SECURITY: the peer decides how much it sends; the owner's bound ends the transfer
        // before a byte beyond it reaches the file.
        if (limit_ >= 0 && bytes_ > limit_) {
          Finish(TlsTransferStatus::kFailed, "more data than the allowed size");
          return {};
        }
        break;
      case TlsStatus::kWantRead:
      case TlsStatus::kWantWrite:
        if (length_ >= kFlushAt && !Flush()) return {};
        return Waiting(r.status);
      case TlsStatus::kClosed:
        if (Flush()) phase_ = Phase::kShutdown;
        return {};
      case TlsStatus::kTruncated:
        if (Flush()) Finish(TlsTransferStatus::kCutShort, tls_->ErrorText());
        return {};
      case TlsStatus::kError:
        Finish(TlsTransferStatus::kFailed, "Cannot receive: " + tls_->ErrorText());
        return {};
    }
  }
  return {0, true};
}

TlsTransfer::Wait TlsTransfer::StepShutdown(Clock::time_point now) {
  TlsResult r = tls_->Shutdown();
  if (TlsInterest(r.status)) return Waiting(r.status);
  const bool sending = direction_ == TlsTransferJob::Direction::kSend;
  if (r.status != TlsStatus::kOk && sending) {
    // Without close_notify the peer cannot tell the whole file from a cut one.
    Finish(TlsTransferStatus::kFailed, "Cannot send: " + tls_->ErrorText());
    return {};
  }
  if (!sending) {
    Finish(TlsTransferStatus::kDone);
    return {};
  }
  // Sent in full. The result is known now; the socket stays until the peer closes (or a few
  // seconds pass), because closing it while the peer's own close_notify arrives unread would
  // reset the connection.
  ::shutdown(socket_, SHUT_WR);
  CloseFile();
  result_ = {TlsTransferStatus::kDone, bytes_, "", 0, true};
  phase_ = Phase::kLinger;
  deadline_ = now + kLingerLimit;
  return {};
}

TlsTransfer::Wait TlsTransfer::StepLinger() {
  // Whatever the peer still sends is read and dropped, within the step's bound.
  for (int i = 0; i < 64; ++i) {
    TlsResult r = tls_->Read(buffer_.get(), kBuffer);
    if (TlsInterest(r.status)) return Waiting(r.status);
    if (r.status != TlsStatus::kOk) {
      phase_ = Phase::kFinished;
      CloseSocket();
      return {};
    }
  }
  return {0, true};
}

void TlsTransfer::CheckDeadline(Clock::time_point now) {
  if (now < deadline_) return;
  if (phase_ == Phase::kHandshake) {
    Finish(TlsTransferStatus::kFailed, "TLS handshake timed out");
  } else if (phase_ == Phase::kLinger) {
    phase_ = Phase::kFinished;
    CloseSocket();
  }
}

void TlsTransfer::Abort() {
  if (HasResult()) {
    phase_ = Phase::kFinished;
    CloseSocket();
    return;
  }
  Finish(TlsTransferStatus::kAborted, "aborted");
}

// `error` is taken by value: it may be the stream's own text, and the stream goes first.
void TlsTransfer::Finish(TlsTransferStatus status, std::string error, int fileError) {
  phase_ = Phase::kFinished;
  deadline_ = Clock::time_point::max();
  CloseSocket();
  if (direction_ == TlsTransferJob::Direction::kReceive && file_ >= 0) {
    // A file system may report a failed write only at close (NFS, a quota).
    if (close(file_) != 0 && status == TlsTransferStatus::kDone) {
      fileError = errno;
      status = TlsTransferStatus::kFailed;
      error = std::string("Cannot write the file: ") + strerror(fileError);
    }
    file_ = -1;
  }
  CloseFile();
  // A receive counts only what reached the file.
  const int64_t moved =
      direction_ == TlsTransferJob::Direction::kReceive ? bytes_ - length_ : bytes_;
  result_ = {status, moved, std::move(error), fileError, handshakeDone_};
}

void TlsTransfer::CloseFile() {
  if (file_ >= 0) close(file_);
  file_ = -1;
}

void TlsTransfer::CloseSocket() {
  tls_.reset();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

}  // namespace qftp
