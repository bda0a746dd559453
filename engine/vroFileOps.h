// The few file-system questions the frame asks, in one place.
// Thin calls into the platform layer (common/FileSystem) and the streams' file layer.
#pragma once
#include <cstdint>
#include <string>

namespace vro {

bool FileExists(const std::string& path);        // a regular file
bool DirectoryExists(const std::string& path);
bool CreateDirectories(const std::string& path);  // true when the folder exists afterwards
// True when `path` itself is a symbolic link (or junction); a final link is not followed.
bool IsLink(const std::string& path);
bool PathExists(const std::string& path);         // anything, links not followed
bool RemoveFile(const std::string& path);         // clears read-only first
// Renames `source` over `target` in one step (the target, if any, is replaced).
bool RenameOver(const std::string& source, const std::string& target);
bool IsReadOnly(const std::string& path);
bool ClearReadOnly(const std::string& path);
// Last-write time (Unix seconds, UTC) and the DOS attributes the platform can hold (on
// POSIX read-only removes the write bits).
bool SetFileDateAndAttributes(const std::string& path, int64_t unixSeconds, uint32_t attributes);
// A name for a new file in `folder` ("<folder>/.vro<random>.tmp") that does not exist yet.
std::string TempNameIn(const std::string& folder);
std::string SystemTempFolder();                    // with a trailing separator
std::string CurrentFolder();                       // with a trailing separator
std::string PlatformSeparator();                   // "/" or "\"
bool IsSeparator(char c);                          // "/" or "\" in member names and specs

}  // namespace vro
