// ARJ headers: the main header and the member headers that follow it. One header is the
// 0x60 0xEA id, a 2-byte size, the basic header of that size, its CRC-32 and a chain of
// extended headers; member data follows. The lister and the reader share this parse.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"
#include "engine/core/vroTypes.h"

namespace vro {

inline constexpr size_t kArjMaxBasicHeader = 2600;
inline constexpr size_t kArjMinBasicHeader = 30;  // the fixed fields up to the file mode
inline constexpr uint8_t kArjHostUnix = 2;
inline constexpr uint8_t kArjMaxMinVersion = 3;  // newer minimum versions are not read

enum : uint8_t {
  kArjGarbled = 0x01,
  kArjVolume = 0x04,    // continues in the next volume
  kArjExtFile = 0x08,   // continued from the previous volume
};
enum : uint8_t { kArjBinary = 0, kArjText = 1, kArjMain = 2, kArjFolder = 3, kArjLabel = 4 };

struct TArjHeader {
  uint8_t Version = 0, MinVersion = 0, HostOS = 0, Flags = 0, Method = 0, FileType = 0;
  // Member headers: added to every password byte of a garbled member. Main header: the
  // encryption version (2 and above: not the simple garble).
  uint8_t PasswordModifier = 0;
  uint32_t DosDateTime = 0;  // time in the low word; Unix seconds from a Unix host
  uint32_t PackedSize = 0, OrigSize = 0, Crc32 = 0;
  uint16_t FileMode = 0;     // DOS attributes (or the Unix mode when HostOS is 2)
  std::string Name;          // raw bytes as stored
  std::string Comment;
  uint64_t DataOffset = 0;   // first byte after the header chain
  uint64_t NextOffset = 0;   // DataOffset + PackedSize (main header: DataOffset)
};

enum class ArjHeaderRead {
  Ok,
  End,  // the end marker (size 0), no header id, or no room for one: the archive ends
  Bad,  // a size out of bounds, a wrong header CRC, a header running past the file
};

ArjHeaderRead ReadArjHeader(RandomAccess& in, uint64_t pos, TArjHeader& h);

// Offset of the main header in a self-extractor's first `n` bytes (its program comes first),
// or -1: the first id whose header reads as a main header with its CRC right.
int64_t FindArjStart(RandomAccess& in, uint64_t limit);

// The member's name in UTF-8 with "\" separators: tools on Unix store the locale's bytes
// (UTF-8 in practice) whatever host they claim, and an OEM name with high bytes is almost
// never valid UTF-8; other names are OEM (TranslateOemChar) or ANSI.
std::string ArjNameToUtf8(const std::string& raw, bool translateOem);

// The member's modification time: ARJ on Unix stores Unix seconds, every other host a DOS
// date-time.
TDateTime ArjMemberDate(const TArjHeader& h);

}  // namespace vro
