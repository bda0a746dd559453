// LHA member headers: reading levels 0-3 and writing level 0.
// Dates are kept as stored (DOS date-time or Unix seconds); names as raw bytes with "\"
// separators, folders ending in "\". Converting either is the caller's business.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroTypes.h"

namespace vro {

// Message used when a member's size does not fit the header ("FileSize not support for this
// format").
inline constexpr int32_t E_LHA_SIZE = 25299;

struct TLhaHeader {
  uint8_t Level = 0;
  std::string MethodId;  // the five characters, e.g. "-lh5-"
  LzhMethod Method = LzhMethod::Unknown;
  uint64_t PackedSize = 0;  // bytes of compressed data that follow the header
  uint64_t OrigSize = 0;
  uint32_t Time = 0;       // DOS date-time (levels 0/1) or Unix seconds UTC (levels 2/3)
  bool TimeIsUnix = false;
  std::optional<uint32_t> UnixTime;  // level 0/1 Unix-time extension, when present
  std::optional<uint64_t> WinMTime;  // Windows FILETIME of the last write, when present
  std::optional<uint16_t> UnixMode;  // Unix permission bits, when present
  uint8_t Attr = 0;        // DOS attributes
  uint8_t OsId = 0;        // 0 for level 0
  uint32_t CodePage = 0;   // code page of the names (extension 0x46), 0 when not stated
  bool HasCrc = true;      // every level stores the data CRC-16
  uint16_t Crc = 0;
  std::string Name;        // raw bytes, "\" separators
  bool IsDir = false;
  // A Unix symbolic link: LHa for UNIX stores one as a folder member named "name|target"
  // whose Unix mode says link. Name is then the link's own name and the member no folder.
  bool IsLink = false;
  std::string LinkTarget;  // raw bytes after the "|", "\" separators
  uint32_t HeaderSize = 0;  // every header byte, extended headers included
};

// Reads the next header from `in` (positioned at a header). Returns false at the end of the
// archive (a 0 size byte or no more data). Throws E_RAISE(E_BADHEADER) for a malformed
// header and E_RAISE(E_HEADERCRC) for a checksum or header-CRC mismatch. On success `in` is
// positioned at the member's data.
bool ReadLhaHeader(ByteSource& in, TLhaHeader& h);

// A member name as UTF-8. Names are raw bytes in whatever the writing tool used, so the
// header decides where it can: a stated code page (extension 0x46, as LHA for Windows
// writes with Shift_JIS names), then bytes that are valid UTF-8 (Unix tools store the
// locale's bytes), then jlha's ISO-8859-1 (level 1 and up with OS id 0 or 'J'); otherwise
// the OEM page when `translateOem`, else the ANSI page.
std::string LhaNameToUtf8(const TLhaHeader& h, bool translateOem);
// The reverse for a new name in the header `h`; *lossless tells whether every character
// was representable.
std::string LhaNameFromUtf8(const TLhaHeader& h, const std::string& name, bool translateOem,
                            bool* lossless);

// Offset of the first plausible LHA header in a buffer (self-extractors carry a program
// before it), or -1.
int64_t FindLhaStart(const uint8_t* p, size_t n);

// The longest name a level-0 header holds (its size byte counts 22 more bytes).
inline constexpr size_t kLhaMaxName0 = 255 - 22;

// Writes a level-0 header. Refuses names longer than the header can hold (E_BADFILENAME)
// and sizes of 4 GiB or more (E_LHA_SIZE).
// A level-0 header; with UnixTime set it carries LHa for UNIX's extension (the exact time
// and UnixMode), which takes kLhaUnixExt0 bytes from the name's room.
std::vector<uint8_t> MakeLhaHeader0(const TLhaHeader& h);
inline constexpr size_t kLhaUnixExt0 = 12;

// A member's last-write time: the Unix time where the header has one, else its DOS date.
TDateTime LhaMemberDate(const TLhaHeader& h);
// A level-2 header for what level 0 cannot hold (long or non-OEM names, dates outside the
// DOS range): Time is Unix seconds, the name (UTF-8, so stated) goes into the file-name and
// folder extensions (so its length is free), a header CRC, and the Unix mode when UnixMode is set.
std::vector<uint8_t> MakeLhaHeader2(const TLhaHeader& h);

// The header `raw` (every header byte as ReadLhaHeader consumed them, extended headers
// included) with the stored name `name` ("\" separators, folders ending in "\"), in the same
// level: level 0/1 keep the whole name in the base header (a level-1 folder-name extension
// is dropped and the packed size adjusted), level 2/3 get new name and folder extensions;
// checksum and header CRC are recomputed, every other byte is kept. Refuses a name the
// header cannot hold with E_BADFILENAME and a malformed header with E_BADHEADER.
std::vector<uint8_t> RenameLhaHeader(const std::vector<uint8_t>& raw, const std::string& name);

}  // namespace vro
