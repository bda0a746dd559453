/*
 * File-system helpers for the frame, each a short call into the platform layer or fileio. They add
 * empty-path guards, read-only clearing before removal, unused temporary names and trailing
 * separators on folder paths.
 */
#include "vroFileOps.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/FileSystem.h"
#include "common/Utils.h"
#include "vroFileIO.h"

namespace vro {

// An empty path is false without asking the platform.
bool FileExists(const std::string& path) { return !path.empty() && plat::FileExists(path); }

bool DirectoryExists(const std::string& path) {
  return !path.empty() && plat::DirectoryExists(path);
}

bool CreateDirectories(const std::string& path) {
  // A folder that already existed counts as success even when the create call reports false.
  return plat::CreateDirectories(path) || plat::DirectoryExists(path);
}

bool IsLink(const std::string& path) {
  plat::FileInfo info;
  return plat::GetFileInfo(path, info) && info.IsLink();  // symbolic links and junctions
}

bool PathExists(const std::string& path) {
  plat::FileInfo info;
  return !path.empty() && plat::GetFileInfo(path, info);
}

bool RemoveFile(const std::string& path) {
  // The result of clearing is ignored; only the removal decides the answer.
  plat::ClearReadOnly(path);
  return fileio::RemoveFile(path);
}

bool RenameOver(const std::string& source, const std::string& target) {
  return fileio::RenameOver(source, target);
}

bool IsReadOnly(const std::string& path) {
  plat::FileInfo info;
  return plat::GetFileInfo(path, info) && (info.Attributes & plat::faReadOnly);
}

bool ClearReadOnly(const std::string& path) { return plat::ClearReadOnly(path); }

bool SetFileDateAndAttributes(const std::string& path, int64_t unixSeconds, uint32_t attributes) {
  return plat::SetFileTimeAndAttributes(path, unixSeconds, attributes);
}

std::string TempNameIn(const std::string& folder) {
  // One generator per process, seeded once, shared by every call.
  static std::mt19937_64 rng{std::random_device{}()};
  std::string dir = folder;
  if (!dir.empty() && !IsSeparator(dir.back())) dir += PlatformSeparator();
  for (;;) {
    char buf[32];
    // 48 random bits as 12 hex digits, so 0x1A2B gives ".vro000000001a2b.tmp".
    std::snprintf(buf, sizeof buf, ".vro%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    // Draws again until the name is free; since links are not followed, even a dangling link makes
    // a name taken.
    if (!PathExists(dir + buf)) return dir + buf;
  }
}

std::string SystemTempFolder() { return plat::TempFolder(); }

std::string CurrentFolder() {
  std::error_code ec;
  // On failure ec is set and the path is empty, so the result is "" with no separator added.
  const std::u8string u = std::filesystem::current_path(ec).u8string();
  std::string s(u.begin(), u.end());
  if (!s.empty() && !IsSeparator(s.back())) s += PlatformSeparator();
  return s;
}

std::string PlatformSeparator() { return plat::PathSeparator(); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace vro
