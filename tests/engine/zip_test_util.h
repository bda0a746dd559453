// Test helpers for the zip codec tests: fixture loading, a minimal local-header walker
// (only to find members' data; the engine's own directory reader is tested elsewhere),
// SHA-256 for comparing contents with the fixtures' manifests, and an LSB-first bit writer
// for building damaged and synthetic streams.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ztest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t(Le16(p + 2)) << 16; }

struct LocalMember {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t dosDateTime = 0, crc = 0;
  uint64_t packed = 0, unpacked = 0;
  size_t dataOffset = 0;
};

// Walks local headers from the start of the file; stops at the first non-local record.
// Members whose sizes are only in a data descriptor (local sizes zero) are left out.
inline std::vector<LocalMember> WalkLocalHeaders(const std::vector<uint8_t>& z) {
  std::vector<LocalMember> out;
  size_t p = 0;
  while (p + 30 <= z.size() && Le32(&z[p]) == 0x04034b50) {
    LocalMember m;
    m.flags = Le16(&z[p + 6]);
    m.method = Le16(&z[p + 8]);
    m.dosDateTime = Le32(&z[p + 10]);
    m.crc = Le32(&z[p + 14]);
    m.packed = Le32(&z[p + 18]);
    m.unpacked = Le32(&z[p + 22]);
    const size_t nameLen = Le16(&z[p + 26]), extraLen = Le16(&z[p + 28]);
    if (p + 30 + nameLen + extraLen > z.size()) break;
    m.name.assign(reinterpret_cast<const char*>(&z[p + 30]), nameLen);
    m.dataOffset = p + 30 + nameLen + extraLen;
    if (m.dataOffset + m.packed > z.size()) break;
    const bool sizesLater = (m.flags & 8) && m.packed == 0;
    if (sizesLater) break;  // cannot step over data of unknown length
    out.push_back(m);
    p = m.dataOffset + m.packed;
    if ((m.flags & 8) && p + 16 <= z.size() && Le32(&z[p]) == 0x08074b50) p += 16;
    else if (m.flags & 8) p += 12;
  }
  return out;
}

// SHA-256 (FIPS 180-4), hex digest.
inline std::string Sha256Hex(const std::vector<uint8_t>& data) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> m(data);
  const uint64_t bits = uint64_t(data.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (i * 8)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(m[off + 4 * i]) << 24 | m[off + 4 * i + 1] << 16 | m[off + 4 * i + 2] << 8 | m[off + 4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  std::string hex;
  char buf[9];
  for (uint32_t v : h) {
    std::snprintf(buf, sizeof buf, "%08x", v);
    hex += buf;
  }
  return hex;
}

// LSB-first bit writer.
class BitWriter {
 public:
  void Put(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (count_ == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(1u << count_);
      count_ = (count_ + 1) & 7;
    }
  }
  // Writes a prefix code given MSB-first (Deflate and implode codes), bit by bit.
  void PutMsbFirst(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) Put((code >> i) & 1, 1);
  }
  void Align() { count_ = 0; }
  std::vector<uint8_t> bytes;

 private:
  unsigned count_ = 0;
};

}  // namespace ztest
