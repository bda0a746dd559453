// Tar headers: reading ustar, GNU, pax and v7 archives entry by entry, and building the
// headers TTar writes. Every field is read within its own width (a 100-byte name has no
// NUL), numbers may be octal or GNU base-256, and the checksum is verified the way both
// signed and unsigned writers computed it. Records that only carry data for the next
// header (GNU long names L/K, pax x/g) are folded into the entry they describe; entries
// that are not plain files or folders come back with their kind so the caller can skip
// them with a report instead of writing something wrong.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"

namespace vro {

inline constexpr size_t kTarBlock = 512;

enum class TarKind {
  File,
  Folder,
  SymLink,
  HardLink,
  CharDevice,
  BlockDevice,
  Fifo,
  Volume,       // GNU volume label 'V'
  Sparse,       // GNU sparse 'S' or a pax sparse map
  Continuation, // GNU multi-volume continuation 'M'
  Other,        // a type flag we do not know
};

// One entry as the reader hands it out. Names keep the "/" separators of the archive.
struct TarEntry {
  std::string Name;
  std::string LinkName;      // target of a symbolic or hard link
  uint64_t Size = 0;         // bytes of data following the header
  int64_t MTime = 0;         // seconds since 1970 UTC
  uint32_t Mode = 0;
  uint32_t Checksum = 0;     // as stored in the header
  char TypeFlag = '0';
  TarKind Kind = TarKind::File;
  uint64_t HeaderOffset = 0; // first block of the entry (its long-name or pax records included)
  uint64_t DataOffset = 0;   // first data byte
  bool IsMember() const { return Kind == TarKind::File || Kind == TarKind::Folder; }
};

// Short words for the report of an entry that is not extracted ("symbolic link", ...).
const char* TarKindText(TarKind k);

// Field helpers, exposed for the lister's type test and for the tests.
// Reads an octal field (leading spaces, digits up to a space or NUL) or a base-256 one;
// returns false when the field holds anything else or the value does not fit.
bool TarParseNumber(const uint8_t* field, size_t width, int64_t& value);
// True when the stored checksum matches the unsigned or the signed sum of the block.
bool TarChecksumOk(const uint8_t* block);
// Whether decoded data starting with `head` is a tar stream: more than one block, the first a
// header with a good checksum or a zero block (an empty tar is its end blocks alone).
bool IsTarStreamStart(const std::vector<uint8_t>& head);
// A stored name as UTF-8, the one rule for listing, extraction and changes: UTF-8 as it is
// (pax names always are); any other name is taken as Latin-1 (Windows-1252), what Unix
// systems wrote before their locales were UTF-8. Separators stay as stored.
std::string TarNameToUtf8(const std::string& raw);
// True for a block of 512 zero bytes.
bool TarZeroBlock(const uint8_t* block);

// Reads entries in order from a tar stream. Next() consumes the header records of one
// entry; the caller then reads or skips its data before asking for the next one.
class TarReader {
 public:
  explicit TarReader(ByteSource& in) : in_(in) {}
  // Fills `e` with the next entry; false at the end of the archive (the zero blocks or the
  // end of the input at a header boundary). Throws E_RAISE on a bad checksum (25114),
  // malformed extension records (25114) or input that ends inside a record (25176).
  bool Next(TarEntry& e);
  // Passes the current entry's data to `out` (nullptr discards it) and moves to the padding's end.
  void ReadData(ByteSink* out);
  void SkipData() { ReadData(nullptr); }
  uint64_t Position() const { return pos_; }

 private:
  bool ReadBlock(uint8_t* block, bool atBoundary);
  void ReadExact(uint8_t* p, size_t n);
  std::string ReadRecordData(uint64_t size);
  void Discard(uint64_t n);

  ByteSource& in_;
  uint64_t pos_ = 0;
  uint64_t dataLeft_ = 0;  // data of the current entry not read yet
  uint64_t padLeft_ = 0;
  std::map<std::string, std::string> global_;  // pax 'g' values, in force until changed
};

// What TTar writes for one member.
struct TarWriteEntry {
  std::string Name;  // "/" separators; folders end with "/"
  bool Folder = false;
  uint64_t Size = 0;
  int64_t MTime = 0;
  uint32_t Mode = 0;  // 0: "0100644" for files, "0040755" for folders
  std::string LinkTarget;  // a symbolic link's target (type '2', no data); "" for none
  uint32_t Uid = 2, Gid = 2;
  std::string UName = "root", GName = "root";
};

// The header blocks for one member: a GNU long-name record ("././@LongLink", type 'L')
// first when the name does not fit in 100 bytes (type 'K' for a link target that does
// not), then the GNU-magic header. Sizes and
// times that need more than 11 octal digits go in base-256, which GNU tar and bsdtar read.
// Refuses (E_RAISE 25245) an empty name or one holding a NUL.
std::vector<uint8_t> TarBuildHeader(const TarWriteEntry& e);
// The stored header records of one member (its extension records and header block, as
// read from the archive) with the member renamed to `name` ("/" separators): an old GNU
// long name and a pax path are dropped, a name over 100 bytes gets a GNU long-name record,
// everything else (type, mode, owner, times, link target, other pax values) is kept and
// every changed checksum recomputed. Throws 25245 for an empty name or one holding a NUL,
// 25114 for records that do not parse.
std::vector<uint8_t> TarRenameHeaders(const std::vector<uint8_t>& records, const std::string& name);
// The same where the archive's length may not change: the name goes into the header
// block's own 100-byte field. Refused with 25245 when the name needs more room or the
// member's name is carried by a long-name or pax record.
void TarRenameInPlace(std::vector<uint8_t>& records, const std::string& name);
// Zero bytes that end the member's data (up to the next multiple of 512).
inline size_t TarPadding(uint64_t size) { return static_cast<size_t>((kTarBlock - size % kTarBlock) % kTarBlock); }
// Zero bytes that end an archive of `written` bytes: two zero blocks, then up to a
// multiple of 10240 bytes.
size_t TarTrailerSize(uint64_t written);

}  // namespace vro
