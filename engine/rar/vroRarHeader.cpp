/*
 * Parses RAR headers of both generations into TRarBlock records. RarMarker tells which generation
 * starts at a position and how long its marker is. The caller then walks blocks with ReadRar4Block
 * or ReadRar5Block: each call resets the record, fills it, and sets NextOffset where the next call
 * starts. RAR 4 names may be raw OEM bytes, plain UTF-8 or the packed Unicode form, which
 * DecodeRar4Unicode expands and AppendUtf8 encodes; RAR 5 integers go through Vint.
 */
#include "engine/rar/vroRarHeader.h"

#include <cstring>
#include <vector>

#include "engine/core/vroBytes.h"

namespace vro {

TRarFormat RarMarker(RandomAccess& in, uint64_t pos, size_t& markerSize) {
  uint8_t m[8] = {};
  const size_t got = in.ReadAt(pos, m, 8);
  // The RAR 4 test needs only 7 bytes read, so a marker right before the end of file still
  // matches. The two markers differ in their seventh byte (0x00 against 0x01), so at most one test
  // can hold.
  if (got >= 7 && std::memcmp(m, "Rar!\x1a\x07\x00", 7) == 0) return markerSize = 7, TRarFormat::Rar4;
  if (got == 8 && std::memcmp(m, "Rar!\x1a\x07\x01\x00", 8) == 0) return markerSize = 8, TRarFormat::Rar5;
  markerSize = 0;
  return TRarFormat::None;
}

namespace {

// Picks the UTF-8 length by range; for example 0xE9 is below 0x800 and becomes 0xC3 0xA9.
void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 63));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 63)), s += char(0x80 | (c & 63));
  } else {
    s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 63)),
        s += char(0x80 | ((c >> 6) & 63)), s += char(0x80 | (c & 63));
  }
}

// RAR 2.9's packed Unicode name: the OEM name, a NUL, then the high-byte/flag encoding.
std::string DecodeRar4Unicode(const uint8_t* name, size_t n) {
  size_t oemLen = 0;
  while (oemLen < n && name[oemLen]) ++oemLen;
  // Without a NUL there is no encoded part; the empty result makes the caller fall back to the OEM
  // bytes.
  if (oemLen == n) return {};
  const uint8_t* enc = name + oemLen + 1;
  const size_t encSize = n - oemLen - 1;
  std::vector<uint32_t> out;
  size_t ep = 0;
  if (encSize == 0) return {};
  // The first encoded byte is the high byte shared by every character of ops 1 and 3 with
  // correction.
  const uint8_t high = enc[ep++];
  uint8_t flags = 0;
  int flagBits = 0;
  // Each flag byte holds four 2-bit ops, read from the top bits down. Output stops at 4096
  // characters.
  while (ep < encSize && out.size() < 4096) {
    if (flagBits == 0) {
      flags = enc[ep++];
      flagBits = 8;
    }
    // Op 0 takes one byte with high byte 0, op 1 one byte under `high`, op 2 two bytes
    // little-endian, and op 3 a run taken from the OEM name at the same position.
    switch (flags >> 6) {
      case 0:
        // An operand cut off by the end of the data ends decoding, keeping the characters decoded
        // so far.
        if (ep >= encSize) goto done;
        out.push_back(enc[ep++]);
        break;
      case 1:
        if (ep >= encSize) goto done;
        out.push_back(enc[ep++] | (uint32_t(high) << 8));
        break;
      case 2:
        if (ep + 1 >= encSize) goto done;
        out.push_back(enc[ep] | (uint32_t(enc[ep + 1]) << 8));
        ep += 2;
        break;
      default: {
        if (ep >= encSize) goto done;
        uint32_t length = enc[ep++];
        // With bit 7 set, the low 7 bits plus 2 give the run length and each OEM byte gets the
        // correction added; 0x83 copies 5 characters. Runs never pass the OEM name's length.
        if (length & 0x80) {
          if (ep >= encSize) goto done;
          const uint8_t correction = enc[ep++];
          for (length = (length & 0x7F) + 2; length > 0 && out.size() < oemLen; --length)
            out.push_back(((name[out.size()] + correction) & 0xFF) | (uint32_t(high) << 8));
        } else {
          for (length += 2; length > 0 && out.size() < oemLen; --length) out.push_back(name[out.size()]);
        }
      }
    }
    flags <<= 2;
    flagBits -= 2;
  }
// A truncated encoding still yields its decoded prefix.
done:
  std::string s;
  for (uint32_t c : out) AppendUtf8(s, c);
  return s;
}

// A variable-length integer of RAR5: 7 bits a byte, high bit set while more follow.
bool Vint(const uint8_t* p, size_t n, size_t& i, uint64_t& v) {
  // Bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. Returns false when the data ends first or ten
  // bytes all have the high bit set.
  v = 0;
  for (int shift = 0; shift < 64 && i < n; shift += 7) {
    const uint8_t b = p[i++];
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

bool ReadRar4Block(RandomAccess& in, uint64_t pos, TRarBlock& b) {
  b = TRarBlock();
  uint8_t top[7];
  // Layout: CRC-16 at 0, which is not checked here, type at 2, flags at 3, header size at 5. The
  // whole header is read again below.
  if (!in.ReadExact(pos, top, 7)) return false;
  b.Type = top[2];
  b.Flags = Get16(top + 3);
  const uint16_t headSize = Get16(top + 5);
  if (headSize < 7) return false;
  std::vector<uint8_t> h(headSize);
  if (!in.ReadExact(pos, h.data(), headSize)) return false;
  uint64_t add = 0;
  if (b.Type == kRar4Main && headSize >= 9) b.MainFlags = b.Flags;
  if (b.Type == kRar4File) {
    // A file block's fixed part is 32 bytes; the large flag adds the high halves of both sizes,
    // making 40.
    if (headSize < 32) return false;
    b.Member = true;
    b.PackedSize = Get32(&h[7]);
    b.OrigSize = Get32(&h[11]);
    b.HostOS = h[15];
    b.Crc32 = Get32(&h[16]);
    b.HasCrc = true;
    b.DosDateTime = Get32(&h[20]);
    b.UnpackVersion = h[24];
    b.Method = h[25];
    const size_t nameSize = Get16(&h[26]);
    b.Attr = Get32(&h[28]);
    size_t p = 32;
    if (b.Flags & kRar4Large) {
      if (headSize < 40) return false;
      b.PackedSize |= uint64_t(Get32(&h[32])) << 32;
      b.OrigSize |= uint64_t(Get32(&h[36])) << 32;
      p = 40;
    }
    if (p + nameSize > headSize) return false;
    const uint8_t* name = &h[p];
    // A Unicode-flagged name holding no NUL is UTF-8 as a whole; with a NUL it is the packed form.
    // An empty decode leaves NameIsUtf8 false, so the OEM bytes up to the NUL are used.
    if ((b.Flags & kRar4Unicode) && !std::memchr(name, 0, nameSize)) {
      b.Name.assign(reinterpret_cast<const char*>(name), nameSize);  // plain UTF-8
      b.NameIsUtf8 = true;
    } else if (b.Flags & kRar4Unicode) {
      b.Name = DecodeRar4Unicode(name, nameSize);
      b.NameIsUtf8 = !b.Name.empty();
    }
    if (!b.NameIsUtf8) {
      size_t n = 0;
      while (n < nameSize && name[n]) ++n;
      b.Name.assign(reinterpret_cast<const char*>(name), n);
    }
    // A folder has all three dictionary bits set.
    b.Folder = (b.Flags & kRar4DirMask) == kRar4DirMask;
    b.Encrypted = b.Flags & kRar4Encrypted;
    b.SplitBefore = b.Flags & kRar4SplitBefore;
    b.SplitAfter = b.Flags & kRar4SplitAfter;
    add = b.PackedSize;
  } else if (b.Flags & kRar4LongBlock) {
    if (headSize < 11) return false;
    add = Get32(&h[7]);
  }
  b.NextOffset = pos + headSize + add;
  return true;
}

bool ReadRar5Block(RandomAccess& in, uint64_t pos, TRarBlock& b) {
  b = TRarBlock();
  uint8_t top[7];
  const size_t got = in.ReadAt(pos, top, sizeof top);
  size_t i = 4;
  uint64_t headSize = 0;
  // After the CRC-32, the header size is a vint of at most 3 bytes within `top`. It counts the
  // bytes after itself, up to 2 MiB.
  if (got < 5 || !Vint(top, got, i, headSize) || headSize == 0 || headSize > (2u << 20)) return false;
  const size_t sizeLen = i - 4;
  std::vector<uint8_t> h(headSize);
  if (!in.ReadExact(pos + 4 + sizeLen, h.data(), h.size())) return false;
  const size_t n = h.size();
  size_t p = 0;
  uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
  if (!Vint(h.data(), n, p, type) || !Vint(h.data(), n, p, flags)) return false;
  if ((flags & 1) && !Vint(h.data(), n, p, extraSize)) return false;
  if ((flags & 2) && !Vint(h.data(), n, p, dataSize)) return false;
  if (extraSize > n) return false;
  b.Type = static_cast<uint8_t>(type);
  b.Flags = static_cast<uint32_t>(flags);
  b.SplitBefore = flags & 0x08;
  b.SplitAfter = flags & 0x10;
  b.PackedSize = dataSize;
  // For example a block at 8 with a 1-byte size field, a 30-byte header and 100 data bytes gives 8
  // + 4 + 1 + 30 + 100 = 143.
  b.NextOffset = pos + 4 + sizeLen + headSize + dataSize;
  if (b.Type == kRar5Main) {
    uint64_t af = 0;
    if (!Vint(h.data(), n, p, af)) return false;
    b.MainFlags = static_cast<uint32_t>(af);
  } else if (b.Type == kRar5File || b.Type == kRar5Service) {
    uint64_t fileFlags = 0, unp = 0, attr = 0, comp = 0, host = 0, nameLen = 0;
    if (!Vint(h.data(), n, p, fileFlags) || !Vint(h.data(), n, p, unp) || !Vint(h.data(), n, p, attr))
      return false;
    if (fileFlags & 2) {
      if (p + 4 > n) return false;
      b.HasUnixTime = true;
      b.UnixTime = Get32(&h[p]);
      p += 4;
    }
    if (fileFlags & 4) {
      if (p + 4 > n) return false;
      b.HasCrc = true;
      b.Crc32 = Get32(&h[p]);
      p += 4;
    }
    if (!Vint(h.data(), n, p, comp) || !Vint(h.data(), n, p, host) || !Vint(h.data(), n, p, nameLen))
      return false;
    if (nameLen > n - p) return false;
    b.Name.assign(reinterpret_cast<const char*>(&h[p]), nameLen);
    b.NameIsUtf8 = true;
    // Service blocks are parsed the same way but are not members.
    b.Member = b.Type == kRar5File;
    b.Folder = fileFlags & 1;
    // File flag 8 marks an unknown unpacked size, given as 0.
    b.OrigSize = (fileFlags & 8) ? 0 : unp;
    b.Attr = static_cast<uint32_t>(attr);
    b.HostOS = static_cast<uint8_t>(host);
    b.UnpackVersion = static_cast<uint8_t>(comp & 0x3F);
    b.Method = static_cast<uint8_t>((comp >> 7) & 7);
    // Extra area: record type 1 is the encryption record.
    size_t e = n - extraSize;
    while (e < n) {
      uint64_t recSize = 0, recType = 0;
      size_t r = e;
      if (!Vint(h.data(), n, r, recSize) || recSize == 0 || recSize > n - r) break;
      size_t t = r;
      if (Vint(h.data(), r + recSize, t, recType) && recType == 1) b.Encrypted = true;
      e = r + recSize;
    }
  }
  return true;
}

}  // namespace vro
