// Test helpers for the zip codec tests: fixture loading, a minimal local-header walker
// (only to find members' data; the engine's own directory reader is tested elsewhere),
// and an LSB-first bit writer for building damaged and synthetic streams.
#pragma once
#include <cstdint>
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
