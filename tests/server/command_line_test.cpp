/*
 * Tests the control-connection input path. CommandAssembler gathers bytes from successive reads
 * into lines that end at LF, strips Telnet IAC sequences even when they are split across reads,
 * and refuses a line over kMaxCommandLine as a whole. ParseCommand splits a finished line into a
 * verb code and an argument, and VerbName maps a code back to its text. Assemble feeds each read
 * and then drains every finished line before the next read, as a connection loop would.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qftp {
namespace {

// Stands for a line refused as too long in the tables below.
const std::string kTooLong = "<too long>";

// Refused lines are recorded as kTooLong, so that the tables can compare the full sequence of
// lines in order.
std::vector<std::string> Assemble(const std::vector<std::string>& reads) {
  CommandAssembler assembler;
  std::vector<std::string> lines;
  for (const std::string& read : reads) {
    assembler.Feed(read.data(), read.size());
    std::string line;
    bool tooLong = false;
    while (assembler.NextLine(line, &tooLong)) lines.push_back(tooLong ? kTooLong : line);
  }
  return lines;
}

struct AssemblerCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> lines;
};

void ExpectLines(const std::vector<AssemblerCase>& cases) {
  for (const AssemblerCase& c : cases) EXPECT_EQ(Assemble(c.reads), c.lines) << c.name;
}

// Only LF ends a line. A single CR directly before it is removed, and any other CR stays as data.
TEST(CommandAssemblerTest, SplitsStreamIntoLines) {
  ExpectLines({
      {"one line", {"USER bob\r\n"}, {"USER bob"}},
      {"split across reads", {"US", "ER b", "ob\r", "\n"}, {"USER bob"}},
      {"several in one read", {"USER bob\r\nPASS x\r\nPWD\r\n"}, {"USER bob", "PASS x", "PWD"}},
      {"line and a half", {"PWD\r\nCW", "D x\r\n"}, {"PWD", "CWD x"}},
      {"LF alone loses nothing", {"USER bob\n"}, {"USER bob"}},
      {"no line before its LF", {"USER bob"}, {}},
      {"empty line", {"\r\n"}, {""}},
      {"CR inside a line is kept", {"A\rB\r\n"}, {"A\rB"}},
      {"only one CR is dropped", {"X\r\r\n"}, {"X\r"}},
      {"NUL is data", {std::string("A\0B\n", 4)}, {std::string("A\0B", 3)}},
  });
}

TEST(CommandAssemblerTest, RemovesTelnetSequences) {
  const std::string iac = "\xff";
  // A 0xFF byte is followed by a command byte. 0xFB to 0xFE take one more option byte, even one
  // that equals LF. 0xFA skips ahead to 0xFF 0xF0, and a doubled 0xFF inside it does not end it.
  // The assembler keeps this state between Feed calls.
  ExpectLines({
      {"IP and DM before ABOR", {iac + "\xf4" + iac + "\xf2" + "ABOR\r\n"}, {"ABOR"}},
      {"IAC IAC is one 0xFF byte",
       {"AB" + iac + iac + "C\r\n"},
       {"AB\xff"
        "C"}},
      {"WILL option", {iac + "\xfb\x01" + "NOOP\r\n"}, {"NOOP"}},
      {"DONT option", {iac + "\xfe\x22" + "NOOP\r\n"}, {"NOOP"}},
      {"option byte that looks like LF", {iac + "\xfd\n" + "NOOP\r\n"}, {"NOOP"}},
      {"subnegotiation with LF and IAC IAC inside",
       {iac + "\xfa\x18\x01\n" + iac + iac + iac + "\xf0" + "NOOP\r\n"},
       {"NOOP"}},
      {"NOP between CR and LF", {"X\r" + iac + "\xf1\n"}, {"X"}},
      {"IAC split from its command", {"AB" + iac, "\xf4", "C\r\n"}, {"ABC"}},
      {"IAC IAC split", {"AB" + iac, iac, "\r\n"}, {"AB\xff"}},
      {"option split", {iac + "\xfb", "\x01", "X\n"}, {"X"}},
      {"subnegotiation split", {iac + "\xfa", "xx\n", iac, "\xf0", "NOOP\n"}, {"NOOP"}},
  });
}

TEST(CommandAssemblerTest, RefusesOverlongLinesWhole) {
  constexpr size_t kMax = CommandAssembler::kMaxCommandLine;
  // "STOR " plus kMax-5 bytes is exactly kMax bytes without its line end. One more byte is
  // refused, and the line after it is read normally.
  const std::string longest = "STOR " + std::string(kMax - 5, 'a');
  ExpectLines({
      {"the longest path fits", {longest + "\r\n"}, {longest}},
      {"LF alone at the limit", {longest + "\n"}, {longest}},
      {"one byte over", {longest + "b\r\nNOOP\r\n"}, {kTooLong, "NOOP"}},
      {"over in small reads",
       {std::string(3000, 'a'), std::string(3000, 'a'), "\r\nPWD\n"},
       {kTooLong, "PWD"}},
      {"CR inside stays data", {std::string(kMax, 'a') + "\rb\n"}, {kTooLong}},
  });
}

TEST(CommandAssemblerTest, EndlessLineHoldsNoMoreThanTheLimit) {
  CommandAssembler assembler;
  const std::string block(64 * 1024, 'x');
  // 64 blocks of 64 KiB with no LF give no line. Once an LF arrives, the refused line comes back
  // empty with tooLong set, and the next line comes back intact.
  for (int i = 0; i < 64; ++i) assembler.Feed(block.data(), block.size());
  std::string line;
  EXPECT_FALSE(assembler.NextLine(line));
  const std::string end = "\nNOOP\n";
  assembler.Feed(end.data(), end.size());
  bool tooLong = false;
  ASSERT_TRUE(assembler.NextLine(line, &tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_EQ(line, "");
  ASSERT_TRUE(assembler.NextLine(line, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(line, "NOOP");
}

TEST(ParseCommandTest, VerbAndArgument) {
  struct Case {
    std::string line;
    int code;
    std::string argument;
  };
  // The verb is matched in any case. The argument starts after exactly one blank, so "MKD  DIR"
  // keeps " DIR" and "PWD " gives an empty argument. A leading blank, a verb shorter than four
  // characters or an unknown word gives UNKNOWN with no argument.
  const std::vector<Case> cases = {
      {"USER Bob", verb::USER, "Bob"},
      {"user Bob", verb::USER, "Bob"},
      {"PASS SeCreT", verb::PASS, "SeCreT"},
      {"cwd My Dir", verb::CWD, "My Dir"},
      {"MKD  DIR", verb::MKD, " DIR"},
      {"XMKD DIR", verb::XMKD, "DIR"},
      {"PWD", verb::PWD, ""},
      {"PWD ", verb::PWD, ""},
      {"pwd", verb::PWD, ""},
      {"LIST", verb::LIST, ""},
      {"LIST -la", verb::LIST, "-la"},
      {"CDUP", verb::CDUP, ""},
      {"xpwd", verb::XPWD, ""},
      {"RmD old", verb::RMD, "old"},
      {"NOOP", verb::NOOP, ""},
      {"", verb::UNKNOWN, ""},
      {"XYZ", verb::UNKNOWN, ""},
      {" USER x", verb::UNKNOWN, ""},
      {"US x", verb::UNKNOWN, ""},
      // A blank beyond position 5 leaves a verb of the line's first four characters.
      {"RETRX file", verb::RETR, ""},
      {"USERNAME", verb::USER, ""},
      {"STOR a b\rc", verb::STOR, "a b\rc"},
  };
  for (const Case& c : cases) {
    ParsedCommand parsed = ParseCommand(c.line);
    EXPECT_EQ(parsed.code, c.code) << "\"" << c.line << "\"";
    EXPECT_EQ(parsed.argument, c.argument) << "\"" << c.line << "\"";
  }
}

TEST(ParseCommandTest, VerbNamesFollowTheTable) {
  // Parsing each name gives its code back. Codes 9, 23 and 24 pin the table positions, so
  // reordering the table breaks these checks. Out-of-range codes, including UNKNOWN and -1, are
  // named NOOP.
  for (int code = 0; code < verb::UNKNOWN; ++code) {
    EXPECT_EQ(ParseCommand(std::string(VerbName(code))).code, code) << VerbName(code);
  }
  EXPECT_EQ(VerbName(9), "RETR");
  EXPECT_EQ(VerbName(23), "XPWD");
  EXPECT_EQ(VerbName(24), "NOOP");
  EXPECT_EQ(VerbName(verb::UNKNOWN), "NOOP");
  EXPECT_EQ(VerbName(-1), "NOOP");
}

}  // namespace
}  // namespace qftp
