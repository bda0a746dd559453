/*
 * Reads and writes tar headers in the ustar, GNU and pax forms. TarReader::Next reads blocks until
 * it reaches a real header. It gathers GNU long-name records and pax records on the way, merges
 * them into a TarEntry, and sets dataLeft_ and padLeft_ for ReadData. Global pax values persist in
 * global_ across calls. TarBuildHeader writes a member's header, preceded by GNU long-name records
 * when a name does not fit its field. TarRenameHeaders and TarRenameInPlace rewrite a member's
 * stored header records after SplitRecords has separated the extension records from the header
 * block. Numeric fields use octal or GNU base-256.
 */
#include "engine/tar/vroTarHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

// Field offsets and widths of the 512-byte header.
constexpr size_t kName = 0, kNameW = 100;
constexpr size_t kMode = 100, kUid = 108, kGid = 116, kIdW = 8;
constexpr size_t kSize = 124, kSizeW = 12;
constexpr size_t kMTime = 136, kMTimeW = 12;
constexpr size_t kChksum = 148, kChksumW = 8;
constexpr size_t kType = 156;
constexpr size_t kLink = 157, kLinkW = 100;
constexpr size_t kMagic = 257;
constexpr size_t kUName = 265, kGName = 297, kOwnerW = 32;
constexpr size_t kPrefix = 345, kPrefixW = 155;
constexpr size_t kGnuIsExtended = 482;    // old GNU sparse header: more sparse blocks follow
constexpr size_t kGnuExtIsExtended = 504; // the same flag inside such an extension block

// Long names and pax records live in memory; anything larger is not a real header.
constexpr uint64_t kMaxRecordData = 8u << 20;

// Reading stops at the first NUL or at width bytes, so a name that fills all 100 bytes without a
// NUL is still read whole.
std::string Field(const uint8_t* b, size_t off, size_t width) {
  const auto* p = reinterpret_cast<const char*>(b + off);
  return std::string(p, strnlen(p, width));
}

std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// Requires at least one digit after an optional '-', so "-" alone fails. Any fraction digits are
// checked but dropped, so "1700000000.5" yields 1700000000. The overflow guard stops before u * 10
// + 9 could pass INT64_MAX.
bool ParseDecimal(const std::string& s, int64_t& v, bool allowSign, bool allowFraction) {
  size_t i = 0;
  bool neg = false;
  if (allowSign && i < s.size() && s[i] == '-') neg = true, ++i;
  if (i == s.size() || s[i] < '0' || s[i] > '9') return false;
  uint64_t u = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (u > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 9) / 10) return false;
    u = u * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  if (i < s.size()) {
    if (!allowFraction || s[i] != '.') return false;
    for (++i; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  v = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
  return true;
}

// Parses pax records ("<length> <key>=<value>\n") into `into`. An empty value unsets the
// key: global records drop it, per-entry ones keep the empty value to hide a global one.
void ParsePax(const std::string& data, std::map<std::string, std::string>& into, bool global) {
  size_t pos = 0;
  while (pos < data.size()) {
    if (data[pos] == '\0') break;  // some writers pad the record block with NULs
    size_t i = pos;
    uint64_t len = 0;
    // The len < data.size() bound stops accumulation before it can overflow. Any length that large
    // is rejected below anyway.
    while (i < data.size() && data[i] >= '0' && data[i] <= '9' && len < data.size())
      len = len * 10 + static_cast<uint64_t>(data[i++] - '0');
    // For "14 path=a.txt\n", the digits give 14, a space follows them, and the 14 bytes end at the
    // newline.
    if (i == pos || i >= data.size() || data[i] != ' ' || len == 0 || len > data.size() - pos)
      throw E_RAISE(E_BADHEADER, "pax record");
    const size_t end = pos + static_cast<size_t>(len);
    // The record must end in a newline and leave at least one byte between the space and that
    // newline.
    if (data[end - 1] != '\n' || i + 1 >= end) throw E_RAISE(E_BADHEADER, "pax record");
    const std::string rec = data.substr(i + 1, end - 1 - (i + 1));
    const size_t eq = rec.find('=');
    if (eq == std::string::npos || eq == 0) throw E_RAISE(E_BADHEADER, "pax record");
    const std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
    if (value.empty() && global)
      into.erase(key);
    else
      into[key] = value;
    pos = end;
  }
}

TarKind KindOf(char type, const std::string& name) {
  switch (type) {
    case '0': case '\0': case '7':
      // Pre-POSIX archives mark folders only by the trailing slash.
      return (!name.empty() && name.back() == '/') ? TarKind::Folder : TarKind::File;
    case '1': return TarKind::HardLink;
    case '2': return TarKind::SymLink;
    case '3': return TarKind::CharDevice;
    case '4': return TarKind::BlockDevice;
    case '5': case 'D': return TarKind::Folder;  // 'D': GNU dump folder; its data lists names only
    case '6': return TarKind::Fifo;
    case 'V': return TarKind::Volume;
    case 'S': return TarKind::Sparse;
    case 'M': return TarKind::Continuation;
    default: return TarKind::Other;
  }
}

// Leading zeros fill the field, so width 8 and 0644 give "0000644" followed by a NUL.
void PutOctal(uint8_t* field, size_t width, uint64_t v) {
  // width-1 digits and a NUL.
  field[width - 1] = 0;
  for (size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<uint8_t>('0' + (v & 7));
    v >>= 3;
  }
}

// Octal is used while the value fits in width-1 digits of 3 bits each. Width 12 gives 11 digits,
// or 33 bits, so sizes below 2^33 stay octal and larger ones switch to base-256.
void PutNumber(uint8_t* field, size_t width, int64_t v) {
  const int digits = static_cast<int>(width) - 1;
  if (v >= 0 && (digits * 3 >= 64 || static_cast<uint64_t>(v) < (uint64_t{1} << (digits * 3)))) {
    PutOctal(field, width, static_cast<uint64_t>(v));
    return;
  }
  // GNU base-256: big-endian two's complement, first byte 0x80 (positive) or 0xFF (negative).
  uint64_t u = static_cast<uint64_t>(v);
  for (size_t i = width; i-- > 0;) {
    field[i] = static_cast<uint8_t>(u & 0xFF);
    // For negative values, 0xFF bytes are shifted in from the top, which keeps the sign through
    // the loop.
    u = v < 0 ? (u >> 8) | (uint64_t{0xFF} << 56) : u >> 8;
  }
  // The first byte is overwritten with the marker that TarParseNumber checks, leaving width-1
  // bytes for the magnitude.
  field[0] = v < 0 ? 0xFF : 0x80;
}

void PutString(uint8_t* block, size_t off, size_t width, const std::string& s) {
  std::memcpy(block + off, s.data(), std::min(width, s.size()));
}

// The checksum is the byte sum taken while its own field holds spaces. It is then written as 7
// octal digits and a NUL.
void FinishHeader(uint8_t* b) {
  std::memset(b + kChksum, ' ', kChksumW);
  uint32_t sum = 0;
  for (size_t i = 0; i < kTarBlock; ++i) sum += b[i];
  PutOctal(b + kChksum, kChksumW, sum);
}

void StartHeader(uint8_t* b, const std::string& name, uint32_t mode, const TarWriteEntry& e,
                 uint64_t size, int64_t mtime, char type) {
  // Zeroing first makes every unused field NUL, so the checksum covers a fixed block.
  std::memset(b, 0, kTarBlock);
  PutString(b, kName, kNameW, name);
  PutNumber(b + kMode, kIdW, mode & 07777777);
  PutNumber(b + kUid, kIdW, e.Uid);
  PutNumber(b + kGid, kIdW, e.Gid);
  PutNumber(b + kSize, kSizeW, static_cast<int64_t>(size));
  PutNumber(b + kMTime, kMTimeW, mtime);
  b[kType] = static_cast<uint8_t>(type);
  // These headers do not carry the POSIX "ustar\0" magic, so TarReader::Next never joins a prefix
  // field for them.
  std::memcpy(b + kMagic, "ustar  ", 8);  // GNU magic and version, NUL included
  PutString(b, kUName, kOwnerW, e.UName);
  PutString(b, kGName, kOwnerW, e.GName);
}

// GNU long-name record: a pseudo member whose data is the full name and its NUL ('L' for
// the member's name, 'K' for a link's target).
void AppendLongName(std::vector<uint8_t>& out, const std::string& name, const TarWriteEntry& owner,
                    char type = 'L') {
  // The length counts the trailing NUL. A 150-byte name gives len 151; 1 zero byte plus 361 bytes
  // of padding fill one 512-byte data block.
  const uint64_t len = name.size() + 1;
  const size_t at = out.size();
  out.resize(at + kTarBlock);
  TarWriteEntry meta = owner;
  meta.Uid = meta.Gid = 0;
  StartHeader(out.data() + at, "././@LongLink", 0644, meta, len, 0, type);
  FinishHeader(out.data() + at);
  out.insert(out.end(), name.begin(), name.end());
  out.resize(out.size() + 1 + TarPadding(len), 0);
}

void CheckName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) throw E_RAISE(E_BADFILENAME, name);
}

// One pax record, its length counting its own digits.
std::string PaxRecord(const std::string& key, const std::string& value) {
  // Finds the smallest length equal to its own digit count plus the body. For "path" and "a.txt",
  // body is 12: 13 fails because 2 + 12 = 14, and 14 holds, giving "14 path=a.txt\n".
  const size_t body = key.size() + value.size() + 3;  // space, "=", newline
  size_t len = body + 1;
  while (std::to_string(len).size() + body != len) ++len;
  return std::to_string(len) + " " + key + "=" + value + "\n";
}

// The extension records and the header block of one member's stored header records.
struct TarRecords {
  struct Ext {
    size_t Offset;   // of its header block in the records
    size_t Length;   // header block, data and padding
    char Type;
    std::string Data;
  };
  std::vector<Ext> Exts;
  size_t Header = 0;  // offset of the member's own header block
};

// Each L, K, x or g record must have a valid checksum and a size within the remaining bytes. The
// first block of any other type is taken as the header. Running out of bytes before such a block
// throws.
TarRecords SplitRecords(const std::vector<uint8_t>& r) {
  TarRecords out;
  size_t pos = 0;
  for (;;) {
    if (pos + kTarBlock > r.size() || !TarChecksumOk(r.data() + pos)) throw E_RAISE(E_BADHEADER, "header records");
    const char type = static_cast<char>(r[pos + kType]);
    if (type != 'L' && type != 'K' && type != 'x' && type != 'g') {
      out.Header = pos;
      return out;
    }
    int64_t size = 0;
    if (!TarParseNumber(r.data() + pos + kSize, kSizeW, size) || size < 0 ||
        static_cast<uint64_t>(size) > r.size() - pos - kTarBlock)
      throw E_RAISE(E_BADHEADER, "header records");
    // A 14-byte record takes 512 + 14 + 498 = 1024 bytes.
    const size_t len = kTarBlock + static_cast<size_t>(size) + TarPadding(static_cast<uint64_t>(size));
    const auto* data = reinterpret_cast<const char*>(r.data() + pos + kTarBlock);
    out.Exts.push_back({pos, len, type, std::string(data, static_cast<size_t>(size))});
    pos += len;
  }
}

// Puts `name` into the header block's own name field (the ustar prefix cleared).
void SetHeaderName(uint8_t* b, const std::string& name) {
  // The whole field is cleared so that a shorter new name leaves no bytes of the old one.
  std::memset(b + kName, 0, kNameW);
  PutString(b, kName, kNameW, name);
  // The prefix is cleared only under the POSIX magic, the only case in which the reader joins it
  // to the name.
  if (std::memcmp(b + kMagic, "ustar\0", 6) == 0) std::memset(b + kPrefix, 0, kPrefixW);
  FinishHeader(b);
}

// A member's name as its type wants it: folders end with "/", nothing else does.
std::string NameForType(std::string name, char type) {
  // For type '5', "dir" becomes "dir/". For a file, "a.txt//" becomes "a.txt", while a lone "/" is
  // kept.
  const bool folder = type == '5' || type == 'D';
  while (!folder && name.size() > 1 && name.back() == '/') name.pop_back();
  // Callers run CheckName first, so name is not empty here.
  if (folder && name.back() != '/') name.push_back('/');
  return name;
}

}  // namespace

// Keys whose value names the member: a rename replaces them.
static bool NamesTheMember(const std::string& key) { return key == "path" || key == "GNU.sparse.name"; }

// Returns new records for the renamed member. Old L records are dropped, and the member's x
// records are filtered, with the new name added to the first one. K and g records are copied
// unchanged. A new x record is added when global records name members but no x record exists. A
// long-name record is added for names over 100 bytes. The header follows, then any trailing
// sparse-map blocks.
std::vector<uint8_t> TarRenameHeaders(const std::vector<uint8_t>& records, const std::string& newName) {
  CheckName(newName);
  const TarRecords parts = SplitRecords(records);
  std::vector<uint8_t> header(records.begin() + static_cast<std::ptrdiff_t>(parts.Header),
                              records.begin() + static_cast<std::ptrdiff_t>(parts.Header + kTarBlock));
  const std::string name = NameForType(newName, static_cast<char>(header[kType]));
  // A global record that names members would still name this one: the member's own pax
  // record then carries the new name, which takes precedence.
  std::map<std::string, std::string> renamedKeys;
  for (const auto& x : parts.Exts) {
    if (x.Type != 'g') continue;
    std::map<std::string, std::string> values;
    ParsePax(x.Data, values, true);
    for (const auto& [key, value] : values)
      if (NamesTheMember(key)) renamedKeys[key] = name;
  }
  // Copies the model header, sets its size to the new data, recomputes its checksum, then appends
  // the data padded to a block.
  auto paxRecord = [&](std::vector<uint8_t>& out, const uint8_t* model, const std::string& data) {
    const size_t at = out.size();
    out.insert(out.end(), model, model + kTarBlock);
    PutNumber(out.data() + at + kSize, kSizeW, static_cast<int64_t>(data.size()));
    FinishHeader(out.data() + at);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + TarPadding(data.size()), 0);
  };
  std::vector<uint8_t> out;
  bool ownPax = false;
  for (const auto& x : parts.Exts) {
    if (x.Type == 'L') continue;  // the old long name
    if (x.Type == 'x') {
      // The member's pax values: those that name it are replaced, the others stay.
      std::map<std::string, std::string> values;
      ParsePax(x.Data, values, false);
      for (auto it = values.begin(); it != values.end();) it = NamesTheMember(it->first) ? values.erase(it) : std::next(it);
      // The renamed keys go only into the first x record, since ownPax is set after it.
      if (!ownPax) values.insert(renamedKeys.begin(), renamedKeys.end());
      ownPax = true;
      std::string data;
      for (const auto& [key, value] : values) data += PaxRecord(key, value);
      // An x record left with no values is dropped entirely.
      if (!data.empty()) paxRecord(out, records.data() + x.Offset, data);
      continue;
    }
    out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(x.Offset),
               records.begin() + static_cast<std::ptrdiff_t>(x.Offset + x.Length));
  }
  // Global records name members, but no x record exists to override them. A new one is written
  // with a zeroed owner and zero time.
  if (!ownPax && !renamedKeys.empty()) {
    std::string data;
    for (const auto& [key, value] : renamedKeys) data += PaxRecord(key, value);
    uint8_t model[kTarBlock];
    StartHeader(model, "././@PaxHeader", 0644, TarWriteEntry{}, 0, 0, 'x');
    paxRecord(out, model, data);
  }
  // Names over 100 bytes get an L record. The header field then keeps only the first 100 bytes.
  if (name.size() > kNameW) {
    TarWriteEntry owner;
    owner.UName = Field(header.data(), kUName, kOwnerW);
    owner.GName = Field(header.data(), kGName, kOwnerW);
    AppendLongName(out, name, owner);
  }
  SetHeaderName(header.data(), name);  // cut to the field when a long-name record carries it
  out.insert(out.end(), header.begin(), header.end());
  // Blocks that belong to the header (an old GNU sparse map) follow it unchanged.
  out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(parts.Header + kTarBlock), records.end());
  return out;
}

// Changes only the name field, so the records keep their length. Names over 100 bytes are refused.
// So is any member whose name comes from an L record or from a pax path or GNU.sparse.name key in
// x or g records, because the reader would take that name over the field.
void TarRenameInPlace(std::vector<uint8_t>& records, const std::string& newName) {
  CheckName(newName);
  const TarRecords parts = SplitRecords(records);
  uint8_t* b = records.data() + parts.Header;
  const std::string name = NameForType(newName, static_cast<char>(b[kType]));
  if (name.size() > kNameW) throw E_RAISE(E_BADFILENAME, name + ": longer than the tar header's name field");
  for (const auto& x : parts.Exts) {
    std::map<std::string, std::string> values;
    if (x.Type == 'x' || x.Type == 'g') ParsePax(x.Data, values, x.Type == 'g');
    bool named = x.Type == 'L';
    for (const auto& [key, value] : values) named |= NamesTheMember(key);
    if (named) throw E_RAISE(E_BADFILENAME, name + ": the member's name is held in an extension record");
  }
  SetHeaderName(b, name);
}

const char* TarKindText(TarKind k) {
  switch (k) {
    case TarKind::File: return "file";
    case TarKind::Folder: return "folder";
    case TarKind::SymLink: return "symbolic link";
    case TarKind::HardLink: return "hard link";
    case TarKind::CharDevice: return "character device";
    case TarKind::BlockDevice: return "block device";
    case TarKind::Fifo: return "fifo";
    case TarKind::Volume: return "volume label";
    case TarKind::Sparse: return "sparse file";
    case TarKind::Continuation: return "multi-volume continuation";
    case TarKind::Other: return "unknown entry type";
  }
  return "unknown entry type";
}

// Three forms are read. A first byte of 0x80 starts a positive big-endian base-256 value, guarded
// against passing INT64_MAX. A first byte of 0xFF starts a negative one, whose bytes before the
// last 8 must all be 0xFF. Otherwise the field is octal, with leading spaces and only spaces or
// NULs after the digits. An all-NUL field gives 0.
bool TarParseNumber(const uint8_t* f, size_t width, int64_t& value) {
  if (f[0] & 0x80) {
    if (f[0] == 0x80) {
      uint64_t u = 0;
      for (size_t i = 1; i < width; ++i) {
        if (u > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) >> 8)) return false;
        u = (u << 8) | f[i];
      }
      value = static_cast<int64_t>(u);
      return true;
    }
    if (f[0] != 0xFF) return false;
    uint64_t u = ~uint64_t{0};
    for (size_t i = 0; i < width; ++i) {
      if (i + 8 < width && f[i] != 0xFF) return false;
      u = (u << 8) | f[i];
    }
    value = static_cast<int64_t>(u);
    // Starting from all ones sign-extends short fields; a result that is not negative is refused.
    return value < 0;
  }
  size_t i = 0;
  while (i < width && f[i] == ' ') ++i;
  uint64_t u = 0;
  for (; i < width && f[i] >= '0' && f[i] <= '7'; ++i) u = (u << 3) | static_cast<uint64_t>(f[i] - '0');
  for (; i < width; ++i)
    if (f[i] != ' ' && f[i] != 0) return false;
  value = static_cast<int64_t>(u);  // at most 12 digits: 36 bits
  return true;
}

std::string TarNameToUtf8(const std::string& raw) {
  // Names that are not valid UTF-8 are converted as Latin-1 text.
  return plat::IsValidUtf8(raw) ? raw : plat::AnsiToUtf8(raw, plat::cpAnsiLatin1);
}

// Both the unsigned and the signed byte sums are accepted, each computed with the checksum field
// counted as spaces.
bool TarChecksumOk(const uint8_t* b) {
  int64_t stored = 0;
  if (!TarParseNumber(b + kChksum, kChksumW, stored)) return false;
  uint32_t usum = 0;
  int32_t ssum = 0;
  for (size_t i = 0; i < kTarBlock; ++i) {
    const bool inField = i >= kChksum && i < kChksum + kChksumW;
    usum += inField ? ' ' : b[i];
    ssum += inField ? ' ' : static_cast<int8_t>(b[i]);
  }
  return stored == usum || stored == ssum;
}

bool TarZeroBlock(const uint8_t* b) {
  return std::all_of(b, b + kTarBlock, [](uint8_t c) { return c == 0; });
}

// Loops over short reads. A zero-byte read before n bytes throws, and pos_ counts every byte
// consumed.
void TarReader::ReadExact(uint8_t* p, size_t n) {
  while (n) {
    const size_t got = in_.Read(p, n);
    if (!got) throw E_RAISE(E_UNEXPECTEDEOF);
    p += got, n -= got, pos_ += got;
  }
}

// atBoundary marks a point where the archive may end: zero bytes there returns false. A partial
// block always throws.
bool TarReader::ReadBlock(uint8_t* block, bool atBoundary) {
  size_t have = 0;
  while (have < kTarBlock) {
    const size_t got = in_.Read(block + have, kTarBlock - have);
    if (!got) break;
    have += got;
  }
  pos_ += have;
  if (have == kTarBlock) return true;
  if (have == 0 && atBoundary) return false;
  throw E_RAISE(E_UNEXPECTEDEOF);
}

void TarReader::Discard(uint64_t n) {
  uint8_t buf[16384];
  while (n) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
    ReadExact(buf, step);
    n -= step;
  }
}

// Records over 8 MiB are refused before the buffer is allocated. The padding after the data is
// consumed so that the next block read is a header.
std::string TarReader::ReadRecordData(uint64_t size) {
  if (size > kMaxRecordData) throw E_RAISE(E_BADHEADER, "extension record too large");
  std::string s(static_cast<size_t>(size), '\0');
  ReadExact(reinterpret_cast<uint8_t*>(s.data()), s.size());
  Discard(TarPadding(size));
  return s;
}

// With a null out, the data is only consumed. The padding is skipped after the data, so the stream
// is left at the next header.
void TarReader::ReadData(ByteSink* out) {
  uint8_t buf[65536];
  while (dataLeft_) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(dataLeft_, sizeof buf));
    ReadExact(buf, step);
    dataLeft_ -= step;
    if (out) out->Write(buf, step);
  }
  Discard(padLeft_);
  padLeft_ = 0;
}

bool TarReader::Next(TarEntry& e) {
  // Moves past any data of the previous member that was not read.
  SkipData();
  e = TarEntry{};
  // Taken before the extension records, so the offset covers the member's whole run of header
  // records.
  e.HeaderOffset = pos_;
  std::map<std::string, std::string> local;
  std::string longName, longLink;
  bool pending = false;  // extension records read that still wait for their header
  uint8_t b[kTarBlock];
  for (;;) {
    // Once an extension record has been read, end of input is an error, not the end of the
    // archive.
    if (!ReadBlock(b, !pending)) return false;
    if (TarZeroBlock(b)) {
      if (pending) throw E_RAISE(E_BADHEADER, "extension record without header");
      return false;
    }
    // pos_ - kTarBlock is the offset of the block just read.
    if (!TarChecksumOk(b)) throw E_RAISE(E_BADHEADER, "checksum at offset " + std::to_string(pos_ - kTarBlock));
    int64_t size = 0;
    if (!TarParseNumber(b + kSize, kSizeW, size) || size < 0)
      throw E_RAISE(E_BADHEADER, "size at offset " + std::to_string(pos_ - kTarBlock));
    const char type = static_cast<char>(b[kType]);
    if (type == 'L' || type == 'K') {
      (type == 'L' ? longName : longLink) = UpToNul(ReadRecordData(static_cast<uint64_t>(size)));
      pending = true;
      continue;
    }
    if (type == 'x' || type == 'g') {
      const std::string data = ReadRecordData(static_cast<uint64_t>(size));
      // Global records go into global_ and apply to later members too; local ones apply only to
      // this entry.
      ParsePax(data, type == 'g' ? global_ : local, type == 'g');
      pending = true;
      continue;
    }

    e.TypeFlag = type;
    e.Checksum = 0;
    int64_t v = 0;
    // Fields that fail to parse leave Checksum at 0 and Mode and MTime at TarEntry's defaults; the
    // header is not rejected for them.
    if (TarParseNumber(b + kChksum, kChksumW, v)) e.Checksum = static_cast<uint32_t>(v);
    if (TarParseNumber(b + kMode, kIdW, v)) e.Mode = static_cast<uint32_t>(v);
    if (TarParseNumber(b + kMTime, kMTimeW, v)) e.MTime = v;
    e.Size = static_cast<uint64_t>(size);

    std::string name = Field(b, kName, kNameW);
    // Later sources override earlier ones: the name field, then the ustar prefix, then an L
    // record, then pax path, then GNU.sparse.name for pax sparse entries.
    if (std::memcmp(b + kMagic, "ustar\0", 6) == 0) {  // POSIX ustar: the prefix field extends the name
      const std::string prefix = Field(b, kPrefix, kPrefixW);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (!longName.empty()) name = longName;
    e.LinkName = longLink.empty() ? Field(b, kLink, kLinkW) : longLink;

    // Local values override global ones, and an empty local value removes the global key for this
    // entry.
    std::map<std::string, std::string> pax = global_;
    for (const auto& [key, value] : local) {
      if (value.empty())
        pax.erase(key);
      else
        pax[key] = value;
    }
    bool paxSparse = false;
    for (const auto& [key, value] : pax) {
      if (key == "path") name = value;
      else if (key == "linkpath") e.LinkName = value;
      else if (key == "size") {
        // A bad pax size throws, because the data length depends on it; a bad mtime is ignored.
        if (!ParseDecimal(value, v, false, false)) throw E_RAISE(E_BADHEADER, "pax size");
        e.Size = static_cast<uint64_t>(v);
      } else if (key == "mtime") {
        if (ParseDecimal(value, v, true, true)) e.MTime = v;
      } else if (key.rfind("GNU.sparse.", 0) == 0) {
        paxSparse = true;
      }
    }
    if (paxSparse) {
      const auto it = pax.find("GNU.sparse.name");
      if (it != pax.end()) name = it->second;
    }
    e.Name = name;
    e.Kind = paxSparse ? TarKind::Sparse : KindOf(type, name);

    // Old GNU sparse headers may be followed by further blocks of the sparse map.
    if (type == 'S' && b[kGnuIsExtended]) {
      uint8_t ext[kTarBlock];
      do ReadBlock(ext, false);
      while (ext[kGnuExtIsExtended]);
    }
    e.DataOffset = pos_;
    dataLeft_ = e.Size;
    padLeft_ = TarPadding(e.Size);
    return true;
  }
}

// With Mode 0, the mode follows the kind: 0120777 for a link, 0040755 for a folder, 0100644 for a
// file. Folders and links store size 0. A K record comes before an L record, and the header, with
// its name cut to 100 bytes, comes last.
std::vector<uint8_t> TarBuildHeader(const TarWriteEntry& e) {
  CheckName(e.Name);
  const bool link = !e.LinkTarget.empty();
  if (e.LinkTarget.find('\0') != std::string::npos) throw E_RAISE(E_BADFILENAME, e.Name);
  const uint32_t mode = e.Mode ? e.Mode : (link ? 0120777 : e.Folder ? 0040755 : 0100644);
  const uint64_t size = e.Folder || link ? 0 : e.Size;
  // Refused because PutNumber takes a signed value.
  if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    throw E_RAISE(E_BADLENGTHS, e.Name);
  std::vector<uint8_t> out;
  if (link && e.LinkTarget.size() > kLinkW) AppendLongName(out, e.LinkTarget, e, 'K');
  if (e.Name.size() > kNameW) AppendLongName(out, e.Name, e);
  const size_t at = out.size();
  out.resize(at + kTarBlock);
  StartHeader(out.data() + at, e.Name, mode, e, size, e.MTime, link ? '2' : e.Folder ? '5' : '0');
  if (link) PutString(out.data() + at, kLink, kLinkW, e.LinkTarget);
  FinishHeader(out.data() + at);
  return out;
}

// Needs more than one block. The first block must hold a valid header or be all zero, as in an
// empty archive.
bool IsTarStreamStart(const std::vector<uint8_t>& head) {
  if (head.size() <= kTarBlock) return false;
  return TarChecksumOk(head.data()) ||
         std::all_of(head.begin(), head.begin() + kTarBlock, [](uint8_t b) { return b == 0; });
}

// Adds the two zero end blocks, then pads to a 10240-byte record. With written = 1536, end is
// 2560, the padding is 7680, and the result is 8704.
size_t TarTrailerSize(uint64_t written) {
  constexpr uint64_t kRecord = 10240;
  const uint64_t end = written + 2 * kTarBlock;
  return static_cast<size_t>(end + (kRecord - end % kRecord) % kRecord - written);
}

}  // namespace vro
