/*
 * Converts zip records between their little-endian byte layouts and the in-memory structs,
 * classifies signatures, and pulls the values the engine uses out of extra fields. Each Parse
 * reads, and each Store writes, only the fixed-size part of a record; the names, extras and
 * comments after it are left to the caller. ParseZipExtra walks the field block by block and hands
 * each block to ParseBlock, which fills TZipExtra. The caller must first seed TZipExtra's size and
 * offset fields with the header's 32-bit values, because the zip64 block replaces only fields that
 * hold 0xFFFFFFFF.
 */
#include "engine/zip/vroZipRecords.h"

#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"

namespace vro {

// Recognises only the kind asked for, so a central signature met where a local header is expected
// yields None. The Enc variants set Enciphered, and for End both the standard and the engine's
// 64-bit end signatures count.
TZipSigClass ClassifyZipSignature(uint32_t sig, TZipRecord expected) {
  TZipSigClass r;
  switch (expected) {
    case TZipRecord::Local:
      if (sig == kZipLocalSig || sig == kZipLocalSigEnc) r = {TZipRecord::Local, sig == kZipLocalSigEnc};
      break;
    case TZipRecord::Central:
      if (sig == kZipCentralSig || sig == kZipCentralSigEnc)
        r = {TZipRecord::Central, sig == kZipCentralSigEnc};
      break;
    case TZipRecord::End:
      if (sig == kZipEndSig || sig == kZipBigEndSig) r = {TZipRecord::End, false};
      if (sig == kZipEndSigEnc || sig == kZipBigEndSigEnc) r = {TZipRecord::End, true};
      break;
    case TZipRecord::None:
      break;
  }
  return r;
}

// The offsets follow the 30-byte local header, closing with the name length at 26 and the extra
// length at 28; Store writes the same layout back.
void TZipLocalHeader::Parse(const uint8_t* p) {
  Signature = Get32(p);
  VersionNeeded = Get16(p + 4);
  Flags = Get16(p + 6);
  Method = Get16(p + 8);
  DosDateTime = Get32(p + 10);
  Crc32 = Get32(p + 14);
  PackedSize = Get32(p + 18);
  UnpackedSize = Get32(p + 22);
  NameLength = Get16(p + 26);
  ExtraLength = Get16(p + 28);
}

void TZipLocalHeader::Store(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, VersionNeeded);
  Put16(p + 6, Flags);
  Put16(p + 8, Method);
  Put32(p + 10, DosDateTime);
  Put32(p + 14, Crc32);
  Put32(p + 18, PackedSize);
  Put32(p + 22, UnpackedSize);
  Put16(p + 26, NameLength);
  Put16(p + 28, ExtraLength);
}

// The 46-byte central header, whose last field is the 32-bit local-header offset at 42.
void TZipCentralHeader::Parse(const uint8_t* p) {
  Signature = Get32(p);
  VersionMadeBy = Get16(p + 4);
  VersionNeeded = Get16(p + 6);
  Flags = Get16(p + 8);
  Method = Get16(p + 10);
  DosDateTime = Get32(p + 12);
  Crc32 = Get32(p + 16);
  PackedSize = Get32(p + 20);
  UnpackedSize = Get32(p + 24);
  NameLength = Get16(p + 28);
  ExtraLength = Get16(p + 30);
  CommentLength = Get16(p + 32);
  DiskStart = Get16(p + 34);
  InternalAttr = Get16(p + 36);
  ExternalAttr = Get32(p + 38);
  LocalOffset = Get32(p + 42);
}

void TZipCentralHeader::Store(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, VersionMadeBy);
  Put16(p + 6, VersionNeeded);
  Put16(p + 8, Flags);
  Put16(p + 10, Method);
  Put32(p + 12, DosDateTime);
  Put32(p + 16, Crc32);
  Put32(p + 20, PackedSize);
  Put32(p + 24, UnpackedSize);
  Put16(p + 28, NameLength);
  Put16(p + 30, ExtraLength);
  Put16(p + 32, CommentLength);
  Put16(p + 34, DiskStart);
  Put16(p + 36, InternalAttr);
  Put32(p + 38, ExternalAttr);
  Put32(p + 42, LocalOffset);
}

// Big widens DirOffset from 4 to 8 bytes, which moves the comment length from 20 to 24 and gives
// the 26-byte record instead of the 22-byte one.
void TZipEndRecord::Parse(const uint8_t* p, bool big) {
  Big = big;
  Signature = Get32(p);
  ThisDisk = Get16(p + 4);
  DirDisk = Get16(p + 6);
  EntriesOnDisk = Get16(p + 8);
  TotalEntries = Get16(p + 10);
  DirSize = Get32(p + 12);
  DirOffset = big ? Get64(p + 16) : Get32(p + 16);
  CommentLength = Get16(p + (big ? 24 : 20));
}

void TZipEndRecord::Store(uint8_t* p) const {
  Put32(p, Signature);
  Put16(p + 4, ThisDisk);
  Put16(p + 6, DirDisk);
  Put16(p + 8, EntriesOnDisk);
  Put16(p + 10, TotalEntries);
  Put32(p + 12, DirSize);
  // Store picks the layout from Big, as Parse did, and the standard record keeps only the low 32
  // bits of DirOffset.
  if (Big) {
    Put64(p + 16, DirOffset);
    Put16(p + 24, CommentLength);
  } else {
    Put32(p + 16, static_cast<uint32_t>(DirOffset));
    Put16(p + 20, CommentLength);
  }
}

// The signature at 0 is neither checked nor kept here; Store writes it back from the constant.
void TZip64Locator::Parse(const uint8_t* p) {
  DirDisk = Get32(p + 4);
  EndOffset = Get64(p + 8);
  TotalDisks = Get32(p + 16);
}

void TZip64Locator::Store(uint8_t* p) const {
  Put32(p, kZip64LocatorSig);
  Put32(p + 4, DirDisk);
  Put64(p + 8, EndOffset);
  Put32(p + 16, TotalDisks);
}

// RecordSize counts the bytes after the signature and this size field: 56 - 12 = 44 for a record
// with nothing extra. Parse reads only the fixed 56 bytes.
void TZip64EndRecord::Parse(const uint8_t* p) {
  RecordSize = Get64(p + 4);
  VersionMadeBy = Get16(p + 12);
  VersionNeeded = Get16(p + 14);
  ThisDisk = Get32(p + 16);
  DirDisk = Get32(p + 20);
  EntriesOnDisk = Get64(p + 24);
  TotalEntries = Get64(p + 32);
  DirSize = Get64(p + 40);
  DirOffset = Get64(p + 48);
}

void TZip64EndRecord::Store(uint8_t* p) const {
  Put32(p, kZip64EndSig);
  Put64(p + 4, RecordSize);
  Put16(p + 12, VersionMadeBy);
  Put16(p + 14, VersionNeeded);
  Put32(p + 16, ThisDisk);
  Put32(p + 20, DirDisk);
  Put64(p + 24, EntriesOnDisk);
  Put64(p + 32, TotalEntries);
  Put64(p + 40, DirSize);
  Put64(p + 48, DirOffset);
}

// Each call returns a fresh cipher, so every header starts from the same key state instead of
// continuing the stream of an earlier header.
TZipCrypto HeaderCipher(const TZipHeaderKeys& keys) {
  TZipCrypto c;
  c.SetKeys(keys[0], keys[1], keys[2]);
  return c;
}

namespace {

// Widens a 32-bit header field with the next 8 bytes of a zip64 block when the field
// says so; a block too short for the value leaves the field as it is.
void TakeZip64(const uint8_t* d, size_t n, size_t& at, uint64_t& field, bool& tooLarge) {
  // A field below 0xFFFFFFFF has no slot in the block and consumes nothing, which is why the
  // values are taken in the order unpacked, packed, offset. With UnpackedSize 0xFFFFFFFF and
  // PackedSize 1000, the first 8 bytes go to the unpacked size and nothing is read for the packed
  // size.
  if (field != 0xFFFFFFFFu || at + 8 > n) return;
  const uint64_t v = Get64(d + at);
  at += 8;
  // A value above 48 bits still moves past its slot, so later values stay aligned, but the field
  // keeps 0xFFFFFFFF and TooLarge is set.
  if (v > kZipMaxValue) {
    tooLarge = true;
    return;
  }
  field = v;
}

void SetHigh(uint64_t& field, uint16_t high) {
  // Keeps the low 32 bits and replaces everything above them with the 16-bit high part: field 0x10
  // with high 2 becomes 0x200000010.
  field = (field & 0xFFFFFFFFu) | (static_cast<uint64_t>(high) << 32);
}

void ParseBlock(uint16_t id, const uint8_t* d, size_t n, bool central, TZipExtra& x) {
  switch (id) {
    case 0x0001: {
      size_t at = 0;
      TakeZip64(d, n, at, x.UnpackedSize, x.TooLarge);
      TakeZip64(d, n, at, x.PackedSize, x.TooLarge);
      // Only the central header carries a local-header offset, so a local extra never consumes a
      // third value.
      if (central) TakeZip64(d, n, at, x.LocalOffset, x.TooLarge);
      break;
    }
    case 0x0064:  // the engine's own high parts (bits 32-47)
      if (n >= 4) {
        SetHigh(x.PackedSize, Get16(d));
        SetHigh(x.UnpackedSize, Get16(d + 2));
      }
      // The offset's high word is taken only from central headers, and only when the block is long
      // enough to hold it.
      if (central && n >= 6) SetHigh(x.LocalOffset, Get16(d + 4));
      break;
    case 0x7075:  // Info-ZIP Unicode path: version 1, CRC-32 of the stored name, UTF-8 name
      if (n >= 5 && d[0] == 1) {
        x.HasUnicodePath = true;
        x.UnicodeNameCrc = Get32(d + 1);
        x.UnicodePath.assign(reinterpret_cast<const char*>(d + 5), n - 5);
      }
      break;
    case 0x5455:  // extended timestamp: flags, then the modification time when bit 0 is set
      // Bit 0 of the flags byte says a modification time follows. It is read as signed 32-bit
      // seconds, so stored values above 0x7FFFFFFF become negative times.
      if (n >= 5 && (d[0] & 1)) {
        x.HasUnixMTime = true;  // preferred to NTFS times
        x.UnixMTime = static_cast<int32_t>(Get32(d + 1));
      }
      break;
    case 0x000A:  // NTFS times: reserved word, then tag 1 holds the FILETIME of the last write
      // The block needs 32 bytes: 4 reserved, then tag 1 with a size of at least 24, then the
      // write time at 8. A zero time is ignored. An earlier 0x5455 block blocks this one, and a
      // later 0x5455 block overwrites it, so the extended timestamp wins in either order.
      if (n >= 32 && Get16(d + 4) == 1 && Get16(d + 6) >= 24 && !x.HasUnixMTime && Get64(d + 8)) {
        const uint64_t ft = Get64(d + 8);
        x.HasUnixMTime = true;
        // FILETIME counts 100-ns ticks, so dividing by 10,000,000 gives seconds, and subtracting
        // 11644473600 moves them onto the Unix epoch; 116444736000000000 becomes 0.
        x.UnixMTime = static_cast<int64_t>(ft / 10000000u) - 11644473600LL;
      }
      break;
    case 0x9901:
      if (n >= 7) {
        x.Aes = true;
        x.AesStrength = d[4];
        x.AesMethod = Get16(d + 5);
        // AesBlock is rebuilt as an 11-byte copy of the whole block: the id and declared size,
        // then the first 7 data bytes, with the strength at data byte 4 and the method at 5.
        Put16(x.AesBlock.data(), id);
        Put16(x.AesBlock.data() + 2, static_cast<uint16_t>(n));
        for (size_t i = 0; i < 7; ++i) x.AesBlock[4 + i] = d[i];
      }
      break;
    case 0x0017:
      x.Strong = true;
      // d - 4 steps back over this block's id and size, which lie inside the field, so StrongBlock
      // holds the whole block.
      x.StrongBlock.assign(d - 4, d + n);
      break;
    default:
      break;
  }
}

}  // namespace

void ParseZipExtra(const uint8_t* p, size_t n, bool central, TZipExtra& x) {
  size_t at = 0;
  while (at + 4 <= n) {
    const uint16_t id = Get16(p + at);
    const uint16_t size = Get16(p + at + 2);
    // LastId and LastSize are set before the bounds check, so after a truncated block they
    // describe that block.
    x.LastId = id;
    x.LastSize = size;
    // Because at + 4 <= n holds here, n - at - 4 cannot wrap. With n = 10 and a first block of
    // size 8, 8 > 6 ends the parse.
    if (size > n - at - 4) break;  // the block runs past the field
    ParseBlock(id, p + at + 4, size, central, x);
    at += 4 + size;
  }
}

}  // namespace vro
