// ARC and PAK member headers: 0x1A, a header type (the method), a 13-byte name and the
// sizes, date, time and CRC-16. Type 1 (the oldest stored form) lacks the original size;
// type 30 opens a folder whose members follow, type 31 closes it; type 0 ends the archive.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr size_t kArcHeaderSize = 29;
enum : uint8_t { kArcEnd = 0, kArcOldStored = 1, kArcFolder = 30, kArcFolderEnd = 31 };

struct TArcHeader {
  uint8_t Type = 0;
  std::string Name;         // raw bytes up to the first NUL
  uint32_t PackedSize = 0;
  uint32_t OrigSize = 0;
  uint32_t DosDateTime = 0; // date in the high word (stored before the time)
  uint16_t Crc16 = 0;
  uint32_t HeaderSize = 0;  // 2 for an end or folder-end marker, 25 for type 1, else 29
  uint64_t DataOffset = 0;
};

// Reads the header at `pos`. Returns false when no 0x1A marker is there or the header does
// not fit in the file. An end marker parses with Type 0.
bool ReadArcHeader(RandomAccess& in, uint64_t pos, TArcHeader& h);

}  // namespace vro
