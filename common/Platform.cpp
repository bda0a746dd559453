#include "common/Platform.h"

namespace plat {

double ToDateTime(const LocalTime& t) {
  // Days from the civil date (proleptic Gregorian), counted from 1899-12-30.
  const int y = t.Year - (t.Month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (t.Month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + t.Day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFrom1970 = int64_t(era) * 146097 + doe - 719468;
  const int64_t days = daysFrom1970 + 25569;
  const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
  return double(days) + ms / 86400000.0;
}

}  // namespace plat
