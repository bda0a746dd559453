// ARJ headers: the main header and the member headers that follow it. One header is the
// 0x60 0xEA id, a 2-byte size, the basic header of that size, its CRC-32 and a chain of
// extended headers; member data follows. Readers of the members share this parse.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr size_t kArjMaxBasicHeader = 2600;

enum : uint8_t {
  kArjGarbled = 0x01,
  kArjVolume = 0x04,    // continues in the next volume
  kArjExtFile = 0x08,   // continued from the previous volume
};
enum : uint8_t { kArjBinary = 0, kArjText = 1, kArjMain = 2, kArjFolder = 3, kArjLabel = 4 };

struct TArjHeader {
  uint8_t Version = 0, MinVersion = 0, HostOS = 0, Flags = 0, Method = 0, FileType = 0;
  uint32_t DosDateTime = 0;  // time in the low word
  uint32_t PackedSize = 0, OrigSize = 0, Crc32 = 0;
  uint16_t FileMode = 0;     // DOS attributes (or the Unix mode when HostOS is 2)
  std::string Name;          // raw bytes as stored
  std::string Comment;
  uint64_t DataOffset = 0;   // first byte after the header chain
  uint64_t NextOffset = 0;   // DataOffset + PackedSize (main header: DataOffset)
  bool CrcOk = true;         // the basic header's CRC-32
};

// Reads the header at `pos`. Returns false at the end marker (size 0), on a wrong id or
// when any part of the header lies outside the file.
bool ReadArjHeader(RandomAccess& in, uint64_t pos, TArjHeader& h);

}  // namespace vro
