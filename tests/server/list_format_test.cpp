/*
 * Checks FormatListLine, AppendListLine, AppendNlstLine and NlstLine, which render directory
 * entries as Unix-style LIST lines or bare NLST names, each ending in CRLF. Dates are printed in
 * local time, so the fixture sets TZ to UTC for each test. TearDown then restores the earlier
 * value, or removes TZ if it was unset. The constants are UTC epoch seconds, named by their dates.
 */
#include "server/list_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qftp {
namespace {

// Dates are shown in local time; pin the zone so the expectations hold on any machine.
class ListFormatTest : public ::testing::Test {
 protected:
  // The old value is read before UseZone overwrites TZ, so TearDown can put it back.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    UseZone("UTC0");
  }
  void TearDown() override {
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset the C library would keep the cached test zone for later code in the process.
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Stays empty when TZ was unset, so TearDown unsets it rather than writing an empty value.
  std::optional<std::string> savedTz_;
};

constexpr long long kJan05_2024_1345 = 1704462300;  // UTC
constexpr long long kJun01_2024_1200 = 1717243200;
constexpr long long kDec31_1996_2359 = 852076740;
constexpr long long kDec31_2023_2300 = 1704063600;
constexpr long long kJan01_2024_0000 = 1704067200;

// A date in the current year shows hour and minute; a date in any other year shows the year in
// place of the time. Size is right-aligned in a 12-character field that widens for larger numbers.
// A time that cannot be converted prints "mmm dd  yyyy".
TEST_F(ListFormatTest, Lines) {
  struct Case {
    bool isDirectory;
    unsigned long long size;
    long long mtime, now;
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {false, 1234, kJan05_2024_1345, kJun01_2024_1200, "README.TXT",
       "-rw-rw-r--   1 User       Attrib         1234 Jan 05 13:45 README.TXT\r\n"},
      {false, 0, kDec31_1996_2359, kJun01_2024_1200, "old file.txt",
       "-rw-rw-r--   1 User       Attrib            0 Dec 31  1996 old file.txt\r\n"},
      {true, 0, kJan05_2024_1345, kJun01_2024_1200, "Sub Dir",
       "drw-rw-r--   1 User       Attrib            0 Jan 05 13:45 Sub Dir\r\n"},
      {true, 4096, kJan05_2024_1345, kJun01_2024_1200, "..",
       "drw-rw-r--   1 User       Attrib         4096 Jan 05 13:45 ..\r\n"},
      {false, 123456789012ULL, kJan05_2024_1345, kJun01_2024_1200, "a",
       "-rw-rw-r--   1 User       Attrib 123456789012 Jan 05 13:45 a\r\n"},
      {false, 1234567890123ULL, kJan05_2024_1345, kJun01_2024_1200, "big.iso",
       "-rw-rw-r--   1 User       Attrib 1234567890123 Jan 05 13:45 big.iso\r\n"},
      {false, ULLONG_MAX, kJan05_2024_1345, kJun01_2024_1200, "max",
       "-rw-rw-r--   1 User       Attrib 18446744073709551615 Jan 05 13:45 max\r\n"},
      // The year is compared, not the distance in time.
      {false, 7, kDec31_2023_2300, kJan01_2024_0000, "b",
       "-rw-rw-r--   1 User       Attrib            7 Dec 31  2023 b\r\n"},
      {false, 7, kJan01_2024_0000, kDec31_2023_2300, "c",
       "-rw-rw-r--   1 User       Attrib            7 Jan 01  2024 c\r\n"},
      {false, 7, LLONG_MAX, kJun01_2024_1200, "d",
       "-rw-rw-r--   1 User       Attrib            7 mmm dd  yyyy d\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatListLine(c.isDirectory, c.size, c.mtime, c.now, c.name), c.expected);
  }
}

TEST_F(ListFormatTest, DateIsLocalTime) {
  UseZone("XYZ-2");  // two hours east of UTC: 23:00 UTC on 31 Dec 2023 is 01:00 on 1 Jan 2024
  EXPECT_EQ(FormatListLine(false, 1, kDec31_2023_2300, kJun01_2024_1200, "x"),
            "-rw-rw-r--   1 User       Attrib            1 Jan 01 01:00 x\r\n");
}

TEST_F(ListFormatTest, LongNameIsNotCut) {
  const std::string name(300, 'n');
  const std::string line = FormatListLine(false, 1, kJan05_2024_1345, kJun01_2024_1200, name);
  // The fixed part before the name takes 59 characters, so the line is 59, plus the name, plus 2
  // for CRLF.
  EXPECT_EQ(line.size(), 59 + name.size() + 2);
  EXPECT_EQ(line.substr(59), name + "\r\n");
}

// Both append functions add to the end of the buffer without clearing it. An NLST line is the name
// as given, with spaces and case kept, followed by CRLF.
TEST_F(ListFormatTest, AppendKeepsWhatIsThere) {
  std::string out = "first\r\n";
  AppendListLine(out, false, 5, kJan05_2024_1345, kJun01_2024_1200, "x");
  AppendNlstLine(out, "Y z");
  EXPECT_EQ(out,
            "first\r\n"
            "-rw-rw-r--   1 User       Attrib            5 Jan 05 13:45 x\r\n"
            "Y z\r\n");
  EXPECT_EQ(NlstLine("Name.TXT"), "Name.TXT\r\n");
}

}  // namespace
}  // namespace qftp
