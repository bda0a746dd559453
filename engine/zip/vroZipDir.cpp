#include "engine/zip/vroZipDir.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

// The end record may sit behind a comment of up to 65535 bytes.
constexpr size_t kTailWindow = kZipEndSize + kZipMaxComment;
// How far the first member's local header is searched for, and how much of the file
// start is scanned for a local header when no directory is found.
constexpr size_t kResyncWindow = 65536;
constexpr size_t kScanWindows = 4;

// Reads through a cache so walking the directory costs one read per block, not per header.
class CachedReader {
 public:
  explicit CachedReader(RandomAccess& in) : in_(in), size_(in.Size()) {}
  uint64_t Size() const { return size_; }
  bool Read(uint64_t off, void* dst, size_t n) {
    if (n > size_ || off > size_ - n) return false;
    if (n > buf_.size() / 2) return in_.ReadExact(off, dst, n);
    if (off < pos_ || off + n > pos_ + len_) {
      pos_ = off;
      len_ = in_.ReadAt(off, buf_.data(), buf_.size());
      if (len_ < n) return false;
    }
    std::memcpy(dst, buf_.data() + (off - pos_), n);
    return true;
  }
  bool Read32(uint64_t off, uint32_t& v) {
    uint8_t b[4];
    if (!Read(off, b, 4)) return false;
    v = Get32(b);
    return true;
  }

 private:
  RandomAccess& in_;
  uint64_t size_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(65536);
  uint64_t pos_ = 0;
  size_t len_ = 0;
};

void Report(const TZipReadOptions& opt, int32_t code, const std::string& name = {}) {
  if (opt.OnError) opt.OnError(code, name);
}

bool Cancelled(const TZipReadOptions& opt) { return opt.Cancel && *opt.Cancel; }

bool HasLocalHeader(CachedReader& r, int64_t pos) {
  uint32_t sig;
  return pos >= 0 && r.Read32(static_cast<uint64_t>(pos), sig) &&
         ClassifyZipSignature(sig, TZipRecord::Local).Kind == TZipRecord::Local;
}

// A stored offset on `disk` as a position in the whole of a split set read as one; false
// when the disk is not part of the set.
bool Rebase(const TZipReadOptions& opt, uint32_t disk, uint64_t& offset) {
  if (opt.DiskBases.empty()) return true;
  if (disk >= opt.DiskBases.size()) return false;
  offset += opt.DiskBases[disk];
  return true;
}

bool IsFolderName(const std::string& raw) {
  return !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
}

// Fills a member from its central header, name, extra field and comment. False when a
// value is beyond what the engine holds.
bool BuildMember(const TZipCentralHeader& h, std::string raw, const uint8_t* extra,
                 const TZipReadOptions& opt, TZipMember& m) {
  TZipExtra x;
  x.PackedSize = h.PackedSize;
  x.UnpackedSize = h.UnpackedSize;
  x.LocalOffset = h.LocalOffset;
  ParseZipExtra(extra, h.ExtraLength, true, x);
  m.Central = h;
  m.Name = DecodeZipName(raw, h.Flags, h.VersionMadeBy, x, opt.TranslateOemChar, opt.OemCodePage);
  m.RawName = std::move(raw);
  m.PackedSize = x.PackedSize;
  m.UnpackedSize = x.UnpackedSize;
  m.LocalOffset = static_cast<int64_t>(x.LocalOffset);
  m.Crc32 = h.Crc32;
  m.Flags = h.Flags;
  m.Method = h.Method;
  m.DosDateTime = h.DosDateTime;
  m.HasUnixMTime = x.HasUnixMTime;
  m.UnixMTime = x.UnixMTime;
  m.ExternalAttr = h.ExternalAttr;
  m.InternalAttr = h.InternalAttr;
  m.Folder = IsFolderName(m.RawName) || (!opt.Jar && (h.ExternalAttr & 0x10));
  m.Encrypted = h.Flags & 1;
  m.Aes = x.Aes;
  m.AesMethod = x.AesMethod;
  m.AesStrength = x.AesStrength;
  m.AesBlock = x.AesBlock;
  m.StrongEncryption = (h.Flags & 0x40) || x.Strong;
  m.StrongBlock = std::move(x.StrongBlock);
  if (opt.Spanned) m.Disk = h.DiskStart + (opt.DiskSpannedLabels ? 1 : 0);
  uint64_t local = x.LocalOffset;
  if (!Rebase(opt, h.DiskStart, local)) return false;
  m.LocalOffset = static_cast<int64_t>(local);
  return !x.TooLarge && m.PackedSize <= kZipMaxValue && m.UnpackedSize <= kZipMaxValue;
}

enum class ParseResult { Ok, NotCentral, Truncated, TooLarge };

// Reads the central header at pos; the record must end at or before `end`.
ParseResult ReadCentral(CachedReader& r, uint64_t pos, uint64_t end, const TZipReadOptions& opt,
                        TZipMember& m, uint64_t& recLen) {
  uint8_t b[kZipCentralSize];
  if (pos + kZipCentralSize > end || !r.Read(pos, b, sizeof b)) return ParseResult::Truncated;
  const TZipSigClass cls = ClassifyZipSignature(Get32(b), TZipRecord::Central);
  if (cls.Kind != TZipRecord::Central) return ParseResult::NotCentral;
  TZipCrypto cipher = HeaderCipher(opt.HeaderKeys);
  if (cls.Enciphered) cipher.Decrypt(b + 4, kZipCentralSize - 4);
  TZipCentralHeader h;
  h.Parse(b);
  recLen = kZipCentralSize + h.NameLength + h.ExtraLength + h.CommentLength;
  if (pos + recLen > end) return ParseResult::Truncated;
  std::vector<uint8_t> var(recLen - kZipCentralSize);
  if (!var.empty() && !r.Read(pos + kZipCentralSize, var.data(), var.size()))
    return ParseResult::Truncated;
  if (cls.Enciphered) cipher.Decrypt(var.data(), h.NameLength);
  std::string raw(reinterpret_cast<const char*>(var.data()), h.NameLength);
  m.Comment.assign(reinterpret_cast<const char*>(var.data()) + h.NameLength + h.ExtraLength,
                   h.CommentLength);
  m.CentralExtra.assign(var.data() + h.NameLength, var.data() + h.NameLength + h.ExtraLength);
  if (!BuildMember(h, std::move(raw), var.data() + h.NameLength, opt, m)) {
    return ParseResult::TooLarge;
  }
  return ParseResult::Ok;
}

struct Candidate {
  int64_t EndPos = 0;
  TZipEndRecord End;
  std::array<uint8_t, kZipEndSize> Copy{};
};

// Zip64 records belonging to the end record at endPos. Sets dirEnd, the directory size,
// the stored offset and the entry count from them when present.
void ReadZip64(CachedReader& r, TZipLocation& loc, int64_t endPos, int64_t& dirEnd,
               uint64_t& size, uint64_t& stored, uint64_t& count) {
  uint8_t b[kZip64EndSize];
  if (endPos < static_cast<int64_t>(kZip64LocatorSize) ||
      !r.Read(endPos - kZip64LocatorSize, b, kZip64LocatorSize) || Get32(b) != kZip64LocatorSig)
    return;
  loc.HeadFlags |= hfZip64Locator;
  loc.Zip64Locator.Parse(b);
  const int64_t locPos = endPos - static_cast<int64_t>(kZip64LocatorSize);
  // The record lies where the locator says, shifted like the rest of the archive when a
  // stub was put in front: directly before the locator unless it carries extensible data.
  int64_t z64 = -1;
  const uint64_t said = loc.Zip64Locator.EndOffset;
  if (said + kZip64EndSize <= static_cast<uint64_t>(locPos) && r.Read(said, b, sizeof b) &&
      Get32(b) == kZip64EndSig)
    z64 = static_cast<int64_t>(said);
  else if (locPos >= static_cast<int64_t>(kZip64EndSize) &&
           r.Read(locPos - kZip64EndSize, b, sizeof b) && Get32(b) == kZip64EndSig)
    z64 = locPos - static_cast<int64_t>(kZip64EndSize);
  if (z64 < 0) return;
  loc.HeadFlags |= hfZip64End;
  loc.Zip64End.Parse(b);
  loc.Zip64EndPos = z64;
  dirEnd = z64;
  size = loc.Zip64End.DirSize;
  stored = loc.Zip64End.DirOffset;
  count = loc.Zip64End.TotalEntries;
  loc.EntryCountExact = true;
}

// Settles the offset adjustment from the first member's local header: where the adjusted
// offset says, else where the stored offset says (a wrong directory offset), else a little
// further on (a stub whose length the directory does not account for).
void ResolveFirstMember(CachedReader& r, const TZipReadOptions& opt, TZipLocation& loc) {
  TZipMember m;
  uint64_t len = 0;
  const uint64_t end = static_cast<uint64_t>(loc.DirStart) + loc.DirSize;
  if (ReadCentral(r, static_cast<uint64_t>(loc.DirStart), end, opt, m, len) != ParseResult::Ok) {
    Report(opt, E_BADHEADER);
    return;
  }
  const int64_t off = m.LocalOffset;
  if (HasLocalHeader(r, off + loc.OffsetAdjust)) {
  } else if (loc.OffsetAdjust != 0 && HasLocalHeader(r, off)) {
    Report(opt, E_BADHEADER);  // the end record's directory offset is wrong; members are not moved
    loc.OffsetAdjust = 0;
  } else {
    const int64_t from = off + loc.OffsetAdjust + 1;
    std::vector<uint8_t> buf(kResyncWindow);
    const size_t got = (from >= 0 && static_cast<uint64_t>(from) < r.Size())
                           ? r.Size() - from < buf.size() ? r.Size() - from : buf.size()
                           : 0;
    size_t i = 0;
    bool found = false;
    if (got >= 4 && r.Read(from, buf.data(), got)) {
      for (; i + 4 <= got; ++i) {
        if (buf[i] == 'P' &&
            ClassifyZipSignature(Get32(&buf[i]), TZipRecord::Local).Kind == TZipRecord::Local) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      Report(opt, E_BADHEADER);
      return;
    }
    loc.OffsetAdjust += static_cast<int64_t>(i) + 1;
  }
  loc.HeadFlags |= hfLocal;
  loc.ArchiveStart = off + loc.OffsetAdjust;
}

// Tries one end-record candidate; true when its directory is there.
bool TryCandidate(CachedReader& r, const TZipReadOptions& opt, const Candidate& c,
                  TZipLocation& loc) {
  const TZipEndRecord& e = c.End;
  int64_t dirEnd = c.EndPos;
  uint64_t size = e.DirSize, stored = e.DirOffset, count = e.TotalEntries;
  const uint8_t flagsBefore = loc.HeadFlags;
  loc.Zip64Locator = {};
  loc.Zip64End = {};
  loc.Zip64EndPos = -1;
  // Without zip64 records the 16-bit count may have wrapped (writers of 65536+ members).
  loc.EntryCountExact = false;
  if (!e.Big) ReadZip64(r, loc, c.EndPos, dirEnd, size, stored, count);
  const uint32_t dirDisk = (loc.HeadFlags & hfZip64End) ? loc.Zip64End.DirDisk : e.DirDisk;
  if (!Rebase(opt, dirDisk, stored)) {
    loc.HeadFlags = flagsBefore;
    return false;
  }
  // The directory lies before the record, and each entry takes at least 46 bytes.
  const bool fits = size <= static_cast<uint64_t>(dirEnd) &&
                    (count == 0 || (size / kZipCentralSize) >= (loc.EntryCountExact ? count : count % 65536));
  if (!fits) {
    loc.HeadFlags = flagsBefore;
    return false;
  }
  const int64_t actual = dirEnd - static_cast<int64_t>(size);
  int64_t start = -1;
  uint32_t sig = 0;
  if (count == 0 && size == 0) {
    start = actual;  // an empty archive
  } else if (stored + size <= static_cast<uint64_t>(dirEnd) && r.Read32(stored, sig) &&
             ClassifyZipSignature(sig, TZipRecord::Central).Kind == TZipRecord::Central) {
    start = static_cast<int64_t>(stored);
  } else if (r.Read32(static_cast<uint64_t>(actual), sig) &&
             ClassifyZipSignature(sig, TZipRecord::Central).Kind == TZipRecord::Central) {
    start = actual;
  }
  if (start < 0) {
    loc.HeadFlags = flagsBefore;
    return false;
  }
  loc.DirStart = start;
  loc.DirSize = size;
  loc.EntryCount = count;
  loc.EndPos = c.EndPos;
  loc.End = e;
  loc.EndRecordCopy = c.Copy;
  loc.OffsetAdjust = start - static_cast<int64_t>(stored);
  loc.HeadFlags |= hfCentral;
  const uint64_t commentAt = c.EndPos + e.RecordSize();
  loc.Comment.resize(e.CommentLength);
  if (e.CommentLength && !r.Read(commentAt, loc.Comment.data(), e.CommentLength)) loc.Comment.clear();
  if (count == 0 && size == 0)
    loc.ArchiveStart = start;
  else if (!opt.Spanned || !opt.DiskBases.empty())  // else the first member lies on another volume
    ResolveFirstMember(r, opt, loc);
  return true;
}

// First local header within the first windows of the file, or -1.
int64_t ScanForLocalHeader(CachedReader& r) {
  std::vector<uint8_t> buf(kTailWindow + 3);
  const uint64_t size = r.Size();
  for (size_t w = 0; w < kScanWindows; ++w) {
    const uint64_t at = static_cast<uint64_t>(w) * kTailWindow;
    if (at >= size) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
    if (n < 4 || !r.Read(at, buf.data(), n)) break;
    for (size_t i = 0; i + 4 <= n; ++i) {
      if (buf[i] == 'P' &&
          ClassifyZipSignature(Get32(&buf[i]), TZipRecord::Local).Kind == TZipRecord::Local)
        return static_cast<int64_t>(at + i);
    }
  }
  return -1;
}

int64_t Locate(CachedReader& r, const TZipReadOptions& opt, TZipLocation& loc) {
  loc = TZipLocation{};
  const uint64_t size = r.Size();
  if (size == 0) return -1;
  const size_t window = static_cast<size_t>(std::min<uint64_t>(size, kTailWindow + 4));
  const uint64_t base = size - window;
  std::vector<uint8_t> tail(window);
  if (!r.Read(base, tail.data(), window)) return -1;
  for (size_t i = window >= kZipEndSize ? window - kZipEndSize + 1 : 0; i-- > 0;) {
    if (tail[i] != 'P') continue;
    const uint32_t sig = Get32(&tail[i]);
    const TZipSigClass cls = ClassifyZipSignature(sig, TZipRecord::End);
    if (cls.Kind != TZipRecord::End) continue;
    const bool big = sig == kZipBigEndSig || sig == kZipBigEndSigEnc;
    const size_t recSize = big ? kZipBigEndSize : kZipEndSize;
    if (i + recSize > window) continue;
    uint8_t rec[kZipBigEndSize];
    std::memcpy(rec, &tail[i], recSize);
    if (cls.Enciphered) HeaderCipher(opt.HeaderKeys).Decrypt(rec + 4, recSize - 4);
    Candidate c;
    c.EndPos = static_cast<int64_t>(base + i);
    c.End.Parse(rec, big);
    std::memcpy(c.Copy.data(), rec, kZipEndSize);
    // The record and its comment must fit in the file.
    if (static_cast<uint64_t>(c.EndPos) + recSize + c.End.CommentLength > size) continue;
    loc.HeadFlags |= hfEnd;
    loc.EndRecordSeen = true;
    if (TryCandidate(r, opt, c, loc)) return loc.DirStart;
  }
  const int64_t first = ScanForLocalHeader(r);
  if (first < 0) return -1;
  const TZipEndRecord end = loc.End;
  loc.DirStart = first;
  loc.ArchiveStart = first;
  loc.HeadFlags = hfLocal;
  loc.End = end;
  return first;
}

}  // namespace

int64_t LocateZipDirectory(RandomAccess& in, const TZipReadOptions& opt, TZipLocation& loc) {
  CachedReader r(in);
  return Locate(r, opt, loc);
}

std::string DecodeZipName(const std::string& raw, uint16_t flags, uint16_t versionMadeBy,
                          const TZipExtra& extra, bool translateOem, unsigned oemCodePage) {
  std::string name;
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
  if (extra.HasUnicodePath && extra.UnicodeNameCrc == Crc32(0, raw.data(), raw.size()) &&
      plat::IsValidUtf8(extra.UnicodePath))
    name = extra.UnicodePath;
  else if (ascii || (((flags & 0x800) || (versionMadeBy >> 8) == 3) && plat::IsValidUtf8(raw)))
    name = raw;
  else if (translateOem)
    name = plat::OemToUtf8(raw, oemCodePage);
  else
    name = plat::AnsiToUtf8(raw);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

namespace {

// The disagreement between headers that makes a member unreadable.
constexpr uint16_t kFlagsMustAgree = 0x0001 | 0x0040;

bool LocateData(CachedReader& r, const TZipReadOptions& opt, TZipMember& m) {
  uint8_t b[kZipLocalSize];
  if (m.LocalOffset < 0 || !r.Read(static_cast<uint64_t>(m.LocalOffset), b, sizeof b)) {
    Report(opt, E_BADOFFSET, m.Name);
    return false;
  }
  const TZipSigClass cls = ClassifyZipSignature(Get32(b), TZipRecord::Local);
  if (cls.Kind != TZipRecord::Local) {
    Report(opt, E_BADOFFSET, m.Name);
    return false;
  }
  if (cls.Enciphered) HeaderCipher(opt.HeaderKeys).Decrypt(b + 4, kZipLocalSize - 4);
  TZipLocalHeader h;
  h.Parse(b);
  if (h.Method != m.Method || ((h.Flags ^ m.Flags) & kFlagsMustAgree)) {
    Report(opt, E_INCONSISTENTLOCAL, m.Name);
    return false;
  }
  m.DataOffset = m.LocalOffset + static_cast<int64_t>(kZipLocalSize) + h.NameLength + h.ExtraLength;
  return true;
}

// Refuses members whose data runs into another member, the directory or past the file.
void RefuseOverlaps(const TZipReadOptions& opt, const TZipLocation& loc, uint64_t fileSize,
                    std::vector<TZipMember>& members) {
  std::vector<size_t> order(members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return members[a].LocalOffset < members[b].LocalOffset;
  });
  std::vector<bool> refuse(members.size(), false);
  const uint64_t dirStart = static_cast<uint64_t>(loc.DirStart);
  const uint64_t dirEnd = dirStart + loc.DirSize;
  uint64_t prevEnd = 0;
  for (size_t idx : order) {
    const TZipMember& m = members[idx];
    const uint64_t begin = static_cast<uint64_t>(m.LocalOffset);
    const uint64_t end = static_cast<uint64_t>(m.DataOffset) + m.PackedSize;
    const bool intoDir = begin < dirEnd && end > dirStart && loc.DirSize > 0;
    if (begin < prevEnd || end > fileSize || intoDir) {
      refuse[idx] = true;
      Report(opt, E_BADOFFSET, m.Name);
      continue;
    }
    prevEnd = end;
  }
  size_t out = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (refuse[i]) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
}

void ReadCentralDirectory(CachedReader& r, const TZipReadOptions& opt, TZipDirectory& dir) {
  const TZipLocation& loc = dir.Location;
  const uint64_t end = static_cast<uint64_t>(loc.DirStart) + loc.DirSize;
  uint64_t pos = static_cast<uint64_t>(loc.DirStart);
  uint64_t seen = 0;
  bool damaged = false;
  // Each entry takes at least 46 bytes, which bounds what a hostile count can reserve.
  dir.Members.reserve(static_cast<size_t>(std::min<uint64_t>(loc.EntryCount, loc.DirSize / kZipCentralSize)));
  while (pos < end && !Cancelled(opt)) {
    TZipMember m;
    uint64_t len = 0;
    const ParseResult res = ReadCentral(r, pos, end, opt, m, len);
    if (res == ParseResult::NotCentral || res == ParseResult::Truncated) {
      // Anything but a central header ends the directory; the count check tells damage
      // from the records that may follow it (a digital signature).
      damaged = res == ParseResult::Truncated;
      break;
    }
    ++seen;
    pos += len;
    if (res == ParseResult::TooLarge) {
      Report(opt, E_BADHEADER, m.Name);
      continue;
    }
    m.LocalOffset += loc.OffsetAdjust;
    dir.Members.push_back(std::move(m));
  }
  const uint64_t expected = loc.EntryCountExact ? loc.EntryCount : loc.EntryCount % 65536;
  const uint64_t got = loc.EntryCountExact ? seen : seen % 65536;
  if (!Cancelled(opt) && (damaged || got != expected)) Report(opt, E_BADHEADER);
  // Data on other volumes that were not opened: the extractor locates it there.
  if (opt.Spanned && opt.DiskBases.empty()) return;
  size_t kept = 0;
  for (TZipMember& m : dir.Members) {
    if (Cancelled(opt)) break;
    if (!LocateData(r, opt, m)) continue;
    if (&m != &dir.Members[kept]) dir.Members[kept] = std::move(m);
    ++kept;
  }
  dir.Members.resize(kept);
  RefuseOverlaps(opt, loc, r.Size(), dir.Members);
}

// A member written with a data descriptor has no sizes in its local header: find the
// descriptor whose compressed size matches the distance from the data start. Accepts the
// signed form (16 or 24 bytes) and the bare one (12 bytes) before the next header.
bool FindDescriptor(CachedReader& r, uint64_t data, uint64_t& packed, uint64_t& unpacked,
                    uint32_t& crc, uint64_t& next) {
  const uint64_t size = r.Size();
  std::vector<uint8_t> buf(65536 + 24);
  for (uint64_t at = data; at < size; at += 65536) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
    if (!r.Read(at, buf.data(), n)) return false;
    for (size_t i = 0; i + 4 <= n && i < 65536; ++i) {
      if (buf[i] != 'P' || buf[i + 1] != 'K') continue;
      const uint64_t p = at + i;
      const uint32_t sig = Get32(&buf[i]);
      if (sig == kZipDescriptorSig && i + 16 <= n && Get32(&buf[i + 8]) == p - data) {
        crc = Get32(&buf[i + 4]);
        packed = Get32(&buf[i + 8]);
        unpacked = Get32(&buf[i + 12]);
        next = p + 16;
        return true;
      }
      if (sig == kZipDescriptorSig && i + 24 <= n && Get64(&buf[i + 8]) == p - data) {
        crc = Get32(&buf[i + 4]);
        packed = Get64(&buf[i + 8]);
        unpacked = Get64(&buf[i + 16]);
        next = p + 24;
        return true;
      }
      const bool header = sig == kZipLocalSig || sig == kZipCentralSig;
      if (header && p >= data + 12 && p - data - 12 < (uint64_t(1) << 32)) {
        uint8_t d[12];
        if (r.Read(p - 12, d, 12) && Get32(d + 4) == p - 12 - data) {
          crc = Get32(d);
          packed = Get32(d + 4);
          unpacked = Get32(d + 8);
          next = p;
          return true;
        }
      }
    }
  }
  return false;
}

void ScanLocalHeaders(CachedReader& r, const TZipReadOptions& opt, TZipDirectory& dir) {
  // A missing end record means a cut archive; a present one whose directory cannot be
  // used means a damaged one. Either way the members are walked from their local headers.
  Report(opt, dir.Location.EndRecordSeen ? E_BADHEADER : E_UNEXPECTEDEOF);
  if (opt.OnCorruptZipHeader && opt.OnCorruptZipHeader(dir.Location.HeadFlags)) return;
  uint64_t pos = static_cast<uint64_t>(dir.Location.DirStart);
  uint32_t sig = 0;
  if (r.Read32(pos, sig) && sig == kZipDescriptorSig) pos += 4;
  const uint64_t size = r.Size();
  while (!Cancelled(opt)) {
    uint8_t b[kZipLocalSize];
    if (!r.Read(pos, b, sizeof b)) break;
    const TZipSigClass cls = ClassifyZipSignature(Get32(b), TZipRecord::Local);
    if (cls.Kind != TZipRecord::Local) break;
    TZipCrypto cipher = HeaderCipher(opt.HeaderKeys);
    if (cls.Enciphered) cipher.Decrypt(b + 4, kZipLocalSize - 4);
    TZipLocalHeader h;
    h.Parse(b);
    std::vector<uint8_t> var(h.NameLength + h.ExtraLength);
    if (!var.empty() && !r.Read(pos + kZipLocalSize, var.data(), var.size())) {
      Report(opt, E_UNEXPECTEDEOF);
      break;
    }
    if (cls.Enciphered) cipher.Decrypt(var.data(), h.NameLength);
    std::string raw(reinterpret_cast<const char*>(var.data()), h.NameLength);
    TZipExtra x;
    x.PackedSize = h.PackedSize;
    x.UnpackedSize = h.UnpackedSize;
    ParseZipExtra(var.data() + h.NameLength, h.ExtraLength, false, x);
    TZipMember m;
    TZipCentralHeader& c = m.Central;
    c.Signature = kZipCentralSig;
    c.VersionMadeBy = 0;
    c.VersionNeeded = h.VersionNeeded;
    c.Flags = h.Flags;
    c.Method = h.Method;
    c.DosDateTime = h.DosDateTime;
    c.Crc32 = h.Crc32;
    c.PackedSize = h.PackedSize;
    c.UnpackedSize = h.UnpackedSize;
    c.NameLength = h.NameLength;
    c.LocalOffset = static_cast<uint32_t>(pos);
    // Local headers carry no host: a name of valid UTF-8 is taken as such.
    const std::string name = DecodeZipName(raw, h.Flags, 3 << 8, x, opt.TranslateOemChar, opt.OemCodePage);
    if (!BuildMember(c, raw, nullptr, opt, m)) {
      Report(opt, E_BADHEADER, name);
      break;
    }
    m.Name = name;
    m.PackedSize = x.PackedSize;
    m.UnpackedSize = x.UnpackedSize;
    m.HasUnixMTime = x.HasUnixMTime;
    m.UnixMTime = x.UnixMTime;
    m.Aes = x.Aes;
    m.AesMethod = x.AesMethod;
    m.StrongEncryption = (h.Flags & 0x40) || x.Strong;
    m.Disk = 1;
    m.LocalOffset = static_cast<int64_t>(pos);
    m.DataOffset = static_cast<int64_t>(pos + kZipLocalSize + var.size());
    if (x.TooLarge || m.PackedSize > kZipMaxValue || m.UnpackedSize > kZipMaxValue) {
      Report(opt, E_BADHEADER, m.Name);
      break;
    }
    uint64_t next = static_cast<uint64_t>(m.DataOffset) + m.PackedSize;
    if ((h.Flags & 0x08) && m.PackedSize == 0) {
      uint64_t packed = 0, unpacked = 0, dnext = 0;
      uint32_t crc = 0;
      if (!FindDescriptor(r, static_cast<uint64_t>(m.DataOffset), packed, unpacked, crc, dnext)) {
        Report(opt, E_BADHEADER, m.Name);  // its size is known only from the lost directory
        break;
      }
      m.PackedSize = packed;
      m.UnpackedSize = unpacked;
      m.Crc32 = crc;
      next = dnext;
    }
    if (static_cast<uint64_t>(m.DataOffset) + m.PackedSize > size) {
      Report(opt, E_UNEXPECTEDEOF, m.Name);
      break;
    }
    dir.Members.push_back(std::move(m));
    pos = next;
  }
}

}  // namespace

bool LocateZipMemberData(RandomAccess& in, const TZipReadOptions& opt, TZipMember& m) {
  CachedReader r(in);
  return LocateData(r, opt, m);
}

bool ReadZipDirectory(RandomAccess& in, const TZipReadOptions& opt, TZipDirectory& dir) {
  dir = TZipDirectory{};
  CachedReader r(in);
  if (Locate(r, opt, dir.Location) < 0) return false;
  dir.LocalScan = !(dir.Location.HeadFlags & hfCentral);
  if (dir.LocalScan)
    ScanLocalHeaders(r, opt, dir);
  else
    ReadCentralDirectory(r, opt, dir);
  for (const TZipMember& m : dir.Members) {
    dir.TotalPacked += m.PackedSize;
    dir.TotalUnpacked += m.UnpackedSize;
    dir.MaxDosDateTime = std::max(dir.MaxDosDateTime, m.DosDateTime);
  }
  return true;
}

TDateTime ZipMemberDate(const TZipMember& m) {
  return m.HasUnixMTime ? UnixToDateTime(m.UnixMTime) : DosToDateTime(m.DosDateTime);
}

void FillZipEntry(const TZipMember& m, TArcType type, TEntry& e) {
  e.FileName = m.Name;
  if (m.Folder && (e.FileName.empty() || e.FileName.back() != '\\')) e.FileName += '\\';
  e.FileDateTime = ZipMemberDate(m);
  e.VersionMadeBy = m.Central.VersionMadeBy;
  e.VersionNeeded = m.Central.VersionNeeded;
  e.PackedSize = m.PackedSize;
  e.UnpackedSize = m.UnpackedSize;
  e.FileCRC = m.Crc32;
  e.Encrypted = m.Encrypted;
  e.MethodCode = m.Method;
  TMethodQuery q;
  q.Code = m.Method;
  q.Flags = m.Flags;
  q.Folder = m.Folder;
  q.AesMethod = m.AesMethod;
  e.MethodName = MethodName(type, q);
  e.InternalAttr = m.InternalAttr;
  e.ExternalAttr = (m.ExternalAttr & 0xFF) | (m.Folder ? 0x10u : 0u);
  e.Ratio = CompressionRatio(m.UnpackedSize, m.PackedSize);
  e.HeaderOffset = m.LocalOffset;
}

}  // namespace vro
