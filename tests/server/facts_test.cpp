/*
 * Tests the fact selection. ParseFactList reads a semicolon list in any case and order into a
 * FactSet bitmask, dropping unknown facts. FactList writes the set back in the fixed order type,
 * size, modify, perm, unique, marking chosen facts with "*" when its second argument is true.
 * AppendFactsLine writes only the chosen facts, then a blank, the name and CR LF.
 */
#include "server/facts.h"

#include <gtest/gtest.h>

#include <string>

namespace qftp {
namespace {

TEST(FactSelectionTest, ListsAreReadAndWrittenInLineOrder) {
  struct Case {
    std::string list;
    FactSet set;
    std::string shown;
  };
  const Case cases[] = {
      {"type;size;modify;perm;", kFactType | kFactSize | kFactModify | kFactPerm,
       "type;size;modify;perm;"},
      {"Size;TYPE;", kFactType | kFactSize, "type;size;"},  // any case, any order
      {"unique", kFactUnique, "unique;"},                   // the last ";" may be missing
      {"type;media-type;charset;", kFactType, "type;"},     // facts not offered are left out
      {"", 0, ""},
      {";;", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFactList(c.list), c.set) << c.list;
    EXPECT_EQ(FactList(c.set), c.shown) << c.list;
  }
  EXPECT_EQ(FactList(kAllFacts, true), "type*;size*;modify*;perm*;unique*;");
  EXPECT_EQ(FactList(kFactSize | kFactPerm, true), "type;size*;modify;perm*;unique;");
}

TEST(FactSelectionTest, LinesShowOnlyTheChosenFacts) {
  // The last two numbers appear in hex joined by "X" as the unique fact: 0x803 and 0x1a2b give
  // "803X1a2b".
  const Facts facts{"file", 1234, 1'000'000'000, "r", 0x803, 0x1a2b};
  struct Case {
    FactSet shown;
    std::string line;
  };
  const Case cases[] = {
      {kAllFacts, "type=file;size=1234;modify=20010909014640;perm=r;unique=803X1a2b; a.txt\r\n"},
      {kFactSize | kFactUnique, "size=1234;unique=803X1a2b; a.txt\r\n"},
      {0, " a.txt\r\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    AppendFactsLine(line, facts, "a.txt", c.shown);
    EXPECT_EQ(line, c.line);
  }
}

}  // namespace
}  // namespace qftp
