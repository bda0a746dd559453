// Helpers for the LZH tests: file loading, the shared SHA-256, reproducible sample data.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FixtureManifest.h"
#include "engine/codec/CodecIO.h"
#include "engine/vroCRC.h"

namespace lzhtest {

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
