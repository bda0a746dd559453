// File-system access for the portable core. Paths are UTF-8 in the platform's own form
// ("/" on POSIX; "\" or "/" on Windows). Member names inside archives use "\" and are
// mapped to paths only by the engine's extraction-path rule.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// DOS/Win32 attribute bits (the same values on every platform).
enum : uint32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faReparsePoint = 0x400,  // symbolic link or junction: never followed by the scanner
};

struct FileInfo {
  std::string Name;         // name within its folder
  uint32_t Attributes = 0;  // fa* bits; on POSIX derived from the mode (see FileSystem_posix.cpp)
  uint64_t Size = 0;
  int64_t MTime = 0;        // last write, seconds since 1970-01-01 UTC
  bool IsDirectory() const { return Attributes & faDirectory; }
  bool IsLink() const { return Attributes & faReparsePoint; }
};

// Entries of a folder, without "." and "..". Links are reported, not followed.
// Returns false when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<FileInfo>& out);
// Information on one path without following a final link. False when it does not exist.
bool GetFileInfo(const std::string& path, FileInfo& out);
bool FileExists(const std::string& path);       // a regular file (or link to one)
bool DirectoryExists(const std::string& path);
// Sets the last-write time (UTC seconds) and the DOS attributes that the platform can hold
// (on POSIX: read-only clears the write bits).
bool SetFileTimeAndAttributes(const std::string& path, int64_t mtime, uint32_t attributes);
bool CreateDirectories(const std::string& path);
bool RemoveFile(const std::string& path);       // clears read-only first
// Replaces `target` by `source` in one step where the platform offers it (rename over).
bool ReplaceFile(const std::string& source, const std::string& target);
std::string PathSeparator();                    // "/" or "\"
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace plat
