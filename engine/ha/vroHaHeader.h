// HA archives: "HA", a 2-byte member count, then per member a header (version and method,
// sizes, CRC-32, Unix time), the stored path and name each ending in NUL, and a
// length-prefixed block of host data; the packed data follows.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr size_t kHaArchiveHeader = 4;
enum : uint8_t { kHaMethodDir = 14, kHaMethodSpecial = 15 };

struct THaHeader {
  uint8_t Version = 0, Method = 0;
  uint32_t PackedSize = 0, OrigSize = 0, Crc32 = 0, UnixTime = 0;
  std::string Path, Name;  // raw bytes; the path uses 0xFF as separator
  uint64_t DataOffset = 0;
};

// Reads the header at `pos`; false when it does not fit in the file.
bool ReadHaHeader(RandomAccess& in, uint64_t pos, THaHeader& h);

}  // namespace vro
