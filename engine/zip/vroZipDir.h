// The zip directory locator and the two ways members are enumerated: through the central
// directory, or, when none is found, by walking local headers from the start of the data.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vroTypes.h"
#include "engine/core/vroEntry.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroZipRecords.h"

namespace vro {

// Header-state flags of the locator.
enum : uint8_t {
  hfLocal = 0x01,        // a local header was found (first member, or by the start scan)
  hfCentral = 0x02,      // the central directory was found
  hfEnd = 0x04,          // an end record was found
  hfZip64Locator = 0x08,
  hfZip64End = 0x10,
};

struct TZipReadOptions {
  TZipHeaderKeys HeaderKeys = kDefaultZipHeaderKeys;
  bool TranslateOemChar = true;  // names without a UTF-8 marker are OEM, else ANSI (1252)
  unsigned OemCodePage = 437;    // the OEM code page of such names
  bool Jar = false;              // jar: a folder is a name ending in a separator, attributes aside
  bool Spanned = false;          // atZipDS/atZipMV: disk fields count; data lies on other volumes
  bool DiskSpannedLabels = false;  // atZipDS: stored disk numbers count from 0, volumes from 1
  // A split set read as one (TZipVolumeSet): where each disk starts in the whole. Stored
  // offsets count from their disk's start; a disk beyond the list is an error.
  std::vector<uint64_t> DiskBases;
  const bool* Cancel = nullptr;  // the component's cancel flag
  // Non-fatal report (message number, member or empty for the archive).
  std::function<void(int32_t code, const std::string& name)> OnError;
  // Local-scan mode only: return true to enumerate nothing.
  std::function<bool(uint8_t headFlags)> OnCorruptZipHeader;
};

// What the locator learns about the archive as a whole.
struct TZipLocation {
  int64_t DirStart = -1;      // position of the first central header (local scan: first local header)
  uint64_t DirSize = 0;
  uint64_t EntryCount = 0;    // total entries the end records state
  bool EntryCountExact = false;  // true when a zip64 record gave the count
  int64_t EndPos = -1;        // position of the end record
  int64_t OffsetAdjust = 0;   // added to every stored local-header offset
  int64_t ArchiveStart = -1;  // position of the first local header
  uint8_t HeadFlags = 0;
  bool EndRecordSeen = false;  // an end record was met, whether or not its directory was usable
  TZipEndRecord End;
  std::array<uint8_t, kZipEndSize> EndRecordCopy{};
  TZip64Locator Zip64Locator;
  TZip64EndRecord Zip64End;
  int64_t Zip64EndPos = -1;   // position of the zip64 end record (hfZip64End)
  std::string Comment;        // the archive comment, bytes as stored
};

// Finds the end record, the central directory and the offset adjustment. Returns the
// directory start, the first local header's position when there is no directory (flags then
// exactly hfLocal), or -1 when the data holds neither.
int64_t LocateZipDirectory(RandomAccess& in, const TZipReadOptions& opt, TZipLocation& loc);

struct TZipMember {
  std::string Name;          // UTF-8, "\" separators
  std::string RawName;       // as stored
  std::string Comment;       // as stored
  std::vector<uint8_t> CentralExtra;  // the central extra field as stored (writers rebuild it)
  TZipCentralHeader Central; // the central header (built from the local one in local-scan mode)
  uint64_t PackedSize = 0;   // including the 12-byte encryption header of an encrypted member
  uint64_t UnpackedSize = 0;
  uint32_t Crc32 = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  bool HasUnixMTime = false;
  int64_t UnixMTime = 0;
  uint32_t Disk = 0;
  int64_t LocalOffset = 0;   // position of the local header (adjustment applied)
  int64_t DataOffset = -1;   // position of the member data; -1 while its local header is unread
  uint32_t ExternalAttr = 0;
  uint16_t InternalAttr = 0;
  bool Folder = false;
  bool Encrypted = false;        // flag bit 0 (traditional encryption unless Aes/Strong)
  bool StrongEncryption = false; // flag bit 6 or a 0x0017 block: not decryptable
  bool Aes = false;
  uint16_t AesMethod = 0;
  uint8_t AesStrength = 0;
  std::array<uint8_t, 11> AesBlock{};
  std::vector<uint8_t> StrongBlock;
};

struct TZipDirectory {
  TZipLocation Location;
  bool LocalScan = false;      // members came from local headers
  std::vector<TZipMember> Members;
  uint64_t TotalPacked = 0;
  uint64_t TotalUnpacked = 0;
  uint32_t MaxDosDateTime = 0;
};

// Reads the member list. Damage is reported through opt.OnError and the intact members are
// kept. Returns false when the data is not a zip archive (nothing found) or on cancellation
// before anything was read.
bool ReadZipDirectory(RandomAccess& in, const TZipReadOptions& opt, TZipDirectory& dir);

// The UTF-8 name of a member: Unicode path block, UTF-8 flag, a Unix host's valid UTF-8,
// else the OEM code page (TranslateOemChar) or ANSI 1252. Separators are turned into "\".
std::string DecodeZipName(const std::string& raw, uint16_t flags, uint16_t versionMadeBy,
                          const TZipExtra& extra, bool translateOem, unsigned oemCodePage = 437);

// Reads and checks the local header of a member and sets its DataOffset. False (and
// reports 25115 or 25249) when no matching local header is there.
bool LocateZipMemberData(RandomAccess& in, const TZipReadOptions& opt, TZipMember& m);

// The entry record of a member.
void FillZipEntry(const TZipMember& m, TArcType type, TEntry& e);
// A member's last-write date: the exact time of its extended-timestamp (0x5455) or NTFS
// (0x000A) field when it has one, as every other unzipper takes it; else its DOS date.
TDateTime ZipMemberDate(const TZipMember& m);

}  // namespace vro
