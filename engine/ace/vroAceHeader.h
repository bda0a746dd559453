// ACE headers: a CRC-16, a 2-byte size of the rest, a type and flags. Type 0 is the main
// header ("**ACE**"), type 1 a file (sizes, DOS time, attributes, CRC-32, method, name).
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

enum : uint16_t {
  kAceFlagAddSize = 0x0001,
  kAceFlagComment = 0x0002,
  kAceMainMultiVolume = 0x0800,
  kAceSplitBefore = 0x1000,
  kAceSplitAfter = 0x2000,
  kAcePassword = 0x4000,
  kAceSolid = 0x8000,
};
enum : uint8_t { kAceMain = 0, kAceFile = 1 };

struct TAceHeader {
  uint8_t Type = 0;
  uint16_t Flags = 0;
  uint16_t HeadSize = 0;     // bytes after the 4-byte CRC and size
  uint64_t PackedSize = 0, OrigSize = 0;
  uint32_t DosDateTime = 0, Attr = 0, Crc32 = 0;
  uint8_t Method = 0, Quality = 0;
  uint8_t VersionExtract = 0, VersionCreated = 0, VolumeNumber = 0;  // main header
  std::string Name;          // raw bytes
  uint64_t DataOffset = 0;   // first byte after the header
  uint64_t NextOffset = 0;   // DataOffset + packed size
};

// Reads the header at `pos`; false when it does not fit in the file or is too short for
// its type.
bool ReadAceHeader(RandomAccess& in, uint64_t pos, TAceHeader& h);

// Position of the main header in an ACE archive starting at `start` ("**ACE**" at +7).
bool IsAceMainHeader(RandomAccess& in, uint64_t pos);

}  // namespace vro
