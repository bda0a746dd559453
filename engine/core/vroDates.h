// Date conversions in one place: DOS date-times of archive records, TDateTime (days since
// 1899-12-30, local time) used by the engine's events, and Unix seconds (UTC) of the file
// system and of the Unix-born formats.
#pragma once
#include <cstdint>

#include "engine/core/vroTypes.h"

namespace vro {

// 1 January 1980, 00:01: what a zero or impossible DOS date-time converts to.
inline constexpr uint32_t kDosDateZero = 0x00210020;
inline constexpr TDateTime kDosDateFallback = 29221.0 + 60.0 / 86400.0;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int msec = 0);
struct DateParts {
  int Year, Month, Day, Hour, Minute, Second, MSec;
};
// Rounded to the millisecond first, so 12:00:00 never decodes as 11:59:59.
DateParts DecodeDateTime(TDateTime dt);

bool IsValidDosDateTime(uint32_t dos);
// 0 counts as 1 January 1980, 00:01; any invalid value becomes the same moment.
TDateTime DosToDateTime(uint32_t dos);
// Seconds are truncated to an even number; dates outside 1980..2107 give 0.
uint32_t DateTimeToDos(TDateTime dt);
// For writers: dates before 1980 or after 2107 pinned to the nearest end, never 0.
uint32_t DateTimeToDosClamped(TDateTime dt);

// Unix seconds (UTC) <-> local TDateTime, through the platform's time-zone rules.
TDateTime UnixToDateTime(int64_t unixSeconds);
int64_t DateTimeToUnix(TDateTime dt);
inline uint32_t UnixToDos(int64_t unixSeconds) { return DateTimeToDos(UnixToDateTime(unixSeconds)); }
inline int64_t DosToUnix(uint32_t dos) { return DateTimeToUnix(DosToDateTime(dos)); }

// The current local time.
TDateTime Now();

}  // namespace vro
