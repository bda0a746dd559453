// File-system access for the portable core. Paths are UTF-8 in the platform's own form
// ("/" on POSIX; "\" or "/" on Windows). Member names inside archives use "\" and are
// mapped to paths only by the engine's extraction-path rule.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// <windows.h> defines ReplaceFile as a macro; keep the name below ours in every unit.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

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
  uint32_t UnixMode = 0;    // permission bits (07777) on POSIX; 0 on Windows
  bool HasOwner = false;    // POSIX: the owner's ids below
  uint32_t Uid = 0, Gid = 0;
  bool IsDirectory() const { return Attributes & faDirectory; }
  bool IsLink() const { return Attributes & faReparsePoint; }
};

// Entries of a folder, without "." and "..". Links are reported, not followed.
// Returns false when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<FileInfo>& out);
// Information on one path without following a final link. False when it does not exist.
bool GetFileInfo(const std::string& path, FileInfo& out);
// The names of a user and a group id ("" when the system has none, and on Windows).
std::string UserName(uint32_t uid);
std::string GroupName(uint32_t gid);
bool FileExists(const std::string& path);       // a regular file (or link to one)
bool DirectoryExists(const std::string& path);
// Sets the last-write time (UTC seconds) and the DOS attributes that the platform can hold
// (on POSIX: read-only clears the write bits).
// The target a symbolic link names, as stored (not resolved). False for anything else, and
// on Windows, where links are not stored.
bool ReadLinkTarget(const std::string& path, std::string& target);
bool SetFileTimeAndAttributes(const std::string& path, int64_t mtime, uint32_t attributes,
                              uint32_t unixMode = 0);
// The same through a file still open for writing (its buffers already written out), which
// spares the path look-ups. False when not done: the caller then sets them by name.
bool SetOpenFileTimeAndAttributes(std::FILE* file, int64_t mtime, uint32_t attributes,
                                  uint32_t unixMode = 0);
bool CreateDirectories(const std::string& path);
bool RemoveFile(const std::string& path);       // clears read-only first
// Replaces `target` by `source` in one step where the platform offers it (rename over).
bool ReplaceFile(const std::string& source, const std::string& target);
std::string PathSeparator();                    // "/" or "\"
std::string JoinPath(const std::string& folder, const std::string& name);

// True when two path texts name the same thing by spelling: exact on POSIX; on Windows
// without regard to ASCII letter case and with "/" equal to "\".
bool PathNamesEqual(std::string_view a, std::string_view b);
// True when c separates path components here ("/"; on Windows also "\").
bool IsPathSeparator(char c);
// Creates one folder; false when it already exists (whatever it is) or cannot be made.
// Two callers racing for one name never both succeed.
bool CreateDirectoryExclusive(const std::string& path);
// Removes an empty folder, or a link/junction to a folder without touching its target.
// Clears read-only first.
bool RemoveFolder(const std::string& path);
// Makes a file or folder writable again (links are left alone: they carry no mode here).
bool ClearReadOnly(const std::string& path);
// Appends bytes at the end of a file, creating it when missing, with one write so
// that concurrent appenders do not cut into each other's text. Never throws.
bool AppendToFile(const std::string& path, std::string_view bytes);
// Writes a whole file, replacing an existing one (read-only is cleared first).
bool SaveBytesToFile(const std::string& path, std::string_view bytes);
// Reads a whole file; false when it cannot be read.
bool LoadFileBytes(const std::string& path, std::string& out);
// Parent folder of a path (without its trailing separator); "" when there is none.
std::string ParentFolder(const std::string& path);
// Last component of a path.
std::string BaseName(const std::string& path);

}  // namespace plat
