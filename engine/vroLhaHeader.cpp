// LHA header levels: 0 and 1 (size byte + checksum, name in the base header; level 1 adds
// extended headers counted in the packed size), 2 (16-bit total size, everything in extended
// headers, optional header CRC) and 3 (32-bit sizes throughout).
#include "engine/vroLhaHeader.h"

#include <cstring>

#include "engine/vroCRC.h"
#include "engine/vroError.h"

namespace vro {
namespace {

constexpr size_t kBase = 22;                 // bytes every level starts with
constexpr uint32_t kMaxLevel3Header = 1u << 20;  // far beyond any real header

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v); Put16(p + 2, v >> 16); }

size_t ReadFull(ByteSource& in, uint8_t* p, size_t n) {
  size_t have = 0;
  while (have < n) {
    const size_t got = in.Read(p + have, n - have);
    if (!got) break;
    have += got;
  }
  return have;
}

void ReadExact(ByteSource& in, uint8_t* p, size_t n) {
  if (ReadFull(in, p, n) != n) throw E_RAISE(E_UNEXPECTEDEOF);
}

// Path bytes as stored (0xFF or "/" between folders) to "\" separators.
std::string ToBackslashes(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s)
    if (c == '/' || c == '\xFF') c = '\\';
  return s;
}

uint8_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

// What the extended headers contribute, gathered before the name is assembled.
struct ExtInfo {
  std::optional<std::string> FileName, DirName;
  std::optional<uint16_t> HeaderCrc;
  size_t HeaderCrcAt = 0;  // offset of the header-CRC field inside the header buffer
};

// One extended header: `d` points at its type byte, `n` bytes of data follow it.
void ApplyExt(TLhaHeader& h, ExtInfo& x, const uint8_t* d, size_t n, size_t crcAt) {
  const uint8_t type = d[0];
  const uint8_t* data = d + 1;
  switch (type) {
    case 0x00:
      if (n < 2) throw E_RAISE(E_BADHEADER);
      x.HeaderCrc = U16(data);
      x.HeaderCrcAt = crcAt;
      break;
    case 0x01: x.FileName = ToBackslashes(data, n); break;
    case 0x02: x.DirName = ToBackslashes(data, n); break;
    case 0x40:
      if (n >= 1) h.Attr = data[0];
      break;
    case 0x41:  // creation, last write, last access
      if (n >= 16) h.WinMTime = U64(data + 8);
      break;
    case 0x42:
      if (n < 16) throw E_RAISE(E_BADHEADER);
      h.PackedSize = U64(data);
      h.OrigSize = U64(data + 8);
      break;
    case 0x50:
      if (n >= 2) h.UnixMode = U16(data);
      break;
    case 0x54:
      if (n >= 4) h.UnixTime = U32(data);
      break;
    default: break;  // comments, permissions, owners, Windows times: not needed here
  }
}

// Walks the extended headers held in buf[pos, end): `width` of the size fields is 2 (levels
// 1 and 2) or 4 (level 3). Each size counts the whole extended header, its own size excluded
// from nothing: type, data, and the next header's size.
void WalkExt(TLhaHeader& h, ExtInfo& x, const std::vector<uint8_t>& buf, size_t pos, size_t end,
             uint32_t size, int width) {
  const uint32_t minSize = 1 + width;
  while (size) {
    if (size < minSize || size > end - pos) throw E_RAISE(E_BADHEADER);
    const uint8_t* e = buf.data() + pos;
    ApplyExt(h, x, e, size - minSize, pos + 1);
    const uint8_t* next = e + size - width;
    pos += size;
    size = width == 2 ? U16(next) : U32(next);
  }
}

// Joins folder and file name; folders end in "\".
void AssembleName(TLhaHeader& h, const ExtInfo& x) {
  if (x.FileName) h.Name = *x.FileName;
  if (x.DirName && !x.DirName->empty()) {
    std::string dir = *x.DirName;
    if (dir.back() != '\\') dir += '\\';
    h.Name = dir + h.Name;
  }
  h.IsDir = h.Method == LzhMethod::Lhd;
  if (h.IsDir && !h.Name.empty() && h.Name.back() != '\\') h.Name += '\\';
}

void CheckHeaderCrc(const ExtInfo& x, std::vector<uint8_t>& buf) {
  if (!x.HeaderCrc) return;
  buf[x.HeaderCrcAt] = buf[x.HeaderCrcAt + 1] = 0;
  if (Crc16(0, buf.data(), buf.size()) != *x.HeaderCrc) throw E_RAISE(E_HEADERCRC);
}

void ReadCommon(TLhaHeader& h, const uint8_t* b) {
  h.MethodId.assign(reinterpret_cast<const char*>(b + 2), 5);
  h.Method = LzhMethodFromId(h.MethodId);
  h.PackedSize = U32(b + 7);
  h.OrigSize = U32(b + 11);
  h.Time = U32(b + 15);
  h.Level = b[20];
}

// Levels 0 and 1: b holds the first 22 bytes.
void ReadLevel01(ByteSource& in, TLhaHeader& h, const uint8_t* b) {
  const size_t total = size_t(b[0]) + 2;
  const size_t nameLen = b[21];
  const size_t need = kBase + nameLen + 2 + (h.Level == 1 ? 3 : 0);
  if (b[0] < kBase || total < need) throw E_RAISE(E_BADHEADER);
  std::vector<uint8_t> buf(total);
  std::memcpy(buf.data(), b, kBase);
  ReadExact(in, buf.data() + kBase, total - kBase);
  if (Checksum(buf.data() + 2, total - 2) != b[1]) throw E_RAISE(E_HEADERCRC);
  h.Attr = b[19];
  h.Name = ToBackslashes(buf.data() + kBase, nameLen);
  h.Crc = U16(buf.data() + kBase + nameLen);
  h.HeaderSize = static_cast<uint32_t>(total);
  ExtInfo x;
  if (h.Level == 0) {
    // LHa for UNIX appends 'U', a version byte, the Unix time, mode, uid and gid.
    const size_t extra = total - (kBase + nameLen + 2);
    const uint8_t* e = buf.data() + kBase + nameLen + 2;
    if (extra >= 6 && e[0] == 'U') h.UnixTime = U32(e + 2);
    AssembleName(h, x);
    return;
  }
  h.OsId = buf[kBase + nameLen + 2];
  uint32_t size = U16(buf.data() + total - 2);
  uint64_t extTotal = 0;
  std::vector<uint8_t> ext;
  while (size) {
    // Level-1 extended headers lie outside the base header, inside the packed size.
    if (size < 3 || extTotal + size > h.PackedSize) throw E_RAISE(E_BADHEADER);
    ext.resize(size);
    ReadExact(in, ext.data(), size);
    ApplyExt(h, x, ext.data(), size - 3, 0);
    extTotal += size;
    size = U16(ext.data() + size - 2);
  }
  x.HeaderCrc.reset();  // a level-1 header has no header CRC to check
  h.PackedSize -= extTotal;
  h.HeaderSize += static_cast<uint32_t>(extTotal);
  AssembleName(h, x);
}

// Levels 2 and 3: b holds the first 22 bytes.
void ReadLevel23(ByteSource& in, TLhaHeader& h, const uint8_t* b) {
  const bool l3 = h.Level == 3;
  if (l3 && U16(b) != 4) throw E_RAISE(E_BADHEADER);  // level 3 stores its word size there
  uint8_t more[10];
  const size_t fixed = l3 ? 32 : 26;
  ReadExact(in, more, fixed - kBase);
  const uint32_t total = l3 ? U32(more + 2) : U16(b);
  if (total < fixed || total > kMaxLevel3Header) throw E_RAISE(E_BADHEADER);
  std::vector<uint8_t> buf(total);
  std::memcpy(buf.data(), b, kBase);
  std::memcpy(buf.data() + kBase, more, fixed - kBase);
  ReadExact(in, buf.data() + fixed, total - fixed);
  h.Crc = U16(buf.data() + 21);
  h.OsId = buf[23];
  h.TimeIsUnix = true;
  h.HeaderSize = total;
  ExtInfo x;
  const uint32_t first = l3 ? U32(buf.data() + 28) : U16(buf.data() + 24);
  WalkExt(h, x, buf, fixed, total, first, l3 ? 4 : 2);
  CheckHeaderCrc(x, buf);
  AssembleName(h, x);
}

}  // namespace

bool ReadLhaHeader(ByteSource& in, TLhaHeader& h) {
  h = TLhaHeader{};
  uint8_t b[kBase];
  const size_t got = ReadFull(in, b, kBase);
  if (got == 0) return false;
  // The level decides how the first bytes are read: a level-2 header whose size has a low
  // byte of 0 is still a header, not the end mark.
  const bool looksLikeId = got == kBase && b[2] == '-' && b[6] == '-';
  if (got < kBase || !looksLikeId) {
    if (b[0] == 0) return false;
    throw E_RAISE(got < kBase ? E_UNEXPECTEDEOF : E_BADHEADER);
  }
  ReadCommon(h, b);
  switch (h.Level) {
    case 0:
    case 1:
      if (b[0] == 0) return false;
      ReadLevel01(in, h, b);
      break;
    case 2:
    case 3: ReadLevel23(in, h, b); break;
    default: throw E_RAISE(E_BADHEADER);
  }
  return true;
}

int64_t FindLhaStart(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + kBase <= n; ++i) {
    const uint8_t* b = p + i;
    if (b[2] != '-' || b[6] != '-' || b[3] != 'l') continue;
    if (LzhMethodFromId(std::string_view(reinterpret_cast<const char*>(b + 2), 5)) ==
        LzhMethod::Unknown)
      continue;
    const uint8_t level = b[20];
    if (level <= 1) {
      if (b[0] < kBase || i + b[0] + 2 > n) continue;
      if (Checksum(b + 2, b[0]) != b[1]) continue;
      return static_cast<int64_t>(i);
    }
    if (level == 2 && U16(b) >= 26) return static_cast<int64_t>(i);
    if (level == 3 && U16(b) == 4) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<uint8_t> MakeLhaHeader0(const TLhaHeader& h) {
  if (h.Name.size() > 255 - kBase) throw E_RAISE(E_BADFILENAME, h.Name);
  if (h.PackedSize > UINT32_MAX || h.OrigSize > UINT32_MAX) throw E_RAISE(E_LHA_SIZE, h.Name);
  if (h.MethodId.size() != 5) throw E_RAISE(E_UNSUPPORTEDMETHOD, h.MethodId);
  const size_t n = h.Name.size();
  std::vector<uint8_t> b(kBase + n + 2);
  b[0] = static_cast<uint8_t>(kBase + n);
  std::memcpy(b.data() + 2, h.MethodId.data(), 5);
  Put32(b.data() + 7, static_cast<uint32_t>(h.PackedSize));
  Put32(b.data() + 11, static_cast<uint32_t>(h.OrigSize));
  Put32(b.data() + 15, h.Time);
  b[19] = h.Attr;
  b[20] = 0;
  b[21] = static_cast<uint8_t>(n);
  std::memcpy(b.data() + kBase, h.Name.data(), n);
  Put16(b.data() + kBase + n, h.Crc);
  b[1] = Checksum(b.data() + 2, b.size() - 2);
  return b;
}

}  // namespace vro
