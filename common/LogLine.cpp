/*
 * Builds what both logs share: the time stamp text, the default log path derived from the module
 * path, and an append that never throws.
 */
#include "common/LogLine.h"

#include <cstdio>

#include "common/FileSystem.h"

namespace plat {

std::string LogTimestamp(const LocalTime& t) {
  const std::string d = DateSeparator(), c = TimeSeparator();
  char day[8], month[8], year[8], hh[8], nn[8], ss[8], zzz[8];
  // Each field is reduced modulo its width so that no field prints more digits than its pattern
  // shows; e.g. year 12024 prints as 2024.
  std::snprintf(day, sizeof day, "%02d", t.Day % 100);
  std::snprintf(month, sizeof month, "%02d", t.Month % 100);
  std::snprintf(year, sizeof year, "%04d", t.Year % 10000);
  std::snprintf(hh, sizeof hh, "%02d", t.Hour % 100);
  std::snprintf(nn, sizeof nn, "%02d", t.Minute % 100);
  std::snprintf(ss, sizeof ss, "%02d", t.Second % 100);
  std::snprintf(zzz, sizeof zzz, "%03d", t.Millisecond % 1000);
  return std::string(day) + d + month + d + year + " " + hh + c + nn + c + ss + c + zzz + " ";
}

std::string ModuleLogPath(const std::string& extension) {
  std::string path = ModuleFilePath();
  const std::string name = BaseName(path);
  const size_t dot = name.rfind('.');
  // Only the last dot of the file name counts, and a leading dot is not an extension:
  // "/opt/app.bin" becomes "/opt/app.log", and ".hidden" becomes ".hidden.log".
  if (dot != std::string::npos && dot > 0) path.erase(path.size() - (name.size() - dot));
  return path + extension;
}

bool AppendLogLine(const std::string& path, const std::string& line) noexcept {
  try {
    return !path.empty() && AppendToFile(path, line);
  } catch (...) {
    return false;
  }
}

}  // namespace plat
