#include "engine/bh/vroBhHeader.h"

#include "engine/core/vroBytes.h"

namespace vro {

bool ReadBhHeader(RandomAccess& in, uint64_t pos, TBhHeader& h) {
  h = TBhHeader();
  uint8_t b[kBhHeaderSize];
  if (!in.ReadExact(pos, b, sizeof b) || Get32(b) != kBhSignature || b[6] == 0) return false;
  h.HeaderSize = b[6];
  h.Version = b[7];
  h.Flags = b[9];
  h.Method = b[10];
  h.DosDateTime = Get32(b + 11);
  h.PackedSize = Get32(b + 15);
  h.OrigSize = Get32(b + 19);
  h.Crc32 = Get32(b + 23);
  h.Attr = Get32(b + 27);
  const uint16_t nameLen = Get16(b + 33), follow = Get16(b + 35);
  if (nameLen >= 256) return false;
  h.Name.resize(nameLen);
  if (!in.ReadExact(pos + kBhHeaderSize, h.Name.data(), nameLen)) return false;
  h.DataOffset = pos + kBhHeaderSize + nameLen + follow;
  return h.DataOffset <= in.Size();
}

}  // namespace vro
