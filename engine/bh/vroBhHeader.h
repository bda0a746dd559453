// BH member headers: 37 fixed bytes (signature "BH" 05 07), the name, a block of further
// data, then the member data.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr size_t kBhHeaderSize = 37;
inline constexpr uint32_t kBhSignature = 0x07054842;
// Names this long or longer are not listed (the member is passed over).
inline constexpr size_t kBhMaxName = 255;
// Headers below this version encipher the data from fresh keys after the encryption header.
inline constexpr uint8_t kBhCurrentKeysVersion = 3;

struct TBhHeader {
  uint8_t HeaderSize = 0, Version = 0, Flags = 0, Method = 0;
  uint32_t DosDateTime = 0, PackedSize = 0, OrigSize = 0, Crc32 = 0;
  uint32_t Attr = 0;
  uint16_t NameLength = 0, FollowLength = 0;
  std::string Name;        // raw bytes; empty when NameTooLong
  bool NameTooLong = false;
  uint64_t DataOffset = 0;
  bool Encrypted() const { return Flags & 1; }
  bool IsFolder() const { return Attr & 0x10; }
};

// Reads the header at `pos`; false for another signature, a zero header size, or a header
// that does not fit in the file. A name of 256 bytes or more is not read (NameTooLong): the
// member is to be passed over, the scan goes on behind it.
bool ReadBhHeader(RandomAccess& in, uint64_t pos, TBhHeader& h);

// The 37 fixed bytes of `h` (its NameLength and FollowLength as given).
std::array<uint8_t, kBhHeaderSize> MakeBhHeader(const TBhHeader& h);

// A stored name as a member name: OEM (under translateOem) or ANSI bytes to UTF-8, "/" to "\".
std::string BhNameToUtf8(const std::string& raw, bool translateOem);

}  // namespace vro
