/*
 * Checks ParseListArgument, which splits a LIST argument into a hidden-files flag, a path and a
 * wildcard pattern. It also checks the fact helpers: TimeVal and ParseTimeVal convert between
 * seconds and 14-digit UTC timestamps, and AppendFactsLine writes one facts line.
 */
#include "server/list_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/facts.h"

namespace qftp {
namespace {

TEST(ListArgumentTest, OptionsPathAndPattern) {
  struct Case {
    std::string argument;
    bool hidden;
    std::string path, pattern;
  };
  const std::vector<Case> cases = {
      {"", false, "", ""},
      {"-l", false, "", ""},
      {"-la", true, "", ""},
      {"-al docs", true, "docs", ""},
      {"-l -a docs", true, "docs", ""},
      {"-l  my dir", false, "my dir", ""},
      {"docs/*.txt", false, "docs/", "*.txt"},
      {"*.c", false, "", "*.c"},
      {"a?c", false, "", "a?c"},
      {"-a dir\\f*", true, "dir\\", "f*"},
      {"dir*/x", false, "dir*/x", ""},  // only the last component is a pattern
      {"dir-x", false, "dir-x", ""},
      {"- x", false, "x", ""},
  };
  for (const Case& c : cases) {
    ListArgument parsed = ParseListArgument(c.argument);
    EXPECT_EQ(parsed.showHidden, c.hidden) << c.argument;
    EXPECT_EQ(parsed.path, c.path) << c.argument;
    EXPECT_EQ(parsed.pattern, c.pattern) << c.argument;
  }
}

// A fraction after the dot is ignored, but a bare dot or a non-digit fraction is refused. Wrong
// lengths, a sign and impossible dates such as 29 February 2023 are refused too.
TEST(FactsTest, TimeValuesBothWays) {
  EXPECT_EQ(TimeVal(0), "19700101000000");
  EXPECT_EQ(TimeVal(1'000'000'000), "20010909014640");
  EXPECT_EQ(ParseTimeVal("20010909014640"), 1'000'000'000);
  EXPECT_EQ(ParseTimeVal("20010909014640.123"), 1'000'000'000);
  EXPECT_EQ(ParseTimeVal("20240229000000"), 1'709'164'800);
  for (const char* bad : {"", "2001090901464", "200109090146400", "20230229000000",
                          "20241301000000", "20240431000000", "20240101240000", "2024010100000x",
                          "20240101000000.", "20240101000000.x", "+2024010100000"}) {
    EXPECT_FALSE(ParseTimeVal(bad).has_value()) << bad;
  }
}

TEST(FactsTest, FactsLine) {
  std::string line;
  // The unique fact joins the two numbers in hex with 'X', so 0x803 and 0x1a2b give "803X1a2b".
  Facts facts{"file", 1234, 1'000'000'000, PermFact(false, 2), 0x803, 0x1a2b};
  AppendFactsLine(line, facts, "a b.txt");
  EXPECT_EQ(line,
            "type=file;size=1234;modify=20010909014640;perm=radfw;unique=803X1a2b; a b.txt\r\n");
  EXPECT_EQ(PermFact(true, 1), "el");
  EXPECT_EQ(PermFact(false, 0), "");
}

}  // namespace
}  // namespace qftp
