// What the error log and the trace log share: the time stamp, the file beside the module
// and the one-write append. Used by LogError.cpp and bTracing.cpp only.
#pragma once
#include <string>

#include "common/Platform.h"

namespace plat {

// "DD/MM/YYYY HH:NN:SS:ZZZ " with the user's date and time separators.
std::string LogTimestamp(const LocalTime& t);
// The module's path with its extension replaced by `extension` (".log", ".blog").
std::string ModuleLogPath(const std::string& extension);
// Appends one whole line; false when the file could not be written. Never throws.
bool AppendLogLine(const std::string& path, const std::string& line) noexcept;

}  // namespace plat
