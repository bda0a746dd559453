/*
 * Implements the frame's file-system helpers as thin calls into the platform layer and
 * std::filesystem, and names temporary files. A temporary name carries the creating process id, a
 * tag hashed from the machine name, and a random 64-bit value. TempNameIn first sweeps the folder
 * for names whose owner on this machine has ended, then draws names until one is free. OwnerOf
 * parses exactly what TempFileName prints, so the two formats must change together.
 */
#include "engine/core/vroFileOps.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "common/FileSystem.h"
#include "common/Platform.h"
#include "common/Utils.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileIO.h"

namespace vro {

bool FileExists(const std::string& path) { return !path.empty() && plat::FileExists(path); }

TDateTime FileModifiedDate(const std::string& path) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  // The file clock's epoch need not be Unix time, so the value is converted to the system clock
  // before being counted in seconds.
  const auto sys = std::chrono::file_clock::to_sys(t);
  return UnixToDateTime(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
}

bool DirectoryExists(const std::string& path) {
  return !path.empty() && plat::DirectoryExists(path);
}

bool CreateDirectories(const std::string& path) {
  // A folder that already exists counts as success even when the create call reports failure.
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

bool SetFileDateAndAttributes(const std::string& path, int64_t unixSeconds, uint32_t attributes,
                              uint32_t unixMode) {
  return plat::SetFileTimeAndAttributes(path, unixSeconds, attributes, unixMode);
}

std::string ReplacedFile(const std::string& path) {
  std::error_code ec;
  // The path is built from the UTF-8 bytes through u8string rather than from the native narrow
  // encoding.
  const std::filesystem::path p(std::u8string(path.begin(), path.end()));
  if (!std::filesystem::is_symlink(p, ec)) return path;
  const std::u8string real = std::filesystem::canonical(p, ec).u8string();
  // When the link cannot be resolved (a dangling link, for example), the path itself is returned.
  return ec ? path : std::string(real.begin(), real.end());
}

namespace {

constexpr char kTempPrefix[] = ".vro-";
constexpr char kTempSuffix[] = ".tmp";

// FNV-1a of the machine's name: enough to tell the machines sharing one folder apart.
uint32_t MachineTag() {
  // Computed once per process, so every name this process makes and every owner check use the same
  // tag.
  static const uint32_t tag = [] {
    uint32_t h = 2166136261u;
    for (char c : fileio::MachineName()) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
  }();
  return tag;
}

std::string WithSeparator(const std::string& folder) {
  if (folder.empty() || IsSeparator(folder.back())) return folder;
  return folder + PlatformSeparator();
}

// The process id of a temporary file of this machine by its name; 0 for any other name.
uint32_t OwnerOf(const std::string& name) {
  const size_t pre = sizeof kTempPrefix - 1, suf = sizeof kTempSuffix - 1;
  if (name.size() <= pre + suf || name.compare(0, pre, kTempPrefix) != 0 ||
      name.compare(name.size() - suf, suf, kTempSuffix) != 0)
    return 0;
  unsigned long pid = 0;
  unsigned tag = 0;
  char random[17] = {};
  int used = 0;
  const std::string body = name.substr(pre, name.size() - pre - suf);
  // `used` must equal the body length, so trailing text rejects the name. The tag must also be
  // this machine's, and the pid must fit in 32 bits. For example, a body "4120-<8 hex>-<16 hex>"
  // yields 4120 when its tag matches.
  if (std::sscanf(body.c_str(), "%10lu-%8x-%16[0-9a-f]%n", &pid, &tag, random, &used) != 3 ||
      static_cast<size_t>(used) != body.size() || tag != MachineTag() || pid > 0xFFFFFFFFul)
    return 0;
  return static_cast<uint32_t>(pid);
}

}  // namespace

std::string TempFileName(const std::string& folder) {
  // One sequence for all threads, started at an unpredictable point.
  static std::atomic<uint64_t> next{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  // The step is odd, so the counter repeats no value within 2^64 calls; the mixing below spreads
  // each value over all bits.
  uint64_t v = next.fetch_add(0x9E3779B97F4A7C15ull);
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;  // splitmix64: neighbours look unrelated
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  v ^= v >> 31;
  char buf[64];
  // A 32-bit pid prints in at most 10 digits, so the name takes at most 45 characters of the 64.
  std::snprintf(buf, sizeof buf, "%s%lu-%08x-%016llx%s", kTempPrefix,
                static_cast<unsigned long>(plat::CurrentProcessId()), MachineTag(),
                static_cast<unsigned long long>(v), kTempSuffix);
  return WithSeparator(folder) + buf;
}

void RemoveAbandonedTemps(const std::string& folder) {
  std::vector<plat::FileInfo> entries;
  if (!plat::ListFolder(folder.empty() ? std::string(".") : folder, entries)) return;
  const uint32_t self = plat::CurrentProcessId();
  for (const plat::FileInfo& e : entries) {
    if (e.IsDirectory() || e.IsLink()) continue;
    const uint32_t owner = OwnerOf(e.Name);
    // Folders and links are never removed. Files of this process are kept, and so are names from
    // other machines, since a tag mismatch makes OwnerOf return 0.
    if (owner != 0 && owner != self && fileio::ProcessGone(owner))
      RemoveFile(WithSeparator(folder) + e.Name);
  }
}

std::string TempNameIn(const std::string& folder) {
  RemoveAbandonedTemps(folder);
  for (;;) {
    std::string name = TempFileName(folder);
    // Another creator can still take the name after this check, so files created exclusively use
    // TempFileName and retry.
    if (!PathExists(name)) return name;
  }
}

std::string SystemTempFolder() { return plat::TempFolder(); }

std::string CurrentFolder() {
  std::error_code ec;
  const std::u8string u = std::filesystem::current_path(ec).u8string();
  std::string s(u.begin(), u.end());
  if (!s.empty() && !IsSeparator(s.back())) s += PlatformSeparator();
  return s;
}

std::string PlatformSeparator() { return plat::PathSeparator(); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace vro
