// The few file calls that differ between platforms, under the engine's streams.
// Paths are UTF-8. Implemented in vroFileIO_posix.cpp and vroFileIO_win.cpp; renaming and
// removing are the platform layer's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/FileSystem.h"

namespace vro::fileio {

std::FILE* Open(const std::string& path, const char* mode);
// Creates a new file that must not exist yet, opened for reading and writing. When the file
// `like` exists, the new one gets its permission bits (a private archive stays private).
std::FILE* CreateNew(const std::string& path, const std::string& like);
// A new file in `folder` that has no name yet (Linux: O_TMPFILE), with permissions as
// CreateNew gives them. It vanishes with its handle, whatever ends the process, unless Link
// names it. nullptr where the system or the file system has no such files.
std::FILE* CreateUnnamed(const std::string& folder, const std::string& like);
// Gives a file made by CreateUnnamed the name `path`, which must not exist (errno EEXIST).
bool Link(std::FILE* f, const std::string& path);
bool Seek(std::FILE* f, int64_t offset, int whence);
int64_t Tell(std::FILE* f);
bool Truncate(std::FILE* f, int64_t size);
bool Sync(std::FILE* f);  // flushes the C buffers and the system's cache
// Renames source over target in one step, replacing an existing target.
inline bool RenameOver(const std::string& source, const std::string& target) {
  return plat::ReplaceFile(source, target);
}
inline bool RemoveFile(const std::string& path) { return plat::RemoveFile(path); }
bool IsDiskFull(int err);  // errno value of a failed write
// True when no process of that id runs on this machine any more.
bool ProcessGone(uint32_t pid);
// This machine's name ("" when unknown).
std::string MachineName();

}  // namespace vro::fileio
