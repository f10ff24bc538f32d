// One TLS data transfer as a worker thread of TlsTransferPool runs it: the handshake (when it was
// not done before the hand-over), then file -> TLS (reads of 128 KiB, sent in records of 16 KiB,
// or sendfile through kTLS) or TLS -> file (writes of up to 128 KiB), then the orderly close.
// The object owns the socket, the TLS stream and the file, and closes all three when it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/tls_stream.h"

namespace qftp {

struct TlsTransferJob {
  enum class Direction { kSend, kReceive };
  Direction direction = Direction::kSend;
  int socket = -1;                 // connected, non-blocking; owned by the job
  std::unique_ptr<TlsStream> tls;  // over `socket`, its handshake done or not
  int file = -1;                   // open for reading (kSend) or writing (kReceive); owned
  off_t offset = 0;                // kSend: the first byte of the file to send
  int64_t limit = -1;              // kReceive: most bytes accepted (-1: no bound)
  // The handshake must resume this control connection's session (a peer at another address).
  std::optional<TlsSessionTag> requiredSession;
  std::chrono::milliseconds handshakeLimit = kTlsHandshakeLimit;
};

enum class TlsTransferStatus {
  kDone,      // everything sent and close_notify out, or received up to the peer's close_notify
  kCutShort,  // the peer's connection ended without close_notify: the data may be incomplete
  kRefused,   // the handshake did not resume the required session
  kAborted,   // ended by Abort; no close_notify was sent, so the peer sees an incomplete stream
  kFailed,    // handshake failure or time-out, connection lost, file error, limit exceeded
};

struct TlsTransferResult {
  TlsTransferStatus status = TlsTransferStatus::kFailed;
  int64_t bytes = 0;           // file bytes sent, or received and written
  std::string error;           // why, for every status but kDone
  int fileError = 0;           // errno of a failed file read, write or close (ENOSPC ...), else 0
  bool handshakeDone = false;  // the TLS handshake had completed (a failure came after it)
};

class TlsTransfer {
 public:
  using Clock = std::chrono::steady_clock;

  // What a transfer waits for after a step: loop interest bits, or to run again at once (it
  // stopped to let other transfers have their turn).
  struct Wait {
    uint32_t interest = 0;
    bool runnable = false;
  };

  TlsTransfer(TlsTransferJob job, Clock::time_point now);
  ~TlsTransfer();
  TlsTransfer(const TlsTransfer&) = delete;
  TlsTransfer& operator=(const TlsTransfer&) = delete;

  // Moves what can be moved now, at most a few MiB.
  Wait Step(Clock::time_point now);
  // Ends the transfer when its deadline (the handshake's, or the wait for the peer's close
  // after sending) has passed.
  void CheckDeadline(Clock::time_point now);
  Clock::time_point Deadline() const { return deadline_; }
  // Ends the transfer now, unless its result is already known.
  void Abort();

  // The result is known (it stays so); the socket may still wait for the peer's close.
  bool HasResult() const { return phase_ >= Phase::kLinger; }
  // Nothing is left open.
  bool Finished() const { return phase_ == Phase::kFinished; }
  const TlsTransferResult& Result() const { return result_; }
  int64_t Bytes() const { return bytes_; }
  int Socket() const { return socket_; }

 private:
  enum class Phase { kHandshake, kMove, kShutdown, kLinger, kFinished };

  Wait StepHandshake();
  Wait StepSend(long& budget);
  Wait StepReceive(long& budget);
  Wait StepShutdown(Clock::time_point now);
  Wait StepLinger();
  bool ReadFile();
  bool Flush();
  void Finish(TlsTransferStatus status, std::string error = "", int fileError = 0);
  void CloseFile();
  void CloseSocket();

  TlsTransferJob::Direction direction_;
  int socket_;
  std::unique_ptr<TlsStream> tls_;
  int file_;
  off_t offset_;
  int64_t limit_;
  std::optional<TlsSessionTag> requiredSession_;

  Phase phase_ = Phase::kHandshake;
  Clock::time_point deadline_;
  std::unique_ptr<char[]> buffer_;
  long length_ = 0;  // bytes in buffer_
  long sent_ = 0;    // kSend: bytes of buffer_ already taken by TLS
  bool endOfFile_ = false;
  bool handshakeDone_ = false;
  int64_t bytes_ = 0;
  TlsTransferResult result_;
};

}  // namespace qftp
