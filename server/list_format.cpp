/*
 * Builds LIST and NLST lines. AppendListLine writes the type, the fixed owner text, the padded
 * size and the date into a stack buffer sized for the widest case, then appends the name and CR
 * LF. The other functions wrap or mirror it.
 */
#include "server/list_format.h"

#include <ctime>

namespace qftp {
namespace {

constexpr std::string_view kFixedText = "rw-rw-r--   1 User       Attrib ";
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kUnknownDate = "mmm dd  yyyy";
constexpr int kSizeWidth = 12;
constexpr int kDateWidth = 12;

char* PutTwoDigits(char* p, int value) {
  *p++ = static_cast<char>('0' + value / 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

bool LocalTime(long long seconds, std::tm& out) {
  const auto t = static_cast<std::time_t>(seconds);
  // A time_t too narrow for the value would wrap to another date, so the round trip must give the
  // same number back.
  if (static_cast<long long>(t) != seconds) return false;
  if (localtime_r(&t, &out) == nullptr) return false;
  const long long year = 1900LL + out.tm_year;
  // The date field has room for four year digits only, so a year outside this range counts as
  // unknown.
  return year >= 0 && year <= 9999;
}

// Writes the 12-character date field at `p` and returns the end.
char* PutDate(char* p, long long mtime, long long now) {
  std::tm when{};
  if (!LocalTime(mtime, when)) {
    for (char c : kUnknownDate) *p++ = c;
    return p;
  }
  std::tm today{};
  // Only the year is compared, so a date earlier this year still shows its time; if now cannot be
  // converted, the year form is used.
  const bool thisYear = LocalTime(now, today) && today.tm_year == when.tm_year;

  // tm_mon runs from 0 to 11 and picks three letters: month 4 starts at offset 12, "May".
  const std::string_view month = kMonths.substr(static_cast<size_t>(when.tm_mon) * 3, 3);
  for (char c : month) *p++ = c;
  *p++ = ' ';
  p = PutTwoDigits(p, when.tm_mday);
  *p++ = ' ';
  if (thisYear) {
    p = PutTwoDigits(p, when.tm_hour);
    *p++ = ':';
    p = PutTwoDigits(p, when.tm_min);
  } else {
    // The blank before the year makes this form as wide as the time form, 12 characters each.
    const int year = 1900 + when.tm_year;
    *p++ = ' ';
    p = PutTwoDigits(p, year / 100);
    p = PutTwoDigits(p, year % 100);
  }
  return p;
}

}  // namespace

void AppendListLine(std::string& out, bool isDirectory, unsigned long long size, long long mtime,
                    long long now, std::string_view name) {
  // Type, fixed text, size (up to 20 digits), blank, date, blank.
  char buffer[1 + kFixedText.size() + 20 + 1 + kDateWidth + 1];
  char* p = buffer;
  *p++ = isDirectory ? 'd' : '-';
  for (char c : kFixedText) *p++ = c;

  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  // Padding is added only when there are fewer than 12 digits: 1234 gets 8 blanks, and a 20-digit
  // size gets none and widens the line.
  for (int pad = kSizeWidth - count; pad > 0; --pad) *p++ = ' ';
  while (count > 0) *p++ = digits[--count];

  *p++ = ' ';
  p = PutDate(p, mtime, now);
  *p++ = ' ';

  out.append(buffer, static_cast<size_t>(p - buffer));
  out.append(name);
  out.append("\r\n");
}

std::string FormatListLine(bool isDirectory, unsigned long long size, long long mtime,
                           long long now, std::string_view name) {
  std::string line;
  AppendListLine(line, isDirectory, size, mtime, now, name);
  return line;
}

void AppendNlstLine(std::string& out, std::string_view name) {
  out.append(name);
  out.append("\r\n");
}

std::string NlstLine(std::string_view name) {
  std::string line;
  AppendNlstLine(line, name);
  return line;
}

}  // namespace qftp
