#include "vroFileOps.h"

#include <filesystem>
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
