/*
 * Keeps the trace log's file name and appends trace lines to that file only while the named mutex
 * exists. One critical section guards both the name and each append; an empty name falls back to
 * the module's ".blog" path every time it is used.
 */
#include "common/bTracing.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "common/LogLine.h"
#include "common/Platform.h"
#include "common/Sync.h"

namespace plat {
namespace {

struct TraceLog {
  CriticalSection lock;
  std::string file;
};

TraceLog& Log() {
  // Never deleted, so traces from static destructors still find a live lock and name.
  static TraceLog* log = new TraceLog;  // outlives static destructors that may trace
  return *log;
}

}  // namespace

std::string TraceLogFile() {
  TraceLog& log = Log();
  std::lock_guard<CriticalSection> g(log.lock);
  return log.file.empty() ? ModuleLogPath(".blog") : log.file;
}

void SetTraceLogFile(const std::string& path) {
  TraceLog& log = Log();
  std::lock_guard<CriticalSection> g(log.lock);
  log.file = path;
}

bool TraceLine(int32_t number, const std::string& text, const std::string& detail) noexcept {
  try {
    // Tested before any formatting, so a run without the mutex costs only this check.
    if (!NamedMutexExists(kTraceMutexName)) return false;
    const std::string line = LogTimestamp(Now()) + " | " + std::to_string(CurrentThreadId()) + " | " +
                             std::to_string(number) + " | " + text + " | " + detail + "\r\n";
    TraceLog& log = Log();
    std::lock_guard<CriticalSection> g(log.lock);
    // The append runs under the lock, so lines from several threads never interleave within the
    // file.
    return AppendLogLine(log.file.empty() ? ModuleLogPath(".blog") : log.file, line);
  } catch (...) {
    return false;
  }
}

void Trace(const std::string& message) noexcept {
#ifdef ORV_TRACE_CALLS
  TraceLine(0, message, "");
#else
  (void)message;
#endif
}

void TraceObject(const std::string& message, const void* object) noexcept {
#ifdef ORV_TRACE_CALLS
  char address[32];
  std::snprintf(address, sizeof address, "%p", object);
  TraceLine(0, message, address);
#else
  (void)message;
  (void)object;
#endif
}

int32_t NewTraceRunNumber() {
  std::random_device rd;
  std::mt19937 gen(rd());
  // The bounds are inclusive, so 2147483646 is one below the int32 maximum.
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(gen);
}

}  // namespace plat
