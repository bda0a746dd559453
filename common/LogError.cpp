/*
 * Keeps the error log's target file behind one process-wide lock and appends time-stamped lines to
 * it. An empty target means the path beside the module, which is worked out again on each call.
 */
#include "common/LogError.h"

#include <mutex>

#include "common/LogLine.h"
#include "common/Platform.h"
#include "common/Sync.h"

namespace plat {
namespace {

struct ErrorLog {
  CriticalSection lock;
  std::string file;  // "" = beside the module
};

ErrorLog& Log() {
  static ErrorLog* log = new ErrorLog;  // never destroyed: static destructors may still log
  return *log;
}

}  // namespace

std::string ErrorLogFile() {
  ErrorLog& log = Log();
  std::lock_guard<CriticalSection> g(log.lock);
  return log.file.empty() ? ModuleLogPath(".log") : log.file;
}

void SetErrorLogFile(const std::string& path) {
  ErrorLog& log = Log();
  std::lock_guard<CriticalSection> g(log.lock);
  log.file = path;
}

bool LogErrorLine(const std::string& message) noexcept {
  try {
    // The line is built before the lock is taken, so only the file write is serialized. Any
    // exception, including one from formatting, becomes false.
    const std::string line =
        LogTimestamp(Now()) + std::to_string(CurrentThreadId()) + " " + message + "\r\n";
    ErrorLog& log = Log();
    std::lock_guard<CriticalSection> g(log.lock);
    return AppendLogLine(log.file.empty() ? ModuleLogPath(".log") : log.file, line);
  } catch (...) {
    return false;
  }
}

}  // namespace plat
