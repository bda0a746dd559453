// RAR headers of both generations. RAR 1.5-4: 7-byte marker, then blocks of CRC-16, type,
// flags and size (plus a data size for long blocks). RAR5: 8-byte marker, then blocks of
// CRC-32 and variable-length integers. Both parses return one member or service block at
// a time with the position of the next one.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

enum class TRarFormat { None, Rar4, Rar5 };
// Which marker is at `pos` (and its size: 7 or 8).
TRarFormat RarMarker(RandomAccess& in, uint64_t pos, size_t& markerSize);

enum : uint8_t { kRar4Main = 0x73, kRar4File = 0x74, kRar4Comment = 0x75, kRar4End = 0x7B };
enum : uint16_t {
  kRar4SplitBefore = 0x01, kRar4SplitAfter = 0x02, kRar4Encrypted = 0x04,
  kRar4Solid = 0x10, kRar4DirMask = 0xE0, kRar4Large = 0x100, kRar4Unicode = 0x200,
  kRar4Skip = 0x4000, kRar4LongBlock = 0x8000,
  kRar4MainVolume = 0x01, kRar4MainEncryptedHeaders = 0x80,
};
enum : uint8_t { kRar5Main = 1, kRar5File = 2, kRar5Service = 3, kRar5Encryption = 4, kRar5End = 5 };

// One block, either generation. Members are file blocks (Rar4: 0x74, Rar5: 2).
struct TRarBlock {
  uint8_t Type = 0;
  uint32_t Flags = 0;          // Rar4 block flags; Rar5 header flags
  uint32_t MainFlags = 0;      // main block: archive flags
  bool Member = false;
  bool Folder = false;
  bool Encrypted = false;
  bool SplitBefore = false, SplitAfter = false;
  uint64_t PackedSize = 0, OrigSize = 0;
  uint32_t Crc32 = 0;
  bool HasCrc = false;
  uint32_t DosDateTime = 0;    // Rar4
  bool HasUnixTime = false;    // Rar5
  int64_t UnixTime = 0;
  uint32_t Attr = 0;
  uint8_t HostOS = 0;
  uint8_t UnpackVersion = 0;   // Rar4 unpack version; Rar5 algorithm version
  uint8_t Method = 0;          // Rar4 0x30..0x35; Rar5 0..5
  std::string Name;            // UTF-8 (Rar5, Rar4 Unicode) or raw OEM bytes (NameIsUtf8 false)
  bool NameIsUtf8 = false;
  uint64_t NextOffset = 0;
};

// Reads the block at `pos`. False when it does not fit in the file or is malformed.
bool ReadRar4Block(RandomAccess& in, uint64_t pos, TRarBlock& b);
bool ReadRar5Block(RandomAccess& in, uint64_t pos, TRarBlock& b);

}  // namespace vro
