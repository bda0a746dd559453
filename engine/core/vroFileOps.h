// The few file-system questions the frame asks, in one place.
// Thin calls into the platform layer (common/FileSystem) and the streams' file layer.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroTypes.h"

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
// The last-write date of a file as TDateTime, 0 when it cannot be read (the date given to
// members whose archive stores none: gzip without a time, .Z, uu).
TDateTime FileModifiedDate(const std::string& path);
// Last-write time (Unix seconds, UTC) and the DOS attributes the platform can hold (on
// POSIX read-only removes the write bits).
bool SetFileDateAndAttributes(const std::string& path, int64_t unixSeconds, uint32_t attributes,
                              uint32_t unixMode = 0);
// The file a change of `path` replaces: the path itself, or the file its symbolic link
// names (the link stays a link).
std::string ReplacedFile(const std::string& path);

// The engine's temporary files are named "<folder>/.vro-<pid>-<machine>-<random>.tmp": the
// process that made them and a tag of its machine. A process that is killed cannot remove
// its own, so the next one to make a temporary file in the folder removes those whose
// process is gone (the tag keeps it from judging processes of other machines sharing the
// folder).
//
// A fresh name for a new file in `folder`, after removing the abandoned ones there; it does
// not exist yet.
std::string TempNameIn(const std::string& folder);
// A fresh name alone (for a file created exclusively, which retries on a clash).
std::string TempFileName(const std::string& folder);
// Removes the temporary files in `folder` whose process on this machine has ended.
void RemoveAbandonedTemps(const std::string& folder);
std::string SystemTempFolder();                    // with a trailing separator
std::string CurrentFolder();                       // with a trailing separator
std::string PlatformSeparator();                   // "/" or "\"
bool IsSeparator(char c);                          // "/" or "\" in member names and specs

}  // namespace vro
