// On-disk records of a zip archive: local and central headers, the end records (standard,
// zip64 and the engine's own 64-bit one), the extra-field blocks the engine reads, and the
// key set of the enciphered-header variant. All integers are little-endian.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/codec/ZipCrypto.h"

namespace vro {

enum : uint32_t {
  kZipLocalSig = 0x04034B50,
  kZipLocalSigEnc = 0x04034C50,
  kZipCentralSig = 0x02014B50,
  kZipCentralSigEnc = 0x02014C50,
  kZipEndSig = 0x06054B50,
  kZipEndSigEnc = 0x06054C50,
  kZipBigEndSig = 0x06055B50,  // the engine's 64-bit end record
  kZipBigEndSigEnc = 0x06055C50,
  kZip64EndSig = 0x06064B50,
  kZip64LocatorSig = 0x07064B50,
  kZipDescriptorSig = 0x08074B50,  // data descriptor; also opens the first disk of a spanned set
};

enum : size_t {
  kZipLocalSize = 30,
  kZipCentralSize = 46,
  kZipEndSize = 22,
  kZipBigEndSize = 26,
  kZip64EndSize = 56,
  kZip64LocatorSize = 20,
  kZipMaxComment = 65535,
};

// Sizes and offsets above this are refused: the engine keeps 48-bit values.
inline constexpr uint64_t kZipMaxValue = (uint64_t(1) << 48) - 1;

enum class TZipRecord : uint8_t { None, Local, Central, End };

struct TZipSigClass {
  TZipRecord Kind = TZipRecord::None;
  bool Enciphered = false;
};
// Answers the record kind of a signature when it is the expected kind, else None.
TZipSigClass ClassifyZipSignature(uint32_t sig, TZipRecord expected);

struct TZipLocalHeader {
  uint32_t Signature = kZipLocalSig;
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low word, date in the high word
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  void Parse(const uint8_t* p);  // kZipLocalSize bytes
  void Store(uint8_t* p) const;
};

struct TZipCentralHeader {
  uint32_t Signature = kZipCentralSig;
  uint16_t VersionMadeBy = 20;
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t LocalOffset = 0;
  void Parse(const uint8_t* p);  // kZipCentralSize bytes
  void Store(uint8_t* p) const;
};

// The standard end record (22 bytes) or the engine's 64-bit one (26 bytes, Big set).
struct TZipEndRecord {
  uint32_t Signature = kZipEndSig;
  bool Big = false;
  uint16_t ThisDisk = 0;
  uint16_t DirDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirSize = 0;
  uint64_t DirOffset = 0;  // 32 bits in the standard record
  uint16_t CommentLength = 0;
  size_t RecordSize() const { return Big ? kZipBigEndSize : kZipEndSize; }
  void Parse(const uint8_t* p, bool big);
  void Store(uint8_t* p) const;
};

struct TZip64Locator {
  uint32_t DirDisk = 0;
  uint64_t EndOffset = 0;
  uint32_t TotalDisks = 1;
  void Parse(const uint8_t* p);  // kZip64LocatorSize bytes
  void Store(uint8_t* p) const;
};

struct TZip64EndRecord {
  uint64_t RecordSize = kZip64EndSize - 12;
  uint16_t VersionMadeBy = 45;
  uint16_t VersionNeeded = 45;
  uint32_t ThisDisk = 0;
  uint32_t DirDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;
  void Parse(const uint8_t* p);  // kZip64EndSize bytes
  void Store(uint8_t* p) const;
};

// The key set the enciphered-header variant restarts from for every header. It is a
// setting (readers and writers take it from their options); this is its default.
using TZipHeaderKeys = std::array<uint32_t, 3>;
inline constexpr TZipHeaderKeys kDefaultZipHeaderKeys = {0x4F72766Eu, 0x56697265u, 0x2D68646Bu};

// The traditional zip stream cipher started from a header key set.
TZipCrypto HeaderCipher(const TZipHeaderKeys& keys);

// Values of the extra field that the engine uses.
struct TZipExtra {
  // Zip64 and the engine's 0x0064 block widen these; in: the header's 32-bit fields.
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
  uint64_t LocalOffset = 0;
  bool TooLarge = false;      // a value beyond 48 bits
  bool HasUnicodePath = false;
  uint32_t UnicodeNameCrc = 0;
  std::string UnicodePath;    // UTF-8 (0x7075)
  bool HasUnixMTime = false;
  int64_t UnixMTime = 0;      // 0x5455 (or NTFS 0x000A) modification time, UTC seconds
  bool Aes = false;           // 0x9901
  std::array<uint8_t, 11> AesBlock{};
  uint16_t AesMethod = 0;
  uint8_t AesStrength = 0;
  bool Strong = false;        // 0x0017
  std::vector<uint8_t> StrongBlock;
  uint16_t LastId = 0;        // the last block seen (id and declared size)
  uint16_t LastSize = 0;
};

// Parses an extra field of n bytes. Every block is read only inside its declared size and
// inside the field; a block that runs past the field ends the parse.
void ParseZipExtra(const uint8_t* p, size_t n, bool central, TZipExtra& x);

}  // namespace vro
