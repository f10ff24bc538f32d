#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "server/path_mapper.h"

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

// Command codes: the position of the verb in the verb table. The first 25 are the verbs every
// client of this server has always used; the rest are the standard extensions. UNKNOWN stands for
// every verb outside the table.
namespace verb {
enum Code : int {
  USER = 0,
  PASS,
  CWD,
  CDUP,
  QUIT,
  PORT,
  PASV,
  TYPE,
  MODE,
  RETR,
  STOR,
  RNFR,
  RNTO,
  ABOR,
  DELE,
  MKD,
  PWD,
  LIST,
  NLST,
  SYST,
  STAT,
  HELP,
  RMD,
  XPWD,
  NOOP,
  FEAT,
  OPTS,
  SIZE,
  MDTM,
  MFMT,
  REST,
  APPE,
  MLSD,
  MLST,
  EPSV,
  EPRT,
  XMKD,
  XRMD,
  XCWD,
  XCUP,
  UNKNOWN,
  kCount = UNKNOWN + 1
};
}  // namespace verb

struct ParsedCommand {
  int code;
  std::string argument;
};

// Splits one command line (already without its line end) into verb code and argument.
// A verb of 3 or 4 letters followed by a blank (blank at position 4 or 5) takes the text after
// that blank as its argument, as sent (leading blanks and case kept). Any other line is a verb
// alone, cut to 4 characters, with no argument. Only the verb is upper-cased to look it up.
ParsedCommand ParseCommand(std::string_view line);

// The verb of a command code. An unknown verb is shown as "NOOP", as the status window always
// showed it.
std::string_view VerbName(int code);

}  // namespace qftp
