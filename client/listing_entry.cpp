/*
 * Converts between civil dates and counts of days for listing timestamps, and shapes a decoded
 * listing the way a pane holds it.
 */
#include "client/listing_entry.h"

#include <algorithm>

namespace qftp {

int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Days from the civil calendar, counted in 400-year eras that begin on 1 March.
  year -= month <= 2 ? 1 : 0;
  // Trace for 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080,
  // and 4*146097+135080 is 719468, so the subtraction returns 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int64_t YearOfDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  // monthIndex 10 and 11 are January and February, which count toward the next civil year. For
  // days 0: era 4, yearOfEra 369, monthIndex 10, giving 369+1600+1 = 1970.
  return yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0);
}

void ShapeListing(std::vector<Entry>& entries) {
  std::erase_if(entries, [](const Entry& e) { return e.name == "."; });
  auto up =
      std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.name == ".."; });
  if (up == entries.end()) {
    entries.emplace_back("..", true);
  } else {
    up->directory = true;
  }
}

}  // namespace qftp
