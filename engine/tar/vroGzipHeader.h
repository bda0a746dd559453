// Gzip member headers (RFC 1952) as read by TUnGZip and written by TGZip.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"

namespace vro {

enum : uint8_t {
  kGzFText = 0x01,
  kGzFHcrc = 0x02,     // header CRC: the low 16 bits of the CRC-32 of the header before it
  kGzFExtra = 0x04,
  kGzFName = 0x08,
  kGzFComment = 0x10,
  kGzFEncrypted = 0x20, // old gzip's encryption flag; reserved in RFC 1952
  kGzFReserved = 0xC0,
};

struct GzipHeader {
  uint8_t Magic2 = 0x8B;  // 0x8B, or 0x9E for old gzip
  uint8_t Method = 8;
  uint8_t Flags = 0;
  uint32_t MTime = 0;     // Unix seconds, 0 when not stored
  uint8_t ExtraFlags = 0;
  uint8_t OS = 0;
  bool HasName = false;   // false also for a stored name over kGzMaxField bytes
  std::string Name;       // original name as stored (bytes up to its NUL)
  std::string Comment;    // its first kGzMaxField bytes
  uint64_t Size = 0;      // header bytes, optional fields included
  bool Text() const { return Flags & kGzFText; }
};

// True for the two magic bytes of a gzip member (1F 8B, or 1F 9E of old gzip).
inline constexpr int32_t kGzMultiPart = 25264;  // "Multi-Part GZIP files not supported"

inline bool GzipMagic(const uint8_t* p) { return p[0] == 0x1F && (p[1] == 0x8B || p[1] == 0x9E); }

// The longest stored name or comment kept. A longer name is no file name anyone gave: it is
// read past and not used (the member is named after the archive, as gzip -d names it).
inline constexpr size_t kGzMaxField = 65536;

// Reads one member header from `in` block by block, consuming exactly its bytes (the rest
// stays in the buffer). Throws E_RAISE:
// 25114 no gzip magic or reserved flag bits, 25326 a method other than Deflate,
// 25290 the encryption flag, 25264 "Multi-Part GZIP files not supported" for flag bit 1
// whose two bytes are not the header CRC (an old multi-part file's part number), 25176
// input ending inside the header.
GzipHeader GzipReadHeader(BufferedSource& in);

// The header TGZip writes: method 8, FNAME only when a name is given, extra flags 0, OS 0.
// Refuses (25245) a name holding a NUL.
std::vector<uint8_t> GzipBuildHeader(const std::string& name, uint32_t mtime);

}  // namespace vro
