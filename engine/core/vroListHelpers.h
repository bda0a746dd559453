// What the lister's per-format routines share: sequential reads over the archive file, byte
// counters for members whose size is only known once decoded, and the small conversions
// every routine makes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroRandomAccess.h"

namespace vro {

// Sequential reads over a RandomAccess from a position (for the stream-shaped header
// readers).
class AccessSource final : public vro::ByteSource {
 public:
  AccessSource(vro::RandomAccess& in, uint64_t pos) : in_(in), pos_(pos) {}
  size_t Read(uint8_t* buf, size_t n) override {
    const size_t got = in_.ReadAt(pos_, buf, n);
    pos_ += got;
    return got;
  }
  uint64_t Position() const { return pos_; }

 private:
  vro::RandomAccess& in_;
  uint64_t pos_;
};

// Counts bytes instead of keeping them.
class CountingSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { Count += n; }
  uint64_t Count = 0;
};

// Counts and sums the decoded bytes (a gzip file of several members has no stored CRC-32
// of its whole content).
class CrcCountingSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t* p, size_t n) override {
    Count += n;
    Crc.Update(p, n);
  }
  uint64_t Count = 0;
  vro::TCrc32 Crc;
};

inline std::string WithSeparators(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

inline uint64_t ArchiveStartOf(const TZipCommon& c) { return c.ArchiveStart > 0 ? uint64_t(c.ArchiveStart) : 0; }

}  // namespace vro
