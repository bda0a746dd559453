/*
 * Converts among TDateTime (days since 1899-12-30, with the time of day as the fraction), packed
 * DOS date-times and Unix seconds. Every path goes through a day count since 1970-01-01:
 * DaysFromCivil and CivilFromDays map calendar dates to and from that count, and kDelphiEpoch
 * shifts it to TDateTime's zero. Unix conversions use the C library's local-time functions and
 * fall back to plain UTC arithmetic when those fail.
 */
#include "engine/core/vroDates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace vro {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end of a year; January and February
  // belong to the previous year.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days each; the bias makes y = -1 fall in era -1
  // rather than 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives (153*0+2)/5+0 = 0, while January uses m+9 = 10 and
  // starts at day 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so one year is added back
  // for them.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Equals -25569: subtracted from a Unix day count to give a TDateTime day, and added for the
// reverse.
const int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);  // TDateTime 0 in Unix days

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The && in IsValidDosDateTime checks the month is 1..12 before this indexes kDays[m - 1].
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool LocalParts(int64_t unixSeconds, std::tm& tm) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
#ifdef _WIN32
  return localtime_s(&tm, &t) == 0;
#else
  return localtime_r(&t, &tm) != nullptr;
#endif
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  // 1899-12-29 06:00 gives days -1 here and -1.25 at the end, the time being subtracted.
  const double days = static_cast<double>(DaysFromCivil(year, month, day) - kDelphiEpoch);
  const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
  // Delphi's TDateTime counts the time of day away from zero for dates before 1899-12-30.
  return days >= 0 ? days + time : days - time;
}

DateParts DecodeDateTime(TDateTime dt) {
  // Works on the magnitude so both signs split alike: -1.25 gives 108000000 ms, day 1 and 21600000
  // ms (06:00), then day -1.
  int64_t ms = std::llround(std::fabs(dt) * 86400000.0);
  int64_t days = ms / 86400000;
  const int64_t msOfDay = ms % 86400000;
  if (dt < 0) days = -days;
  DateParts p{};
  CivilFromDays(days + kDelphiEpoch, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(msOfDay / 3600000);
  p.Minute = static_cast<int>(msOfDay / 60000 % 60);
  p.Second = static_cast<int>(msOfDay / 1000 % 60);
  p.MSec = static_cast<int>(msOfDay % 1000);
  return p;
}

// Bit layout: year offset from 1980 in 31..25, month 24..21, day 20..16, hour 15..11, minute
// 10..5, seconds/2 in 4..0.
bool IsValidDosDateTime(uint32_t dos) {
  const int year = 1980 + static_cast<int>(dos >> 25);
  const int month = (dos >> 21) & 0x0F;
  const int day = (dos >> 16) & 0x1F;
  const int hour = (dos >> 11) & 0x1F;
  const int minute = (dos >> 5) & 0x3F;
  const int second = (dos & 0x1F) * 2;
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
         hour < 24 && minute < 60 && second < 60;
}

TDateTime DosToDateTime(uint32_t dos) {
  if (dos == 0) dos = kDosDateZero;
  if (!IsValidDosDateTime(dos)) return kDosDateFallback;
  return EncodeDateTime(1980 + static_cast<int>(dos >> 25), (dos >> 21) & 0x0F,
                        (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F,
                        (dos & 0x1F) * 2);
}

uint32_t DateTimeToDos(TDateTime dt) {
  const DateParts p = DecodeDateTime(dt);
  // The 7-bit year field holds offsets 0..127, hence 1980..2107.
  if (p.Year < 1980 || p.Year > 2107) return 0;
  return static_cast<uint32_t>(p.Year - 1980) << 25 | static_cast<uint32_t>(p.Month) << 21 |
         static_cast<uint32_t>(p.Day) << 16 | static_cast<uint32_t>(p.Hour) << 11 |
         static_cast<uint32_t>(p.Minute) << 5 | static_cast<uint32_t>(p.Second / 2);
}

uint32_t DateTimeToDosClamped(TDateTime dt) {
  static const TDateTime kFirst = EncodeDateTime(1980, 1, 1);
  // 23:59:58 is the latest time the 2-second field can hold.
  static const TDateTime kLast = EncodeDateTime(2107, 12, 31, 23, 59, 58);
  const uint32_t dos = DateTimeToDos(std::clamp(dt, kFirst, kLast));
  return dos ? dos : kDosDateZero;
}

TDateTime UnixToDateTime(int64_t unixSeconds) {
  std::tm tm{};
  if (!LocalParts(unixSeconds, tm))  // outside what the platform converts: take it as UTC
    return static_cast<double>(unixSeconds) / 86400.0 - static_cast<double>(kDelphiEpoch);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

int64_t DateTimeToUnix(TDateTime dt) {
  const DateParts p = DecodeDateTime(dt);
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  // Leaves to mktime whether daylight saving applied on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1))
    return std::llround((dt + static_cast<double>(kDelphiEpoch)) * 86400.0);
  return static_cast<int64_t>(t);
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const int64_t secs = duration_cast<seconds>(now.time_since_epoch()).count();
  // Milliseconds are added after the local conversion, which works in whole seconds.
  const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return UnixToDateTime(secs) + static_cast<double>(ms) / 86400000.0;
}

}  // namespace vro
