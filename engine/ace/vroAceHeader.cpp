/*
 * Reads ACE block headers at a given offset. It reads the 4-byte CRC and size prefix first, then
 * the whole block, and picks out the fields by block type.
 */
#include "engine/ace/vroAceHeader.h"

#include <cstring>
#include <vector>

#include "engine/core/vroBytes.h"

namespace vro {

bool IsAceMainHeader(RandomAccess& in, uint64_t pos) {
  uint8_t b[14];
  return in.ReadExact(pos, b, sizeof b) && b[4] == kAceMain && std::memcmp(b + 7, "**ACE**", 7) == 0;
}

bool ReadAceHeader(RandomAccess& in, uint64_t pos, TAceHeader& h) {
  h = TAceHeader();
  uint8_t top[4];
  if (!in.ReadExact(pos, top, 4)) return false;
  h.HeadSize = Get16(top + 2);
  // Below 3 bytes there is no room for the type byte and the two flag bytes.
  if (h.HeadSize < 3) return false;
  std::vector<uint8_t> b(4 + size_t(h.HeadSize));
  if (!in.ReadExact(pos, b.data(), b.size())) return false;
  h.Type = b[4];
  h.Flags = Get16(&b[5]);
  // For a block with no size field, PackedSize stays 0, so NextOffset equals DataOffset. A main
  // header is one such block.
  h.DataOffset = pos + b.size();
  if (h.Type == kAceMain) {
    if (b.size() < 18) return false;
    h.VersionExtract = b[14];
    h.VersionCreated = b[15];
    h.VolumeNumber = b[17];
  } else if (h.Type == kAceFile) {
    if (b.size() < 35) return false;
    h.PackedSize = Get32(&b[7]);
    h.OrigSize = Get32(&b[11]);
    h.DosDateTime = Get32(&b[15]);
    h.Attr = Get32(&b[19]);
    h.Crc32 = Get32(&b[23]);
    h.Method = b[27];
    h.Quality = b[28];
    const size_t nameLen = Get16(&b[33]);
    // The name length comes from the block itself. A header of 40 bytes holding a length of 10
    // would need 45, so it is refused.
    if (35 + nameLen > b.size()) return false;
    h.Name.assign(reinterpret_cast<const char*>(&b[35]), nameLen);
  } else if (h.Flags & kAceFlagAddSize) {
    if (b.size() < 11) return false;
    h.PackedSize = Get32(&b[7]);
  }
  h.NextOffset = h.DataOffset + h.PackedSize;
  return true;
}

}  // namespace vro
