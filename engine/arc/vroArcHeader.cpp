/*
 * Parses one ARC or PAK member header at a given file offset into TArcHeader. End and folder-end
 * markers take only the marker and type bytes. Other headers are fixed fields at fixed offsets,
 * and the next header follows DataOffset plus PackedSize.
 */
#include "engine/arc/vroArcHeader.h"

#include "engine/core/vroBytes.h"

namespace vro {

bool ReadArcHeader(RandomAccess& in, uint64_t pos, TArcHeader& h) {
  h = TArcHeader();
  uint8_t b[kArcHeaderSize] = {};
  const size_t got = in.ReadAt(pos, b, sizeof b);
  // `b` is zero-filled, so a short read leaves zeros; only two bytes are needed here, and longer
  // headers are checked against `got` below.
  if (got < 2 || b[0] != 0x1A) return false;
  h.Type = b[1] & 0x7F;  // PAK sets the high bit on some types
  if (h.Type == kArcEnd || h.Type == kArcFolderEnd) {
    h.HeaderSize = 2;
    h.DataOffset = pos + 2;
    return true;
  }
  h.HeaderSize = h.Type == kArcOldStored ? 25 : 29;
  if (got < h.HeaderSize) return false;
  size_t n = 0;
  while (n < 13 && b[2 + n]) ++n;
  h.Name.assign(reinterpret_cast<const char*>(b + 2), n);
  h.PackedSize = Get32(b + 15);
  h.DosDateTime = (uint32_t(Get16(b + 19)) << 16) | Get16(b + 21);
  h.Crc16 = Get16(b + 23);
  h.OrigSize = h.Type == kArcOldStored ? h.PackedSize : Get32(b + 25);
  h.DataOffset = pos + h.HeaderSize;
  return true;
}

}  // namespace vro
