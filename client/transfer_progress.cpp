/*
 * Works out and formats the progress of a copy. ProgressMeter records where and when a transfer
 * started, and Update turns each new byte count into a rate and a time left inside a CopyProgress.
 * ProgressText renders that record, using SizeText for the byte figures. ReportedBytes takes a
 * byte count out of a 213 reply.
 */
#include "client/transfer_progress.h"

#include <charconv>
#include <cstdio>

namespace qftp {

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Counts below 1024 are shown exact. Larger ones start in KiB and are divided again while 1024
  // or more, stopping at EiB: 1536 bytes gives "1.5 KiB".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressText(const CopyProgress& p) {
  if (!p.active) return {};
  std::string text = p.name + ": " + SizeText(p.done);
  if (p.total) text += " of " + SizeText(*p.total);
  if (p.rate > 0) {
    char rate[32];
    // The rate uses decimal megabytes (1e6 bytes), while sizes use binary units.
    std::snprintf(rate, sizeof rate, ", %.1f MB/s", p.rate / 1e6);
    text += rate;
  }
  if (p.secondsLeft) {
    const uint64_t s = *p.secondsLeft;
    char left[48];
    // An hour or more shows h:mm:ss, so 3725 seconds gives "1:02:05"; 125 seconds gives "2:05".
    if (s >= 3600) {
      std::snprintf(
          left, sizeof left, ", %llu:%02llu:%02llu left", static_cast<unsigned long long>(s / 3600),
          static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    } else {
      std::snprintf(left, sizeof left, ", %llu:%02llu left",
                    static_cast<unsigned long long>(s / 60),
                    static_cast<unsigned long long>(s % 60));
    }
    text += left;
  }
  if (p.items > 1) text += " (" + std::to_string(p.item) + " of " + std::to_string(p.items) + ")";
  return text;
}

void ProgressMeter::Start(std::optional<uint64_t> total, uint64_t from, Clock::time_point now) {
  total_ = total;
  from_ = from;
  started_ = now;
}

void ProgressMeter::Update(uint64_t done, Clock::time_point now, CopyProgress& p) const {
  p.done = done;
  p.total = total_;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Only bytes moved since Start's `from` count toward the rate, so a resumed copy does not show
  // the bytes already there as speed. The rate stays 0 until time has passed and the count has
  // grown.
  p.rate = seconds > 0 && done > from_ ? static_cast<double>(done - from_) / seconds : 0;
  p.secondsLeft.reset();
  if (total_ && p.rate > 0) {
    const uint64_t rest = *total_ > done ? *total_ - done : 0;
    // The time left is rounded to the nearest second: 1000 bytes left at 400 B/s gives 2.5 + 0.5,
    // which is 3. A done count past the total leaves 0.
    p.secondsLeft = static_cast<uint64_t>(static_cast<double>(rest) / p.rate + 0.5);
  }
}

std::optional<uint64_t> ReportedBytes(const FtpReply& reply) {
  if (reply.code != "213" || reply.lines.size() != 1) return std::nullopt;
  const std::string& line = reply.lines[0];
  // The number starts at index 4, after "213 ", so the line needs at least 5 characters and a
  // blank at index 3.
  if (line.size() < 5 || line[3] != ' ') return std::nullopt;
  const char* first = line.data() + 4;
  const char* end = line.data() + line.size();
  uint64_t value = 0;
  auto [stop, error] = std::from_chars(first, end, value);
  // from_chars reports a number too large for uint64_t as an error, so it yields no value instead
  // of a wrapped one.
  if (error != std::errc() || stop == first) return std::nullopt;
  // The number ends the line or is followed by a blank ("213 4096 Bytes transmitted so far").
  if (stop != end && *stop != ' ') return std::nullopt;
  return value;
}

}  // namespace qftp
