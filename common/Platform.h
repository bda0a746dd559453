// Process and system services of the portable core: clocks, local time, the temporary
// folder, the module's own path, thread identity and locale separators.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// Milliseconds since system start; wraps after 49.7 days like the Windows tick count.
uint32_t TickCount();
uint64_t TickCount64();

struct LocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
LocalTime Now();
// Local time of a moment given in seconds since 1970-01-01 UTC.
LocalTime LocalTimeOf(int64_t unixSeconds);
// Days since 1899-12-30 with the time as fraction (the TDateTime value of a local time).
double ToDateTime(const LocalTime& t);
// The calendar date and time of such a value (negative values count back from 1899-12-30;
// the time is the fraction's absolute value, as TDateTime has it).
LocalTime FromDateTime(double dateTime);

// The user's temporary folder, with a trailing separator.
std::string TempDirectory();
// Creates a new empty file with a unique name in `folder` (prefix: up to 3 characters are
// used on Windows) and returns its path; "" on failure.
std::string CreateTempFile(const std::string& folder, const std::string& prefix);
// Full path of the module that contains this code: the DLL when it is linked into one.
std::string ModuleFilePath();
// The Windows folder; on POSIX the root folder "/", which always exists.
std::string SystemFolder();

uint32_t CurrentThreadId();
uint32_t CurrentProcessId();

// The user's date, time and decimal separators ("/", ":", "." on POSIX).
std::string DateSeparator();
std::string TimeSeparator();
std::string DecimalSeparator();

}  // namespace plat
