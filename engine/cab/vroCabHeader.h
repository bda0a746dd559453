// Cabinet (MSCF) headers: the cabinet header with its optional reserve and set names, the
// folder records (compression type) and the file entries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vroRandomAccess.h"

namespace vro {

enum : uint16_t { kCabPrevCabinet = 1, kCabNextCabinet = 2, kCabReserve = 4 };
enum : uint16_t { kCabFromPrev = 0xFFFD, kCabToNext = 0xFFFE, kCabPrevAndNext = 0xFFFF };
enum : uint16_t { kCabAttrUtf8 = 0x80 };

struct TCabFile {
  uint32_t Size = 0;
  uint32_t FolderOffset = 0;
  uint16_t Folder = 0;
  uint32_t DosDateTime = 0;  // date in the high word
  uint16_t Attr = 0;
  std::string Name;          // raw bytes; UTF-8 when Attr has kCabAttrUtf8
  uint64_t HeaderOffset = 0;
};

struct TCabinet {
  uint32_t CabinetSize = 0, FilesOffset = 0;
  uint8_t VersionMinor = 0, VersionMajor = 0;
  uint16_t FolderCount = 0, FileCount = 0, Flags = 0, SetId = 0, Index = 0;
  std::string PrevCabinet, PrevDisk, NextCabinet, NextDisk;
  std::vector<uint16_t> FolderMethods;  // compression type of every folder
  std::vector<TCabFile> Files;
};

// Reads the cabinet at `start` (header, folders and every file entry). False for a bad
// header; file entries that do not fit end the list early (Truncated then set).
bool ReadCabinet(RandomAccess& in, uint64_t start, TCabinet& cab, bool* truncated = nullptr);

}  // namespace vro
