// The listing decoder: UNIX-style long listing lines ("-rw-r--r-- 1 owner group 5 Jan 1 10:00
// name") become entries. The first character tells the kind ("-" file, "d" or "l" directory; any
// other line is skipped, so a listing in another style gives no entries); the name is what
// follows the eighth blank-separated field, inner blanks kept, and a link's " -> target" is cut
// off. Names keep their bytes exactly and lines are read whole. The first field gives the
// permissions, the fifth the size and the sixth to eighth the date ("Jan  5 12:00" within the last
// year, "Jan  5  2001" before); a field in another form leaves that detail unknown. A listing of
// MLSD (facts and a name per line) is read by DecodeMlsdLine instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_limits.h"
#include "client/client_view.h"
#include "client/data_sink.h"

namespace qftp {

// One line, without its line end. `now` (seconds since 1970, UTC) tells the year of a date
// listed without one: the latest that is not more than a day ahead of it.
std::optional<Entry> DecodeLine(std::string_view line, int64_t now = 0);

// The listing's form: the lines of LIST, or of MLSD.
enum class ListingFormat { kUnix, kMlsd };

// DecodeDir as the listing arrives: lines end with LF or CR LF and are decoded as soon as they
// are whole, so a listing is never held whole. SECURITY: a server decides how long its listing
// is; the decoder stops at the limits' number of entries or bytes (the transfer is then cut), and
// skips a line longer than the line limit whole: cut, it would name another entry.
class ListingDecoder : public DataSink {
 public:
  enum class Cut { kNone, kEntries, kBytes };

  explicit ListingDecoder(const ClientLimits& limits = {},
                          ListingFormat format = ListingFormat::kUnix);

  size_t Take(std::string_view bytes) override;
  // Decodes a last line that has no line end.
  void End() override;

  Cut WhyCut() const { return cut_; }
  // Hands over the entries decoded so far.
  std::vector<Entry> TakeEntries() { return std::move(entries_); }

 private:
  // Decodes one whole line; false when its entry is one too many.
  bool TakeLine(std::string_view line);

  ClientLimits limits_;
  ListingFormat format_;
  int64_t now_;
  std::vector<Entry> entries_;
  std::string line_;  // the unfinished line of an earlier Take
  bool skipping_ = false;
  uint64_t taken_ = 0;
  Cut cut_ = Cut::kNone;
};

// A whole listing at once (no limits beyond the defaults).
std::vector<Entry> DecodeListing(std::string_view text,
                                 ListingFormat format = ListingFormat::kUnix);

}  // namespace qftp
