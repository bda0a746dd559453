#include "vroFileOps.h"

#include "vroFileIO.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace vro {
namespace {

fs::path P(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string WithSeparator(const fs::path& p) {
  const std::u8string u = p.u8string();
  std::string s(u.begin(), u.end());
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += PlatformSeparator();
  return s;
}

}  // namespace

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(P(path), ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(P(path), ec);
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(P(path), ec);
  return DirectoryExists(path);
}

bool IsLink(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(P(path), ec);
  return !ec && fs::is_symlink(st);  // junctions: seen once plat::GetFileInfo is used
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(P(path), ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool RemoveFile(const std::string& path) {
  ClearReadOnly(path);
  return fileio::RemoveFile(path);
}

bool RenameOver(const std::string& source, const std::string& target) {
  return fileio::RenameOver(source, target);
}

bool IsReadOnly(const std::string& path) {
  std::error_code ec;
  const fs::perms p = fs::status(P(path), ec).permissions();
  return !ec && (p & fs::perms::owner_write) == fs::perms::none;
}

bool ClearReadOnly(const std::string& path) {
  std::error_code ec;
  fs::permissions(P(path), fs::perms::owner_write, fs::perm_options::add, ec);
  return !ec;
}

bool SetFileTime(const std::string& path, int64_t unixSeconds) {
  std::error_code ec;
  const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
  fs::last_write_time(P(path), std::chrono::file_clock::from_sys(sys), ec);
  return !ec;
}

bool SetDosAttributes(const std::string& path, uint32_t attributes) {
  std::error_code ec;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (attributes & 0x01) fs::permissions(P(path), write, fs::perm_options::remove, ec);
  return !ec;
}

std::string TempNameIn(const std::string& folder) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string dir = folder;
  if (!dir.empty() && !IsSeparator(dir.back())) dir += PlatformSeparator();
  for (;;) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".vro%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    if (!PathExists(dir + buf)) return dir + buf;
  }
}

std::string SystemTempFolder() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  if (ec) p = fs::current_path(ec);
  return WithSeparator(p);
}

std::string CurrentFolder() {
  std::error_code ec;
  return WithSeparator(fs::current_path(ec));
}

std::string PlatformSeparator() {
#ifdef _WIN32
  return "\\";
#else
  return "/";
#endif
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace vro
