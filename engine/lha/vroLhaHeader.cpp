// LHA header levels: 0 and 1 (size byte + checksum, name in the base header; level 1 adds
// extended headers counted in the packed size), 2 (16-bit total size, everything in extended
// headers, optional header CRC) and 3 (32-bit sizes throughout).
#include "engine/lha/vroLhaHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"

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
    case 0x46:  // code page of the names
      if (n >= 4) h.CodePage = U32(data);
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

// The file-type bits of a Unix mode, and the type of a symbolic link.
constexpr uint16_t kUnixTypeMask = 0170000;
constexpr uint16_t kUnixLink = 0120000;

// Joins folder and file name; folders end in "\". A folder member whose Unix mode says link
// is a symbolic link stored as "name|target" (LHa for UNIX): the name ends at the first "|".
void AssembleName(TLhaHeader& h, const ExtInfo& x) {
  if (x.FileName) h.Name = *x.FileName;
  if (x.DirName && !x.DirName->empty()) {
    std::string dir = *x.DirName;
    if (dir.back() != '\\') dir += '\\';
    h.Name = dir + h.Name;
  }
  h.IsDir = h.Method == LzhMethod::Lhd;
  const size_t bar = h.Name.find('|');
  if (h.IsDir && h.UnixMode && (*h.UnixMode & kUnixTypeMask) == kUnixLink && bar != std::string::npos) {
    h.LinkTarget = h.Name.substr(bar + 1);
    h.Name.resize(bar);
    h.IsDir = false;
    h.IsLink = true;
    h.Attr &= static_cast<uint8_t>(~0x10u);  // the folder attribute of what it is stored as
  }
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
    if (extra >= 8 && e[0] == 'U') h.UnixMode = U16(e + 6);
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
  const size_t ext = h.UnixTime ? kLhaUnixExt0 : 0;
  if (h.Name.size() + ext > kLhaMaxName0) throw E_RAISE(E_BADFILENAME, h.Name);
  if (h.PackedSize > UINT32_MAX || h.OrigSize > UINT32_MAX) throw E_RAISE(E_LHA_SIZE, h.Name);
  if (h.MethodId.size() != 5) throw E_RAISE(E_UNSUPPORTEDMETHOD, h.MethodId);
  const size_t n = h.Name.size();
  std::vector<uint8_t> b(kBase + n + 2 + ext);
  b[0] = static_cast<uint8_t>(kBase + n + ext);
  std::memcpy(b.data() + 2, h.MethodId.data(), 5);
  Put32(b.data() + 7, static_cast<uint32_t>(h.PackedSize));
  Put32(b.data() + 11, static_cast<uint32_t>(h.OrigSize));
  Put32(b.data() + 15, h.Time);
  b[19] = h.Attr;
  b[20] = 0;
  b[21] = static_cast<uint8_t>(n);
  std::memcpy(b.data() + kBase, h.Name.data(), n);
  Put16(b.data() + kBase + n, h.Crc);
  if (ext) {
    // LHa for UNIX's extension: 'U', version 0, the Unix time, mode, uid and gid (0).
    uint8_t* e = b.data() + kBase + n + 2;
    e[0] = 'U';
    Put32(e + 2, *h.UnixTime);
    Put16(e + 6, h.UnixMode.value_or(0));
  }
  b[1] = Checksum(b.data() + 2, b.size() - 2);
  return b;
}

TDateTime LhaMemberDate(const TLhaHeader& h) {
  if (h.TimeIsUnix) return UnixToDateTime(h.Time);
  return h.UnixTime ? UnixToDateTime(*h.UnixTime) : DosToDateTime(h.Time);
}

// ---- name encodings ------------------------------------------------------------------

namespace {

// jlha writes ISO-8859-1 names under level 1 and up with OS id 0 or 'J'.
bool IsJlhaHeader(const TLhaHeader& h) { return h.Level > 0 && (h.OsId == 0 || h.OsId == 'J'); }

// The page a header's names are in when the header tells (extension 0x46), else 0.
unsigned NamedCodePage(const TLhaHeader& h) {
  return h.CodePage && plat::IsSupportedCodePage(h.CodePage) ? h.CodePage : 0;
}

bool HasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string LhaNameToUtf8(const TLhaHeader& h, bool translateOem) {
  if (!HasHighBytes(h.Name)) return h.Name;
  if (const unsigned cp = NamedCodePage(h)) return plat::ToUtf8(h.Name, cp);
  if (plat::IsValidUtf8(h.Name)) return h.Name;
  if (IsJlhaHeader(h)) return plat::ToUtf8(h.Name, plat::cpAnsiLatin1);
  return translateOem ? plat::OemToUtf8(h.Name) : plat::AnsiToUtf8(h.Name);
}

std::string LhaNameFromUtf8(const TLhaHeader& h, const std::string& name, bool translateOem,
                            bool* lossless) {
  if (const unsigned cp = NamedCodePage(h)) return plat::FromUtf8(name, cp, lossless);
  if (IsJlhaHeader(h)) return plat::FromUtf8(name, plat::cpAnsiLatin1, lossless);
  return translateOem ? plat::Utf8ToOem(name, plat::cpOemUS, lossless)
                      : plat::Utf8ToAnsi(name, plat::cpAnsiLatin1, lossless);
}

namespace {

// Extensions that carry the name: the file and folder names, and their UTF-16 forms
// (0x44, 0x45), which a rename would otherwise leave saying the old name.
bool IsNameExt(uint8_t type) { return type == 0x01 || type == 0x02 || type == 0x44 || type == 0x45; }

struct RawExt {
  uint8_t Type = 0;
  std::vector<uint8_t> Data;
};

// The extended headers of a chain whose first size is `size`, held in buf[pos, end).
std::vector<RawExt> SplitExt(const std::vector<uint8_t>& buf, size_t pos, size_t end,
                             uint32_t size, int width) {
  std::vector<RawExt> list;
  const uint32_t minSize = 1 + width;
  while (size) {
    if (size < minSize || pos > end || size > end - pos) throw E_RAISE(E_BADHEADER);
    const uint8_t* e = buf.data() + pos;
    list.push_back({e[0], std::vector<uint8_t>(e + 1, e + size - width)});
    const uint8_t* next = e + size - width;
    pos += size;
    size = width == 2 ? U16(next) : U32(next);
  }
  return list;
}

void PutSize(std::vector<uint8_t>& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The chain as stored: each header's size, then its type and data; a size of 0 ends it.
// The first size belongs to the base header's last field.
void PutChain(std::vector<uint8_t>& out, const std::vector<RawExt>& list, int width) {
  for (const RawExt& e : list) {
    const uint64_t size = 1 + e.Data.size() + width;
    if (width == 2 && size > 0xFFFF) throw E_RAISE(E_BADFILENAME);
    PutSize(out, size, width);
    out.push_back(e.Type);
    out.insert(out.end(), e.Data.begin(), e.Data.end());
  }
  PutSize(out, 0, width);
}

uint64_t ChainBytes(const std::vector<RawExt>& list, int width) {
  uint64_t n = 0;
  for (const RawExt& e : list) n += 1 + e.Data.size() + width;
  return n;
}

// Levels 2 and 3 carry the name as a file-name extension and a folder extension (0xFF
// between folders and after the last one); a folder member has an empty file name. UTF-16
// forms of the old name are dropped.
void ReplaceNameExts(std::vector<RawExt>& list, const std::string& name) {
  const size_t cut = name.find_last_of('\\');
  const std::string dir = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
  const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  std::vector<RawExt> named;
  named.push_back({0x01, std::vector<uint8_t>(file.begin(), file.end())});
  if (!dir.empty()) {
    RawExt d{0x02, std::vector<uint8_t>(dir.begin(), dir.end())};
    for (uint8_t& c : d.Data)
      if (c == '\\') c = 0xFF;
    named.push_back(std::move(d));
  }
  size_t at = list.size();
  std::vector<RawExt> kept;
  for (RawExt& e : list) {
    if (IsNameExt(e.Type)) {
      at = std::min(at, kept.size());
      continue;
    }
    kept.push_back(std::move(e));
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(at, kept.size())),
              named.begin(), named.end());
  list = std::move(kept);
}

// The header CRC extension, when the header has one, covers every header byte (level 1:
// the base header and its extensions) with its own field as 0. `pos` is where the first
// extension's type byte lies in `out`.
void RestampHeaderCrc(std::vector<uint8_t>& out, size_t pos, const std::vector<RawExt>& list,
                      int width) {
  for (const RawExt& e : list) {
    if (e.Type == 0x00 && e.Data.size() >= 2) {
      out[pos + 1] = out[pos + 2] = 0;
      Put16(out.data() + pos + 1, Crc16(0, out.data(), out.size()));
      return;
    }
    pos += 1 + e.Data.size() + width;
  }
}

std::vector<uint8_t> RenameLevel0(const std::vector<uint8_t>& raw, const std::string& name) {
  const size_t n = raw[21];
  if (raw.size() != size_t(raw[0]) + 2 || raw.size() < kBase + n + 2) throw E_RAISE(E_BADHEADER);
  const size_t size = raw[0] - n + name.size();
  if (size > 255) throw E_RAISE(E_BADFILENAME, name);
  const size_t rest = raw.size() - kBase - n;  // CRC and any extension bytes after the name
  std::vector<uint8_t> out(kBase + name.size() + rest);
  std::memcpy(out.data(), raw.data(), kBase);
  std::memcpy(out.data() + kBase, name.data(), name.size());
  std::memcpy(out.data() + kBase + name.size(), raw.data() + kBase + n, rest);
  out[0] = static_cast<uint8_t>(size);
  out[21] = static_cast<uint8_t>(name.size());
  out[1] = Checksum(out.data() + 2, out.size() - 2);
  return out;
}

std::vector<uint8_t> RenameLevel1(const std::vector<uint8_t>& raw, const std::string& name) {
  const size_t n = raw[21];
  const size_t base = size_t(raw[0]) + 2;
  if (base > raw.size() || base < kBase + n + 5) throw E_RAISE(E_BADHEADER);
  std::vector<RawExt> list = SplitExt(raw, base, raw.size(), U16(raw.data() + base - 2), 2);
  const uint64_t oldExt = ChainBytes(list, 2);
  if (oldExt != raw.size() - base || U32(raw.data() + 7) < oldExt) throw E_RAISE(E_BADHEADER);
  std::vector<RawExt> kept;
  for (RawExt& e : list)
    if (!IsNameExt(e.Type)) kept.push_back(std::move(e));
  std::vector<uint8_t> head(raw.begin(), raw.begin() + kBase);
  head.insert(head.end(), raw.begin() + static_cast<std::ptrdiff_t>(kBase + n), raw.begin() + static_cast<std::ptrdiff_t>(base));
  std::vector<uint8_t> nameless = RenameLevel0(
      [&] {
        std::vector<uint8_t> h = head;
        h[0] = static_cast<uint8_t>(h.size() - 2);
        h[21] = 0;
        return h;
      }(),
      name);
  nameless.resize(nameless.size() - 2);  // the first extension size is written with the chain
  const uint64_t newExt = ChainBytes(kept, 2);
  Put32(nameless.data() + 7, static_cast<uint32_t>(U32(raw.data() + 7) - oldExt + newExt));
  PutChain(nameless, kept, 2);
  nameless[1] = Checksum(nameless.data() + 2, size_t(nameless[0]));
  RestampHeaderCrc(nameless, size_t(nameless[0]) + 2, kept, 2);
  return nameless;
}

std::vector<uint8_t> RenameLevel23(const std::vector<uint8_t>& raw, const std::string& name) {
  const bool l3 = raw[20] == 3;
  const int width = l3 ? 4 : 2;
  const size_t fixed = l3 ? 32 : 26;
  if (raw.size() < fixed) throw E_RAISE(E_BADHEADER);
  std::vector<RawExt> list =
      SplitExt(raw, fixed, raw.size(), l3 ? U32(raw.data() + 28) : U16(raw.data() + 24), width);
  ReplaceNameExts(list, name);
  std::vector<uint8_t> out(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(fixed - width));
  PutChain(out, list, width);
  // A level-2 size with a low byte of 0 would read as the end mark to older tools: one byte
  // of padding after the chain avoids it.
  if (!l3 && (out.size() & 0xFF) == 0) out.push_back(0);
  if (!l3 && out.size() > 0xFFFF) throw E_RAISE(E_BADFILENAME, name);
  if (l3) {
    Put32(out.data() + 24, static_cast<uint32_t>(out.size()));
  } else {
    Put16(out.data(), static_cast<uint32_t>(out.size()));
  }
  RestampHeaderCrc(out, fixed, list, width);
  return out;
}

}  // namespace

std::vector<uint8_t> MakeLhaHeader2(const TLhaHeader& h) {
  if (h.PackedSize > UINT32_MAX || h.OrigSize > UINT32_MAX) throw E_RAISE(E_LHA_SIZE, h.Name);
  if (h.MethodId.size() != 5) throw E_RAISE(E_UNSUPPORTEDMETHOD, h.MethodId);
  if (h.Name.empty()) throw E_RAISE(E_BADFILENAME);
  std::vector<uint8_t> out(24);
  std::memcpy(out.data() + 2, h.MethodId.data(), 5);
  Put32(out.data() + 7, static_cast<uint32_t>(h.PackedSize));
  Put32(out.data() + 11, static_cast<uint32_t>(h.OrigSize));
  Put32(out.data() + 15, h.Time);
  out[19] = 0x20;
  out[20] = 2;
  Put16(out.data() + 21, h.Crc);
  out[23] = h.OsId;
  std::vector<RawExt> list{{0x00, {0, 0}}};
  ReplaceNameExts(list, h.Name);
  list.push_back({0x40, {h.Attr, 0}});
  list.push_back({0x46, {0xE9, 0xFD, 0, 0}});  // the names are UTF-8 (code page 65001)
  if (h.UnixMode) list.push_back({0x50, {static_cast<uint8_t>(*h.UnixMode), static_cast<uint8_t>(*h.UnixMode >> 8)}});
  PutChain(out, list, 2);
  if ((out.size() & 0xFF) == 0) out.push_back(0);  // as in RenameLevel23
  if (out.size() > 0xFFFF) throw E_RAISE(E_BADFILENAME, h.Name);
  Put16(out.data(), static_cast<uint16_t>(out.size()));
  RestampHeaderCrc(out, 26, list, 2);
  return out;
}

std::vector<uint8_t> RenameLhaHeader(const std::vector<uint8_t>& raw, const std::string& name) {
  if (raw.size() < kBase || raw[2] != '-' || raw[6] != '-') throw E_RAISE(E_BADHEADER);
  if (name.empty()) throw E_RAISE(E_BADFILENAME);
  switch (raw[20]) {
    case 0: return RenameLevel0(raw, name);
    case 1: return RenameLevel1(raw, name);
    case 2:
    case 3: return RenameLevel23(raw, name);
    default: throw E_RAISE(E_BADHEADER);
  }
}

}  // namespace vro
