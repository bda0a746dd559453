// The entry record: what the engine knows of the member being listed. The lister fills one
// per member before OnRead; the plug-in builds its member records from it.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroTypes.h"

namespace vro {

struct TEntry {
  std::string FileName;      // UTF-8, "\" separators; a reported folder ends in "\"
  double FileDateTime = 0;   // days since 1899-12-30, local time
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
  uint32_t FileCRC = 0;      // CRC-32, CRC-16 or tar checksum, by format
  bool Encrypted = false;
  uint16_t MethodCode = 0;
  std::string MethodName;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0; // DOS attributes in the low byte (0x10 folder)
  uint8_t Ratio = 0;
  uint32_t FileCount = 0;
  int64_t HeaderOffset = 0;
  std::string VolumeName;
};

// What the method-name lookup needs besides the type. Code is the format's method number;
// for LHA it is the fourth character of the method id and for RAR the method byte.
struct TMethodQuery {
  uint32_t Code = 0;
  uint16_t Flags = 0;      // zip/BH general-purpose flags (deflate option)
  bool Folder = false;     // attribute 0x10, ARJ file type 3, ARC header type 30, tar name without file part
  uint16_t Magic = 0;      // gzip: the member's first two bytes, big-endian (0x1F1E ...)
  uint16_t AesMethod = 0;  // zip method 99: the real method kept in the AES extra data
};

// Display name of a method ("Unsupported" for codes the format does not list).
std::string MethodName(TArcType type, const TMethodQuery& q);

}  // namespace vro
