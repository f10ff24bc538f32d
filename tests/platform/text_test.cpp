#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qftp {
namespace {

TEST(PrintableTest, EscapesWhatCouldForgeLinesOrDriveATerminal) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\r\nb", "a\\x0D\\x0Ab"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\x5Cslash"},                         // so an escape cannot be faked
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 stays
      {"csi\xc2\x9b", "csi\\xC2\\x9B"},                          // C1 control, UTF-8 encoded
      {"raw\x9b", "raw\\x9B"},                                   // C1 control, raw byte
      {"cut\xe2\x82", "cut\\xE2\\x82"},                          // sequence cut short
      {"long\xc0\xaf", "long\\xC0\\xAF"},                        // overlong "/"
      {"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},                 // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
  EXPECT_TRUE(HasControlByte("a\rb"));
  EXPECT_TRUE(HasControlByte("\x7f"));
  EXPECT_FALSE(HasControlByte("caf\xc3\xa9"));
}

}  // namespace
}  // namespace qftp
