/*
 * Reads and writes the fixed 37-byte part of a BH member header and converts stored names.
 * ReadBhHeader and MakeBhHeader use the same field offsets, so a parsed header can be written
 * back. Bytes that map to no field are written as zero. Names pass through BhNameToUtf8 before
 * they become member names.
 */
#include "engine/bh/vroBhHeader.h"

#include <algorithm>

#include "common/CodePage.h"
#include "engine/core/vroBytes.h"

namespace vro {

bool ReadBhHeader(RandomAccess& in, uint64_t pos, TBhHeader& h) {
  h = TBhHeader();
  uint8_t b[kBhHeaderSize];
  // A zero header size counts as no header, like a wrong signature. Otherwise the value is kept
  // but not used for layout, since the fixed part is always kBhHeaderSize bytes.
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
  h.NameLength = Get16(b + 33);
  h.FollowLength = Get16(b + 35);
  // A name that is too long is left unread, but NameLength still counts in DataOffset, so callers
  // can step past the member.
  h.NameTooLong = h.NameLength > kBhMaxName;
  if (!h.NameTooLong) {
    h.Name.resize(h.NameLength);
    if (!in.ReadExact(pos + kBhHeaderSize, h.Name.data(), h.NameLength)) return false;
  }
  // Example: a header at 100 with an 8-byte name and no follow block puts the data at 100 + 37 + 8
  // = 145. Only the data start is checked against the file size here.
  h.DataOffset = pos + kBhHeaderSize + h.NameLength + h.FollowLength;
  return h.DataOffset <= in.Size();
}

std::array<uint8_t, kBhHeaderSize> MakeBhHeader(const TBhHeader& h) {
  std::array<uint8_t, kBhHeaderSize> b{};
  Put32(b.data(), kBhSignature);
  b[6] = h.HeaderSize;
  b[7] = h.Version;
  b[9] = h.Flags;
  b[10] = h.Method;
  Put32(b.data() + 11, h.DosDateTime);
  Put32(b.data() + 15, h.PackedSize);
  Put32(b.data() + 19, h.OrigSize);
  Put32(b.data() + 23, h.Crc32);
  Put32(b.data() + 27, h.Attr);
  Put16(b.data() + 33, h.NameLength);
  Put16(b.data() + 35, h.FollowLength);
  return b;
}

std::string BhNameToUtf8(const std::string& raw, bool translateOem) {
  std::string n = translateOem ? plat::OemToUtf8(raw) : plat::AnsiToUtf8(raw);
  // Slashes become backslashes, so member names use a single separator.
  std::replace(n.begin(), n.end(), '/', '\\');
  return n;
}

}  // namespace vro
