/*
 * Removes Telnet command sequences from the control stream with a byte-by-byte state machine that
 * persists across Feed calls. The data bytes that remain go to TakeDataByte, which cuts them into
 * lines at LF and queues them for NextLine. SplitCommand then divides one finished line into an
 * upper-case verb and its argument.
 */
#include "server/command_line.h"

namespace qftp {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

}  // namespace

void CommandAssembler::Feed(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    switch (telnet_) {
      case Telnet::kData:
        if (byte == kIac) {
          telnet_ = Telnet::kIac;
        } else {
          TakeDataByte(data[i]);
        }
        break;
      case Telnet::kIac:
        if (byte == kIac) {
          TakeDataByte(data[i]);
          telnet_ = Telnet::kData;
        } else if (byte >= kWill && byte <= kDont) {
          telnet_ = Telnet::kOption;
        } else if (byte == kSb) {
          telnet_ = Telnet::kSubnegotiation;
        } else {
          // Any other command is two bytes long, so the next byte is data again.
          telnet_ = Telnet::kData;
        }
        break;
      case Telnet::kOption:
        telnet_ = Telnet::kData;
        break;
      case Telnet::kSubnegotiation:
        if (byte == kIac) telnet_ = Telnet::kSubnegotiationIac;
        break;
      case Telnet::kSubnegotiationIac:
        // IAC SE ends the subnegotiation; IAC IAC is an escaped data byte inside it.
        telnet_ = (byte == kSe) ? Telnet::kData : Telnet::kSubnegotiation;
        break;
    }
  }
}

void CommandAssembler::TakeDataByte(char c) {
  if (c == '\n') {
    // A CR is dropped only when it comes right before LF; a lone CR stays in the line.
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    // With a limit L, L bytes plus CR reach L+1, lose the CR and pass. L+1 bytes without a CR stay
    // at L+1 and count as too long.
    if (overflowed_ || partial_.size() > kMaxCommandLine) {
      lines_.push_back(Line{{}, true});
    } else {
      lines_.push_back(Line{std::move(partial_), false});
    }
    partial_.clear();
    overflowed_ = false;
    return;
  }
  // One byte beyond the limit is kept for the CR that may end the line.
  if (partial_.size() <= kMaxCommandLine) {
    partial_.push_back(c);
  } else {
    // Later bytes are dropped until LF, so partial_ stops growing.
    overflowed_ = true;
  }
}

bool CommandAssembler::NextLine(std::string& line, bool* tooLong) {
  if (lines_.empty()) return false;
  line = std::move(lines_.front().text);
  if (tooLong) *tooLong = lines_.front().tooLong;
  lines_.pop_front();
  return true;
}

CommandWords SplitCommand(std::string_view line) {
  size_t blank = line.find(' ');
  std::string_view verb = line;
  CommandWords words;
  // "CWD x" has its blank at 3 and "RETR a" at 4. "NOOP" has none, so the whole line is the verb.
  // "AB CD" has its blank at 2 and gives the verb "AB C" with no argument.
  if (blank == 3 || blank == 4) {
    verb = line.substr(0, blank);
    words.argument = line.substr(blank + 1);
  }
  words.verb = verb.substr(0, 4);
  // Only ASCII lower-case letters change; any other byte stays as it is.
  for (char& c : words.verb) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return words;
}

}  // namespace qftp
