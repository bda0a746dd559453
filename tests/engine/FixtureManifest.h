// Reading the fixtures' .expect.json manifests in tests.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fixture {

inline std::filesystem::path Root() { return ORV_FIXTURES; }

inline nlohmann::json Manifest(const std::filesystem::path& archive) {
  std::ifstream f(archive.string() + ".expect.json");
  return nlohmann::json::parse(f);
}

// Archives of a fixture folder (manifests beside them), sorted by name.
inline std::vector<std::filesystem::path> Archives(const std::string& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(Root() / folder)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 12 && n.compare(n.size() - 12, 12, ".expect.json") == 0) continue;
    if (std::filesystem::exists(e.path().string() + ".expect.json")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string Iso(int y, int mo, int d, int h, int mi, int s) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  return b;
}

// ISO 8601 of a DOS date-time (the manifests were made with TZ=UTC).
inline std::string DosIso(uint32_t dos) {
  return Iso(1980 + (dos >> 25), (dos >> 21) & 15, (dos >> 16) & 31, (dos >> 11) & 31,
             (dos >> 5) & 63, (dos & 31) * 2);
}

inline std::string UnixIso(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return Iso(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace fixture
