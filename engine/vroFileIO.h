// The few file calls that differ between platforms, under the engine's streams.
// Paths are UTF-8. Implemented in vroFileIO_posix.cpp and vroFileIO_win.cpp.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vro::fileio {

std::FILE* Open(const std::string& path, const char* mode);
// Creates a new file that must not exist yet, opened for reading and writing. When the file
// `like` exists, the new one gets its permission bits (a private archive stays private).
std::FILE* CreateNew(const std::string& path, const std::string& like);
bool Seek(std::FILE* f, int64_t offset, int whence);
int64_t Tell(std::FILE* f);
bool Truncate(std::FILE* f, int64_t size);
bool Sync(std::FILE* f);  // flushes the C buffers and the system's cache
// Renames source over target in one step, replacing an existing target.
bool RenameOver(const std::string& source, const std::string& target);
bool RemoveFile(const std::string& path);
bool IsDiskFull(int err);  // errno value of a failed write

}  // namespace vro::fileio
