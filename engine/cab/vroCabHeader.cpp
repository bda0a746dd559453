/*
 * Parses a cabinet header, its folder records and its file entries from a random-access source.
 * ReadCabinet first reads the 36-byte fixed header and skips the optional reserve area. It then
 * reads the previous-cabinet and next-cabinet names when their flags are set, one 8-byte record
 * per folder keeping only its compression type, and finally the file entries from FilesOffset.
 * Problems in the header or folders return false. An unreadable file entry stops the list, sets
 * *truncated and keeps the entries read so far.
 */
#include "engine/cab/vroCabHeader.h"

#include <cstring>

#include "engine/core/vroBytes.h"

namespace vro {

namespace {
// A NUL-ended string of at most 256 bytes at `p`; false when no NUL is found in the file.
bool ReadCString(RandomAccess& in, uint64_t& p, std::string& s) {
  char buf[257];
  // Reading 257 bytes fits a 256-byte string plus its NUL. A shorter read near the file end still
  // succeeds if the NUL lies inside it.
  const size_t got = in.ReadAt(p, buf, sizeof buf);
  const void* z = std::memchr(buf, 0, got);
  if (!z) return false;
  s.assign(static_cast<const char*>(buf), static_cast<const char*>(z));
  // For example, "disk1" moves p on by 6 bytes, the name plus its NUL.
  p += s.size() + 1;
  return true;
}
}  // namespace

bool ReadCabinet(RandomAccess& in, uint64_t start, TCabinet& cab, bool* truncated) {
  cab = TCabinet();
  if (truncated) *truncated = false;
  uint8_t h[36];
  if (!in.ReadExact(start, h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return false;
  cab.CabinetSize = Get32(h + 8);
  cab.FilesOffset = Get32(h + 16);
  cab.VersionMinor = h[24];
  cab.VersionMajor = h[25];
  cab.FolderCount = Get16(h + 26);
  cab.FileCount = Get16(h + 28);
  cab.Flags = Get16(h + 30);
  cab.SetId = Get16(h + 32);
  cab.Index = Get16(h + 34);
  uint64_t p = start + 36;
  size_t folderReserve = 0;
  if (cab.Flags & kCabReserve) {
    uint8_t r[4];
    if (!in.ReadExact(p, r, 4)) return false;
    // Byte 2 of the reserve field is the per-folder reserve size. The first two bytes give the
    // header reserve, which is skipped together with the 4-byte field itself.
    folderReserve = r[2];
    p += 4 + Get16(r);
  }
  if ((cab.Flags & kCabPrevCabinet) &&
      (!ReadCString(in, p, cab.PrevCabinet) || !ReadCString(in, p, cab.PrevDisk)))
    return false;
  if ((cab.Flags & kCabNextCabinet) &&
      (!ReadCString(in, p, cab.NextCabinet) || !ReadCString(in, p, cab.NextDisk)))
    return false;
  // Catches a reserve skip that ran past the end of the file.
  if (p > in.Size()) return false;
  for (uint16_t i = 0; i < cab.FolderCount; ++i) {
    uint8_t f[8];
    if (!in.ReadExact(p, f, 8)) return false;
    cab.FolderMethods.push_back(Get16(f + 6));
    p += 8 + folderReserve;
  }
  // File entries are located from FilesOffset rather than after the folder records, so a gap
  // between the two does not matter.
  p = start + cab.FilesOffset;
  for (uint16_t i = 0; i < cab.FileCount; ++i) {
    uint8_t f[16];
    TCabFile file;
    file.HeaderOffset = p;
    if (!in.ReadExact(p, f, 16)) {
      if (truncated) *truncated = true;
      break;
    }
    file.Size = Get32(f);
    file.FolderOffset = Get32(f + 4);
    file.Folder = Get16(f + 8);
    // The date word at offset 10 becomes the high half and the time word at 12 the low half, the
    // layout DosToDateTime takes.
    file.DosDateTime = (uint32_t(Get16(f + 10)) << 16) | Get16(f + 12);
    file.Attr = Get16(f + 14);
    p += 16;
    if (!ReadCString(in, p, file.Name)) {
      if (truncated) *truncated = true;
      break;
    }
    cab.Files.push_back(std::move(file));
  }
  return true;
}

}  // namespace vro
