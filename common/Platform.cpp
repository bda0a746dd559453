/*
 * Converts between calendar date-times and TDateTime-style day counts, where 0.0 is 1899-12-30 at
 * midnight and the fraction is the time of day. Both directions split years into 400-year eras of
 * 146097 days. They count the year from 1 March so that a leap day falls at the year's end, and
 * shift by 25569 days between 1970-01-01 and 1899-12-30.
 */
#include "common/Platform.h"

#include <cmath>

namespace plat {

double ToDateTime(const LocalTime& t) {
  // Days from the civil date (proleptic Gregorian), counted from 1899-12-30.
  const int y = t.Year - (t.Month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months are counted from March: March is 0 and February is 11. E.g. 2000-01-01 gives y 1999 and
  // mp 10.
  const int mp = (t.Month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + t.Day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFrom1970 = int64_t(era) * 146097 + doe - 719468;
  const int64_t days = daysFrom1970 + 25569;
  const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
  return double(days) + ms / 86400000.0;
}

LocalTime FromDateTime(double dateTime) {
  LocalTime t;
  // The whole part truncates toward zero, and the time is the absolute fractional part: -1.25
  // gives day -1, which is 1899-12-29, at 06:00.
  const double whole = dateTime < 0 ? -std::floor(-dateTime) : std::floor(dateTime);
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(dateTime - whole) * 86400000.0));
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a full day (e.g. a fraction of 0.9999999999). That is clamped to
  // 23:59:59.999 rather than carried into the date.
  if (ms >= 86400000) ms = 86399999;
  // Civil date from days since 1970-01-01 (the inverse of the above).
  const int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.Year = static_cast<int>(yoe + era * 400 + (t.Month <= 2 ? 1 : 0));
  t.Hour = static_cast<int>(ms / 3600000);
  t.Minute = static_cast<int>(ms / 60000 % 60);
  t.Second = static_cast<int>(ms / 1000 % 60);
  t.Millisecond = static_cast<int>(ms % 1000);
  return t;
}

}  // namespace plat
