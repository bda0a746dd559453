/*
 * Reads one HA member header: a fixed 17-byte block of method nibbles and 32-bit fields, then two
 * NUL-terminated strings. A length-prefixed block after them is skipped, which leaves DataOffset
 * at the packed data.
 */
#include "engine/ha/vroHaHeader.h"

#include <algorithm>

#include "engine/core/vroBytes.h"

namespace vro {

namespace {
// The string at `p` up to its NUL, within the file and at most 1024 bytes.
bool ReadString(RandomAccess& in, uint64_t& p, std::string& s) {
  char buf[1024];
  const size_t got = in.ReadAt(p, buf, sizeof buf);
  const char* end = std::find(buf, buf + got, '\0');
  // A string without a NUL in the bytes read fails the header, whether it is longer than 1023
  // bytes or the file ends first.
  if (end == buf + got) return false;
  s.assign(static_cast<const char*>(buf), end);
  p += s.size() + 1;
  return true;
}
}  // namespace

bool ReadHaHeader(RandomAccess& in, uint64_t pos, THaHeader& h) {
  h = THaHeader();
  uint8_t b[17];
  if (!in.ReadExact(pos, b, sizeof b)) return false;
  h.Version = b[0] >> 4;
  h.Method = b[0] & 15;
  h.PackedSize = Get32(b + 1);
  h.OrigSize = Get32(b + 5);
  h.Crc32 = Get32(b + 9);
  h.UnixTime = Get32(b + 13);
  uint64_t p = pos + sizeof b;
  if (!ReadString(in, p, h.Path) || !ReadString(in, p, h.Name)) return false;
  uint8_t mlen = 0;
  if (!in.ReadExact(p, &mlen, 1)) return false;
  p += 1 + uint64_t(mlen);
  // The host block is skipped unread; it only has to end within the file.
  if (p > in.Size()) return false;
  h.DataOffset = p;
  return true;
}

}  // namespace vro
