#include "engine/arj/vroArjHeader.h"

#include <vector>

#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"

namespace vro {

namespace {
std::string CString(const uint8_t* p, size_t n, size_t& used) {
  size_t i = 0;
  while (i < n && p[i]) ++i;
  used = i < n ? i + 1 : n;
  return std::string(reinterpret_cast<const char*>(p), i);
}
}  // namespace

bool ReadArjHeader(RandomAccess& in, uint64_t pos, TArjHeader& h) {
  h = TArjHeader();
  uint8_t id[4];
  if (!in.ReadExact(pos, id, 4) || id[0] != 0x60 || id[1] != 0xEA) return false;
  const size_t size = Get16(id + 2);
  if (size == 0 || size > kArjMaxBasicHeader || size < 30) return false;
  std::vector<uint8_t> b(size + 4);
  if (!in.ReadExact(pos + 4, b.data(), b.size())) return false;
  h.CrcOk = Get32(&b[size]) == Crc32(0, b.data(), size);
  const size_t first = b[0];
  if (first < 30 || first > size) return false;
  h.Version = b[1];
  h.MinVersion = b[2];
  h.HostOS = b[3];
  h.Flags = b[4];
  h.Method = b[5];
  h.FileType = b[6];
  h.DosDateTime = Get32(&b[8]);
  h.PackedSize = Get32(&b[12]);
  h.OrigSize = Get32(&b[16]);
  h.Crc32 = Get32(&b[20]);
  h.FileMode = Get16(&b[26]);
  size_t used = 0;
  h.Name = CString(&b[first], size - first, used);
  size_t used2 = 0;
  h.Comment = CString(&b[first + used], size - first - used, used2);
  // Extended headers: a size, that many bytes and a CRC-32, until a size of 0.
  uint64_t p = pos + 4 + size + 4;
  for (int i = 0; i < 64; ++i) {
    uint8_t s[2];
    if (!in.ReadExact(p, s, 2)) return false;
    p += 2;
    const uint16_t ext = Get16(s);
    if (ext == 0) break;
    p += uint64_t(ext) + 4;
    if (p > in.Size()) return false;
  }
  h.DataOffset = p;
  h.NextOffset = p + (h.FileType == kArjMain ? 0 : h.PackedSize);
  return true;
}

}  // namespace vro
