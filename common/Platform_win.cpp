#include "common/Platform.h"

#include <windows.h>

#include "common/WinHandle_win.h"

namespace plat {
namespace {

LocalTime FromSystemTime(const SYSTEMTIME& st) {
  LocalTime t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  t.Millisecond = st.wMilliseconds;
  return t;
}

std::string LocaleText(LCTYPE what, const char* fallback) {
  wchar_t buf[8];
  // GetLocaleInfoW counts the terminating NUL, so a result of 1 means an empty string and n - 1
  // characters are kept. A value longer than 7 characters does not fit the buffer and takes the
  // fallback.
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, what, buf, 8);
  return n > 1 ? Narrow(std::wstring(buf, size_t(n - 1))) : std::string(fallback);
}

}  // namespace

uint32_t TickCount() { return static_cast<uint32_t>(GetTickCount64()); }
uint64_t TickCount64() { return GetTickCount64(); }

LocalTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return FromSystemTime(st);
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
  // Seconds are scaled to the 100-nanosecond ticks of FILETIME and shifted by the offset between
  // its epoch and 1970-01-01.
  const uint64_t ticks = uint64_t(unixSeconds * 10000000LL + 116444736000000000LL);
  FILETIME ft{DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return LocalTime{1970, 1, 1};
  return FromSystemTime(local);
}

std::string TempDirectory() {
  wchar_t buf[MAX_PATH + 2];
  // The size passed leaves room for the path and its NUL. A result of 0 means failure, and a
  // result above that size means the path did not fit; either gives C:\.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\";
  std::string dir = Narrow(std::wstring(buf, n));
  if (dir.back() != '\\') dir += '\\';
  return dir;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
  wchar_t buf[MAX_PATH];
  if (!GetTempFileNameW(Wide(folder).c_str(), Wide(prefix).c_str(), 0, buf)) return "";
  return Narrow(buf);
}

std::string ModuleFilePath() {
  // The module holding this function: the DLL when the core is linked into one.
  HMODULE self = nullptr;
  // Asking by the address of this function finds the module that contains it. The unchanged
  // reference count means no handle has to be freed afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModuleFilePath), &self))
    return "";
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    // A result equal to the buffer size means the name was truncated, so the buffer doubles until
    // the name fits.
    if (n < buf.size()) return Narrow(buf.substr(0, n));
    buf.resize(buf.size() * 2);
  }
}

std::string SystemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? Narrow(std::wstring(buf, n)) : std::string("C:\\Windows");
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }
uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::string DateSeparator() { return LocaleText(LOCALE_SDATE, "/"); }
std::string TimeSeparator() { return LocaleText(LOCALE_STIME, ":"); }
std::string DecimalSeparator() { return LocaleText(LOCALE_SDECIMAL, "."); }

}  // namespace plat
