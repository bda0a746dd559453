// BH member headers: 37 fixed bytes (signature "BH" 05 07), the name, a block of further
// data, then the member data.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr size_t kBhHeaderSize = 37;
inline constexpr uint32_t kBhSignature = 0x07054842;

struct TBhHeader {
  uint8_t HeaderSize = 0, Version = 0, Flags = 0, Method = 0;
  uint32_t DosDateTime = 0, PackedSize = 0, OrigSize = 0, Crc32 = 0;
  uint32_t Attr = 0;
  std::string Name;        // raw bytes
  uint64_t DataOffset = 0;
  bool Encrypted() const { return Flags & 1; }
};

// Reads the header at `pos`; false for another signature, a zero header size, a name of
// 256 bytes or more, or a header that does not fit in the file.
bool ReadBhHeader(RandomAccess& in, uint64_t pos, TBhHeader& h);

}  // namespace vro
