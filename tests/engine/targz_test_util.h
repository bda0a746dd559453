// Helpers for the tar, gzip, .Z and uu tests: files, manifests, digests, tool runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/engine/FixtureManifest.h"
#include "engine/codec/Gzip.h"
#include "engine/core/vroCRC.h"
#include "engine/tar/vroTarHeader.h"

namespace targztest {

inline std::string Fixture(const std::string& rel) { return std::string(ORV_FIXTURES) + "/" + rel; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline nlohmann::json Manifest(const std::string& archiveRel) { return fixture::Manifest(Fixture(archiveRel)); }

inline std::string Hex32(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

inline std::string Crc32Hex(const std::vector<uint8_t>& d) { return Hex32(vro::Crc32(0, d.data(), d.size())); }

using fixture::Sha256Hex;
inline std::string IsoUtc(int64_t t) { return fixture::UnixIso(t); }

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

using TarMembers = std::vector<std::pair<std::string, std::string>>;  // name, content

// A tar of plain files laid out as the engine's tar writer does.
inline std::vector<uint8_t> SmallTar(const TarMembers& members) {
  std::vector<uint8_t> out;
  for (const auto& [name, data] : members) {
    vro::TarWriteEntry e;
    e.Name = name;
    e.Size = data.size();
    e.MTime = 1615000000;
    const auto h = vro::TarBuildHeader(e);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + vro::TarPadding(data.size()), 0);
  }
  out.resize(out.size() + vro::TarTrailerSize(out.size()), 0);
  return out;
}

// `data` gzip-compressed, one gzip member per piece (cut at each offset of `cuts`); only
// the first header holds a name.
inline std::vector<uint8_t> GzipPieces(const std::vector<uint8_t>& data, std::vector<size_t> cuts = {},
                                       const std::string& name = "small.tar") {
  cuts.push_back(data.size());
  vro::VectorSink out;
  size_t from = 0;
  for (size_t to : cuts) {
    vro::MemorySource in(data.data() + from, to - from);
    vro::GzipCompress(in, out, from ? "" : name, 1615000000, 9);
    from = to;
  }
  return out.data;
}

// Runs a shell command; returns its exit status and fills `out` with its standard output.
inline int RunCmd(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = s;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A fresh folder under the system's temporary folder, removed at the end of the scope.
struct TempDir {
  std::filesystem::path Path;
  TempDir() {
    Path = std::filesystem::temp_directory_path() /
           ("orv_targz_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  static int& counter() {
    static int c = 0;
    return c;
  }
};

}  // namespace targztest
