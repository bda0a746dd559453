/*
 * Parses ZOO archive headers and directory entries from a RandomAccess file into plain structs.
 * ReadZooArchive checks the tag and the first-entry offset against its stored complement.
 * ReadZooEntry decodes one fixed 56-byte entry and reads its comment when it lies inside the file.
 * For type-2 entries it also reads the variable part that follows, which may replace the short
 * name and add a folder. ZooEntryPath joins the folder and name.
 */
#include "engine/zoo/vroZooHeader.h"

#include <vector>

#include "engine/core/vroBytes.h"

namespace vro {

namespace {
// Stops at the first NUL or after n bytes, so a 13-byte name with no terminator is kept whole.
std::string Field(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i]) ++i;
  return std::string(reinterpret_cast<const char*>(p), i);
}
}  // namespace

bool ReadZooArchive(RandomAccess& in, uint64_t pos, TZooArchive& a) {
  a = TZooArchive();
  uint8_t b[42] = {};
  const size_t got = in.ReadAt(pos, b, sizeof b);
  // Only 34 bytes are required even though 42 are requested; the tag sits at offset 20.
  if (got < kZooArchiveHeaderSize || Get32(b + 20) != kZooTag) return false;
  a.FirstEntry = Get32(b + 24);
  // The sum must wrap to zero modulo 2^32; for example, FirstEntry 34 needs 0xFFFFFFDE at offset
  // 28.
  if (static_cast<uint32_t>(a.FirstEntry + Get32(b + 28)) != 0) return false;
  a.Major = b[32];
  a.Minor = b[33];
  // The comment fields end at byte 41 (35 + 4 + 2) and are taken only from major version 2 on.
  if (got >= 41 && a.Major >= 2) {
    a.CommentOffset = Get32(b + 35);
    a.CommentSize = Get16(b + 39);
  }
  return true;
}

bool ReadZooEntry(RandomAccess& in, uint64_t pos, TZooEntry& e) {
  e = TZooEntry();
  uint8_t b[kZooEntrySize] = {};
  const size_t got = in.ReadAt(pos, b, sizeof b);
  // 51 bytes cover the 13-byte short name at 38; the variable-part length at 51 needs the full 56.
  if (got < 51 || Get32(b) != kZooTag) return false;
  e.Type = b[4];
  e.Method = b[5];
  e.Next = Get32(b + 6);
  e.DataOffset = Get32(b + 10);
  // The word at 14 becomes the high half and the word at 16 the low half.
  e.DosDateTime = (uint32_t(Get16(b + 14)) << 16) | Get16(b + 16);
  e.Crc16 = Get16(b + 18);
  e.OrigSize = Get32(b + 20);
  e.PackedSize = Get32(b + 24);
  e.Major = b[28];
  e.Minor = b[29];
  e.Deleted = b[30] != 0;
  const uint32_t cmtPos = Get32(b + 32);
  const uint16_t cmtSize = Get16(b + 36);
  e.Name = Field(b + 38, 13);
  // The comment position is used as an absolute file offset.
  if (cmtSize && uint64_t(cmtPos) + cmtSize <= in.Size()) {
    e.Comment.resize(cmtSize);
    in.ReadExact(cmtPos, e.Comment.data(), cmtSize);
  }
  if (e.Type == 2 && got == kZooEntrySize) {
    const uint16_t varLen = Get16(b + 51);
    std::vector<uint8_t> v(varLen);
    if (varLen >= 2 && in.ReadExact(pos + kZooEntrySize, v.data(), varLen)) {
      const size_t nameLen = v[0], dirLen = v[1];
      // For example, varLen 10 with name length 5 and folder length 3 fits exactly (2 + 5 + 3).
      if (2 + nameLen + dirLen <= varLen) {
        if (nameLen) e.Name = Field(&v[2], nameLen);
        if (dirLen) e.Folder = Field(&v[2 + nameLen], dirLen);
      }
    }
  }
  return true;
}

std::string ZooEntryPath(const TZooEntry& e) {
  std::string folder = e.Folder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder.empty() ? e.Name : folder + "/" + e.Name;
}

}  // namespace vro
