#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "server/path_mapper.h"
#include "server/verb_table.h"

namespace qftp {

// Turns the byte stream of a control connection into command lines.
//
// Bytes are collected across reads and split at LF; a CR right before the LF is dropped.
// SECURITY: a line longer than kMaxCommandLine is never cut to fit (a cut path names another,
// shorter file): it is handed on as one "too long" line with no text, and its bytes beyond the
// limit are dropped as they arrive, so a peer can never make the server hold more than one
// partial line. Telnet IAC sequences are removed from
// the stream before lines are split, also when a sequence is split across reads:
//   IAC IAC                    -> one 0xFF data byte
//   IAC WILL/WONT/DO/DONT opt  -> removed
//   IAC SB ... IAC SE          -> removed
//   IAC any other byte         -> removed (IP, DM, AYT, ...)
// Without this, an ABOR preceded by IAC IP would reach the interpreter as an unknown verb.
class CommandAssembler {
 public:
  // A verb of four letters, its blank and the longest path.
  static constexpr size_t kMaxCommandLine = 5 + kMaxPathLength;

  // Takes the bytes of one read. Complete lines wait for NextLine; call it until it returns false
  // after each Feed.
  void Feed(const char* data, size_t n);

  // Moves the oldest complete line into `line` (without its line end); false when there is none.
  // A line over the limit comes back empty, with *tooLong set (when given).
  bool NextLine(std::string& line, bool* tooLong = nullptr);
  bool HasLine() const { return !lines_.empty(); }

 private:
  enum class Telnet { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };

  void TakeDataByte(char c);

  Telnet telnet_ = Telnet::kData;
  struct Line {
    std::string text;
    bool tooLong = false;
  };

  std::string partial_;      // the line being collected, at most kMaxCommandLine + 1 bytes
  bool overflowed_ = false;  // the current line is too long; its bytes up to LF are dropped
  std::deque<Line> lines_;
};

// A command line split into its verb (upper case, at most 4 characters) and its argument.
// A verb of 3 or 4 letters followed by a blank (blank at position 4 or 5) takes the text after
// that blank as its argument, as sent (leading blanks and case kept). Any other line is a verb
// alone, cut to 4 characters, with no argument. ParseCommand (verb_table.h) looks the verb up.
struct CommandWords {
  std::string verb;
  std::string_view argument;  // a part of the line given
};
CommandWords SplitCommand(std::string_view line);

}  // namespace qftp
