/*
 * Turns listing text into entries, either one line at a time or as a stream. DecodeLine splits a
 * UNIX-style line into its leading fields and its name, and takes the permissions, size and date
 * only when all eight fields are present. ListingDecoder is the DataSink that the data channel
 * feeds. It cuts the bytes into lines on LF, holds an unfinished line between calls, and sends
 * each whole line to DecodeLine or DecodeMlsdLine. It stops at the limits' byte, entry and line
 * counts, and records why it stopped in cut_.
 */
#include "client/dir_decoder.h"

#include <chrono>

#include "client/mlsd_facts.h"

namespace qftp {
namespace {

constexpr int kFieldsBeforeName = 8;
// Longer permission fields are not shown: no server's are.
constexpr size_t kPermissionBytes = 16;
constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";

std::string_view Trim(std::string_view text) {
  // Every byte up to 32 counts as a blank here, so tabs and CRs are dropped along with spaces.
  auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && control(text.front())) text.remove_prefix(1);
  while (!text.empty() && control(text.back())) text.remove_suffix(1);
  return text;
}

bool Digits(std::string_view text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(std::string_view digits) {
  int value = 0;
  // Callers pass at most 4 digits, so the value cannot outgrow an int.
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// A size of at most 19 digits, which fits in 63 bits.
void TakeSize(std::string_view field, Entry& entry) {
  // A value of up to 19 digits stays below 10^19, which fits in uint64_t.
  if (!Digits(field, 19)) return;
  uint64_t value = 0;
  for (char c : field) value = value * 10 + static_cast<uint64_t>(c - '0');
  entry.size = value;
  entry.sizeKnown = true;
}

int MonthOf(std::string_view field) {
  if (field.size() != 3) return 0;
  std::string lower(field);
  // OR-ing with 0x20 lowers ASCII letters, so "MAR", "Mar" and "mar" all match.
  for (char& c : lower) c = static_cast<char>(c | 0x20);
  const size_t at = kMonths.find(lower);
  // The match must start on a multiple of 3. "Mar" is found at 6 and gives month 3, while "ebm" is
  // found at 1 and is refused.
  return at != std::string_view::npos && at % 3 == 0 ? static_cast<int>(at / 3) + 1 : 0;
}

// "Jan  5 12:00" (a year back at most from `now`) or "Jan  5  2001".
void TakeDate(std::string_view month, std::string_view day, std::string_view last, int64_t now,
              Entry& entry) {
  const int m = MonthOf(month);
  if (m == 0 || !Digits(day, 2) || Number(day) < 1 || Number(day) > 31) return;
  const int d = Number(day);
  const size_t colon = last.find(':');
  if (colon == std::string_view::npos) {
    if (last.size() != 4 || !Digits(last, 4)) return;
    entry.time = DaysFromCivil(Number(last), m, d) * 86400;
    entry.timeKind = EntryTime::kDate;
    return;
  }
  const std::string_view hours = last.substr(0, colon), minutes = last.substr(colon + 1);
  if (!Digits(hours, 2) || minutes.size() != 2 || !Digits(minutes, 2) || Number(hours) > 23 ||
      Number(minutes) > 59) {
    return;
  }
  const int64_t today = now / 86400;
  int64_t year = YearOfDays(today);
  // Without a listed year, this year's date is used unless it lies more than a day ahead. On 2
  // January, "Dec 31 10:00" lands far ahead and so falls back a year.
  if (DaysFromCivil(year, m, d) > today + 1) --year;
  entry.time = DaysFromCivil(year, m, d) * 86400 + Number(hours) * 3600 + Number(minutes) * 60;
  entry.timeKind = EntryTime::kDateTime;
}

bool Printable(std::string_view text) {
  for (char c : text) {
    // Only bytes 33 to 126 pass, so blanks and control or high bytes keep the permissions unknown.
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
  }
  return true;
}

}  // namespace

std::optional<Entry> DecodeLine(std::string_view line, int64_t now) {
  if (line.empty()) return std::nullopt;
  Entry entry;
  switch (line[0]) {
    case '-':
      entry.directory = false;
      break;
    case 'd':
      entry.directory = true;
      break;
    case 'l':
      // A link is marked as a directory as well as a link.
      entry.directory = true;
      entry.link = true;
      break;
    default:
      return std::nullopt;
  }
  // Eight times: drop the first field. A line with fewer fields ends with its last field, which
  // is put back whenever the text runs empty; its details are then unknown.
  std::string_view text = line, remembered;
  std::string_view fields[kFieldsBeforeName];
  bool allFields = true;
  for (int i = 0; i < kFieldsBeforeName; ++i) {
    if (!text.empty()) {
      remembered = text;
      size_t blank = text.find(' ');
      fields[i] = text.substr(0, blank);
      if (blank != std::string_view::npos) {
        text.remove_prefix(blank + 1);
      } else {
        allFields = false;
      }
    } else {
      allFields = false;
      text = remembered;
    }
    // Trimming after each field lets runs of blanks such as "Jan  5" count as one separator. On a
    // short line like "d name", the last field is taken again each round and becomes the name.
    text = Trim(text);
  }
  if (allFields && !text.empty()) {
    if (fields[0].size() <= kPermissionBytes && Printable(fields[0])) {
      entry.permissions = std::string(fields[0]);
    }
    TakeSize(fields[4], entry);
    TakeDate(fields[5], fields[6], fields[7], now, entry);
  }
  size_t arrow = text.find(" -> ");
  // The text is cut at the first " -> ", whatever the entry's kind.
  if (arrow != std::string_view::npos) text = text.substr(0, arrow);
  entry.name = std::string(text);
  return entry;
}

ListingDecoder::ListingDecoder(const ClientLimits& limits, ListingFormat format)
    : limits_(limits),
      format_(format),
      now_(std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count()) {}

size_t ListingDecoder::Take(std::string_view bytes) {
  if (cut_ != Cut::kNone) return 0;
  const size_t offered = bytes.size();
  // This clips the offer to the room left under listingBytes. The shortfall between used and
  // offered then marks the cut as kBytes below.
  if (bytes.size() > limits_.listingBytes - taken_) {
    bytes = bytes.substr(0, static_cast<size_t>(limits_.listingBytes - taken_));
  }
  size_t used = 0;
  while (used < bytes.size()) {
    const size_t lf = bytes.find('\n', used);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    const std::string_view piece = bytes.substr(used, end - used);
    const bool whole = lf != std::string_view::npos;
    // A line that grows past the line limit is dropped and skipped up to its LF, whether it
    // arrives in one piece or spread over several Takes.
    if (!skipping_ && line_.size() + piece.size() > limits_.listingLineBytes) {
      skipping_ = true;
      line_ = std::string();
    }
    if (!whole) {
      if (!skipping_) line_.append(piece);
      // The unfinished tail counts as used, because it is kept in line_ or, while skipping, thrown
      // away.
      used = bytes.size();
      break;
    }
    if (skipping_) {
      skipping_ = false;
    } else if (line_.empty() ? !TakeLine(piece) : !TakeLine(line_.append(piece))) {
      // When the entry limit is hit, used stays at the start of the refused line, so the data
      // channel sees fewer bytes taken than offered and cuts the transfer.
      cut_ = Cut::kEntries;
      break;
    }
    line_.clear();
    used = lf + 1;
  }
  taken_ += used;
  if (cut_ == Cut::kNone && used < offered) cut_ = Cut::kBytes;
  return used;
}

bool ListingDecoder::TakeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<Entry> entry =
      format_ == ListingFormat::kMlsd ? DecodeMlsdLine(line) : DecodeLine(line, now_);
  // A line that does not decode is skipped and never stops the listing.
  if (!entry) return true;
  if (entries_.size() >= limits_.listingEntries) return false;
  entries_.push_back(std::move(*entry));
  return true;
}

void ListingDecoder::End() {
  // A stream may end without a final LF, so the held line is decoded here unless the listing was
  // cut or that line was being skipped.
  if (cut_ == Cut::kNone && !skipping_ && !line_.empty() && !TakeLine(line_)) {
    cut_ = Cut::kEntries;
  }
  // Assigning a new string frees line_'s buffer, where clear() would keep its capacity.
  line_ = std::string();
}

std::vector<Entry> DecodeListing(std::string_view text, ListingFormat format) {
  // With default limits, one Take followed by End decodes the whole text, including a last line
  // without LF.
  ListingDecoder decoder({}, format);
  decoder.Take(text);
  decoder.End();
  return decoder.TakeEntries();
}

}  // namespace qftp
