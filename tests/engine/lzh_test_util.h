// Helpers for the LZH tests: file loading, the shared SHA-256, reproducible sample data,
// level-2 headers made byte by byte.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/FixtureManifest.h"
#include "engine/codec/CodecIO.h"
#include "engine/core/vroCRC.h"

namespace lzhtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

struct Ext {
  uint8_t type;
  std::string data;
};

// A level-2 header with the given extended headers; `pad` extra bytes after the chain.
inline Bytes Level2(const std::vector<Ext>& exts, const char* method = "-lh5-", size_t pad = 0,
                    bool withCrc = false) {
  Bytes b;
  Put16(b, 0);  // total size, patched below
  b.insert(b.end(), method, method + 5);
  Put32(b, 0);           // packed
  Put32(b, 0);           // original
  Put32(b, 1600000000);  // Unix time
  b.push_back(0x20);
  b.push_back(2);
  Put16(b, 0);  // data CRC
  b.push_back('U');
  std::vector<Ext> all = exts;
  if (withCrc) all.insert(all.begin(), Ext{0x00, std::string(2, '\0')});
  Put16(b, all.empty() ? 0 : uint32_t(all[0].data.size() + 3));
  size_t crcAt = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    b.push_back(all[i].type);
    if (all[i].type == 0) crcAt = b.size();
    b.insert(b.end(), all[i].data.begin(), all[i].data.end());
    Put16(b, i + 1 < all.size() ? uint32_t(all[i + 1].data.size() + 3) : 0);
  }
  b.insert(b.end(), pad, 0);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  if (withCrc) {
    const uint16_t crc = vro::Crc16(0, b.data(), b.size());
    b[crcAt] = uint8_t(crc);
    b[crcAt + 1] = uint8_t(crc >> 8);
  }
  return b;
}

// The Unix-mode extension (0x50) of a level-1 or level-2 header.
inline Ext UnixMode(uint16_t mode) { return {0x50, std::string{char(mode & 0xFF), char(mode >> 8)}}; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using fixture::Sha256Hex;

// Pseudo-random bytes, reproducible.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

// Text-like data with repetition (words drawn from a small vocabulary).
inline std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "archive ", "member ", "header ", "window ", "code ",
                                "length ", "of ", "and ", "\n", "Huffman ", "table ", "a "};
  std::vector<uint8_t> v;
  while (v.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const char* w = words[(seed >> 16) % 13];
    while (*w && v.size() < n) v.push_back(uint8_t(*w++));
  }
  return v;
}

}  // namespace lzhtest
