// The progress of the copy that runs, as the window shows it under the panes: bytes done of the
// total, the rate and the time left. The total comes from SIZE on the source; the bytes done from
// polling the destination (SIZE on a second connection) or STAT on a server that answers it
// during a transfer. The name is the queue's own, never a server's text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "client/reply_assembler.h"

namespace qftp {

struct CopyProgress {
  bool active = false;  // false: no copy runs, the bar is emptied
  std::string name;
  size_t item = 0;   // the file's place in the queue, from 1
  size_t items = 0;  // the items of the queue
  uint64_t done = 0;
  std::optional<uint64_t> total;
  double rate = 0;  // bytes per second; 0 while unknown
  std::optional<uint64_t> secondsLeft;
};

// "name: 512.0 MiB of 1.0 GiB, 85.3 MB/s, 0:06 left" (parts that are unknown are left out).
std::string ProgressText(const CopyProgress& progress);
// "812 B", "4.0 KiB", "512.0 MiB", "1.0 GiB".
std::string SizeText(uint64_t bytes);

// Works out the rate and the time left from the bytes done as they are learnt.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // A transfer of `total` bytes (when known) starts at byte `from` (a resumed copy) now.
  void Start(std::optional<uint64_t> total, uint64_t from, Clock::time_point now);
  // `done` bytes of the file are at the destination now; fills in the figures of `progress`.
  void Update(uint64_t done, Clock::time_point now, CopyProgress& progress) const;

 private:
  std::optional<uint64_t> total_;
  uint64_t from_ = 0;
  Clock::time_point started_{};
};

// SECURITY: the bytes a server reports, from a reply "213 <digits>..." (SIZE, or STAT during a
// transfer on a server that counts so): only the leading digits of the text are read, and a
// number that does not fit is no number.
std::optional<uint64_t> ReportedBytes(const FtpReply& reply);

}  // namespace qftp
