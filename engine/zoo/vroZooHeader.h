// ZOO archive header and directory entries. The archive header names the first entry;
// every entry names the next one and the position of its data. Type-2 entries carry a
// variable part with the long name and the folder.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

inline constexpr uint32_t kZooTag = 0xFDC4A7DC;
inline constexpr size_t kZooArchiveHeaderSize = 34;
inline constexpr size_t kZooEntrySize = 56;  // fixed part of a directory entry

struct TZooArchive {
  uint32_t FirstEntry = 0;
  uint8_t Major = 0, Minor = 0;
  uint32_t CommentOffset = 0;
  uint16_t CommentSize = 0;
};

struct TZooEntry {
  uint8_t Type = 0, Method = 0;
  uint32_t Next = 0;        // position of the next entry; 0 for the closing entry
  uint32_t DataOffset = 0;
  uint32_t DosDateTime = 0; // date in the high word
  uint16_t Crc16 = 0;
  uint32_t OrigSize = 0, PackedSize = 0;
  uint8_t Major = 0, Minor = 0;
  bool Deleted = false;
  std::string Comment;
  std::string Name;         // long name when stored, else the short one; raw bytes
  std::string Folder;       // "/" separators as stored
};

// False when no ZOO header is at `pos` or its first-entry offset and its complement
// disagree.
bool ReadZooArchive(RandomAccess& in, uint64_t pos, TZooArchive& a);
// False when the entry at `pos` has no tag or does not fit in the file.
bool ReadZooEntry(RandomAccess& in, uint64_t pos, TZooEntry& e);
// The member's path as stored ("/" separators): the folder, when the entry has one, and the
// long name, else the short one.
std::string ZooEntryPath(const TZooEntry& e);

}  // namespace vro
