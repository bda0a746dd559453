/*
 * Parses ARJ headers from a random-access file and builds on that parse to find an archive inside
 * a self-extractor, convert stored names to UTF-8 and pick the member date format. ReadArjHeader
 * checks the id, the size bounds and the basic header's CRC-32. It fills TArjHeader from the fixed
 * fields and two NUL-terminated strings, then skips the extended-header chain to find the data.
 * FindArjStart scans for the id bytes and keeps the first candidate that parses as a main header.
 */
#include "engine/arj/vroArjHeader.h"

#include <algorithm>
#include <vector>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"

namespace vro {

namespace {

// A chain longer than this is damage, not a real archive (arj writes none at all).
constexpr int kMaxExtHeaders = 64;

// Returns the bytes before the first NUL within `n`. `used` counts that NUL too, or all `n` when
// none is found, so the next string starts right after it.
std::string CString(const uint8_t* p, size_t n, size_t& used) {
  size_t i = 0;
  while (i < n && p[i]) ++i;
  used = i < n ? i + 1 : n;
  return std::string(reinterpret_cast<const char*>(p), i);
}

}  // namespace

ArjHeaderRead ReadArjHeader(RandomAccess& in, uint64_t pos, TArjHeader& h) {
  h = TArjHeader();
  uint8_t id[4];
  // A missing id means the archive has ended, not that it is damaged.
  if (!in.ReadExact(pos, id, 4) || id[0] != 0x60 || id[1] != 0xEA) return ArjHeaderRead::End;
  const size_t size = Get16(id + 2);
  if (size == 0) return ArjHeaderRead::End;
  if (size > kArjMaxBasicHeader || size < kArjMinBasicHeader) return ArjHeaderRead::Bad;
  // Room for the largest basic header plus its 4-byte CRC, which is read in the same call.
  uint8_t b[kArjMaxBasicHeader + 4];
  if (!in.ReadExact(pos + 4, b, size + 4)) return ArjHeaderRead::Bad;
  if (Get32(&b[size]) != Crc32(0, b, size)) return ArjHeaderRead::Bad;
  // The first byte is the size of the fixed part, where the name begins, so it must lie within the
  // header.
  const size_t first = b[0];
  if (first < kArjMinBasicHeader || first > size) return ArjHeaderRead::Bad;
  h.Version = b[1];
  h.MinVersion = b[2];
  h.HostOS = b[3];
  h.Flags = b[4];
  h.Method = b[5];
  h.FileType = b[6];
  h.PasswordModifier = b[7];
  h.DosDateTime = Get32(&b[8]);
  h.PackedSize = Get32(&b[12]);
  h.OrigSize = Get32(&b[16]);
  h.Crc32 = Get32(&b[20]);
  h.FileMode = Get16(&b[26]);
  size_t used = 0;
  h.Name = CString(&b[first], size - first, used);
  size_t used2 = 0;
  // The comment starts after the name's NUL and gets whatever space is left.
  h.Comment = CString(&b[first + used], size - first - used, used2);
  // Extended headers: a size, that many bytes and a CRC-32, until a size of 0. None of
  // them matters for reading, so they are passed over by their sizes.
  uint64_t p = pos + 4 + size + 4;
  for (int i = 0;; ++i) {
    if (i == kMaxExtHeaders) return ArjHeaderRead::Bad;
    uint8_t s[2];
    if (!in.ReadExact(p, s, 2)) return ArjHeaderRead::Bad;
    p += 2;
    const uint16_t ext = Get16(s);
    if (ext == 0) break;
    p += uint64_t(ext) + 4;
    // Each step is checked against the file size, so a damaged chain cannot point past the end.
    if (p > in.Size()) return ArjHeaderRead::Bad;
  }
  h.DataOffset = p;
  // A main header carries no data, so the first member header follows right after it.
  h.NextOffset = p + (h.FileType == kArjMain ? 0 : h.PackedSize);
  return ArjHeaderRead::Ok;
}

int64_t FindArjStart(RandomAccess& in, uint64_t limit) {
  limit = std::min(limit, in.Size());
  std::vector<uint8_t> buf(65536 + 1);
  // Each 64 KiB block is read with one extra byte, so an id split across a block boundary is still
  // seen; `i` stops before `got - 1`, keeping `buf[i + 1]` in range.
  for (uint64_t base = 0; base < limit; base += 65536) {
    const size_t got = in.ReadAt(base, buf.data(), buf.size());
    for (size_t i = 0; i + 1 < got && base + i < limit; ++i) {
      if (buf[i] != 0x60 || buf[i + 1] != 0xEA) continue;
      TArjHeader h;
      // The two id bytes alone are common inside program code; only a full, CRC-checked main
      // header counts.
      if (ReadArjHeader(in, base + i, h) == ArjHeaderRead::Ok && h.FileType == kArjMain)
        return static_cast<int64_t>(base + i);
    }
  }
  return -1;
}

std::string ArjNameToUtf8(const std::string& raw, bool translateOem) {
  const bool high = std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Names with no high bytes, or already valid UTF-8, pass unchanged; the rest are converted from
  // the OEM or ANSI code page, as `translateOem` selects.
  std::string s = !high || plat::IsValidUtf8(raw) ? raw
                  : translateOem                  ? plat::OemToUtf8(raw)
                                                  : plat::AnsiToUtf8(raw);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

TDateTime ArjMemberDate(const TArjHeader& h) {
  return h.HostOS == kArjHostUnix ? UnixToDateTime(h.DosDateTime) : DosToDateTime(h.DosDateTime);
}

}  // namespace vro
