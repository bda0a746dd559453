/*
 * Implements the platform services with POSIX calls: monotonic and real-time clocks, localtime_r
 * for calendar fields, TMPDIR for the temporary folder, /proc/self/exe for the module path and
 * gettid for the thread id. The date and time separators are fixed, while the decimal separator
 * follows the current C locale.
 */
#include "common/Platform.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "common/FileSystem.h"

namespace plat {
namespace {

LocalTime FromTm(const struct tm& tm, int ms) {
  LocalTime t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  t.Millisecond = ms;
  return t;
}

}  // namespace

uint64_t TickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC does not move with wall-clock changes. Seconds become milliseconds, and
  // nanoseconds are truncated to whole milliseconds.
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Truncating to 32 bits gives the 64-bit count modulo 2^32, so it wraps the same way.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

LocalTime Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, int(ts.tv_nsec / 1000000));
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  // A moment that localtime_r cannot convert yields 1970-01-01 with a zero time.
  if (!localtime_r(&t, &tm)) return LocalTime{1970, 1, 1};
  return FromTm(tm, 0);
}

std::string TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
  static std::atomic<uint32_t> counter{0};
  // Each thread has its own generator, so it needs no lock. The shared counter still separates
  // names drawn from the same random value.
  thread_local std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x%04x.tmp", unsigned(rng()), unsigned(counter++ & 0xFFFF));
    const std::string path = JoinPath(folder, prefix + suffix);
    // O_EXCL makes creation fail when the name exists, so a returned path is always a file this
    // call created. Only EEXIST leads to another of the up to 100 attempts; any other error gives
    // "".
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

std::string ModuleFilePath() {
  // The portable core is linked statically into each program, so the module is the program.
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string SystemFolder() { return "/"; }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

std::string DateSeparator() { return "/"; }
std::string TimeSeparator() { return ":"; }
std::string DecimalSeparator() {
  const lconv* lc = localeconv();
  return lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
}

}  // namespace plat
