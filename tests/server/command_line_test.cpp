#include "server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qftp {
namespace {

std::vector<std::string> Assemble(const std::vector<std::string>& reads) {
  CommandAssembler assembler;
  std::vector<std::string> lines;
  for (const std::string& read : reads) {
    assembler.Feed(read.data(), read.size());
    std::string line;
    while (assembler.NextLine(line)) lines.push_back(line);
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

TEST(CommandAssemblerTest, CutsLongLinesAt255Bytes) {
  const std::string a255(255, 'a');
  ExpectLines({
      {"254 bytes", {std::string(254, 'a') + "\r\n"}, {std::string(254, 'a')}},
      {"255 bytes", {a255 + "\r\n"}, {a255}},
      {"300 bytes, next line intact", {std::string(300, 'a') + "\r\nNOOP\r\n"}, {a255, "NOOP"}},
      {"cut in small reads",
       {std::string(200, 'a'), std::string(200, 'a'), "\r\nPWD\n"},
       {a255, "PWD"}},
      // The CR of a cut line is not the one right before its LF.
      {"CR kept at the cut", {std::string(254, 'a') + "\rb\n"}, {std::string(254, 'a') + "\r"}},
  });
}

TEST(CommandAssemblerTest, EndlessLineKeepsOnly255Bytes) {
  CommandAssembler assembler;
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i) assembler.Feed(block.data(), block.size());
  std::string line;
  EXPECT_FALSE(assembler.NextLine(line));
  const std::string end = "\nNOOP\n";
  assembler.Feed(end.data(), end.size());
  ASSERT_TRUE(assembler.NextLine(line));
  EXPECT_EQ(line, std::string(255, 'x'));
  ASSERT_TRUE(assembler.NextLine(line));
  EXPECT_EQ(line, "NOOP");
}

TEST(ParseCommandTest, VerbAndArgument) {
  struct Case {
    std::string line;
    int code;
    std::string argument;
  };
  const std::vector<Case> cases = {
      {"USER Bob", verb::USER, "Bob"},
      {"user Bob", verb::USER, "Bob"},
      {"PASS SeCreT", verb::PASS, "SeCreT"},
      {"cwd My Dir", verb::CWD, "My Dir"},
      {"MKD  DIR", verb::MKD, " DIR"},
      {"XMKD DIR", verb::NOOP, "DIR"},
      {"PWD", verb::PWD, ""},
      {"PWD ", verb::PWD, ""},
      {"pwd", verb::PWD, ""},
      {"LIST", verb::LIST, ""},
      {"LIST -la", verb::LIST, "-la"},
      {"CDUP", verb::CDUP, ""},
      {"xpwd", verb::XPWD, ""},
      {"RmD old", verb::RMD, "old"},
      {"NOOP", verb::NOOP, ""},
      {"", verb::NOOP, ""},
      {"XYZ", verb::NOOP, ""},
      {" USER x", verb::NOOP, ""},
      {"US x", verb::NOOP, ""},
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
  for (int code = 0; code <= verb::NOOP; ++code) {
    EXPECT_EQ(ParseCommand(std::string(VerbName(code))).code, code) << VerbName(code);
  }
  EXPECT_EQ(VerbName(9), "RETR");
  EXPECT_EQ(VerbName(23), "XPWD");
  EXPECT_EQ(VerbName(24), "NOOP");
  EXPECT_EQ(VerbName(25), "NOOP");
  EXPECT_EQ(VerbName(-1), "NOOP");
}

}  // namespace
}  // namespace qftp
