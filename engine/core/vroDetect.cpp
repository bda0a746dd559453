/*
 * Works out an archive's type and start offset from its bytes and its name. DetectArchive builds a
 * Detector over a RandomAccess and runs it once: it tries the named empty forms and tiny files,
 * reads up to 32 KB of head, then tests for tar, an MZ program or a plain file. Both paths share
 * Classify, which maps a four-byte signature to a type plus a follow-up request that Resolve
 * carries out, and Locate, which runs the zip directory locator and copies its findings into the
 * result. When no fixed place matches, SignatureScan searches up to eleven 32 KB blocks for a
 * known header. All findings gather in r_, which Run returns.
 */
#include "engine/core/vroDetect.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/codec/UnixCompress.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroPeResource.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zip/vroZipVolumes.h"

namespace vro {
namespace {

// How much of the file Run reads into head_, and the block size SignatureScan reads at a time.
constexpr size_t kHeadSize = 32768;
// Start given to an ARC archive found inside a program, used only when the file is longer than
// this (see Resolve and ResourceOffsets).
constexpr int64_t kArcStubStart = 7716;
// Program files are scanned from this offset rather than from 0.
constexpr int64_t kProgramScanStart = 17000;
// With 32768-byte blocks one scan covers at most 11 * 32768 = 360448 bytes from its start.
constexpr int kScanBlocks = 11;

bool IsValid(TArcType t) { return !kInvalidArcTypes.Has(t); }
bool IsZipType(TArcType t) { return t == atJar || t == atJarExe || t == atZip || t == atZipExe; }

// What the classifier asks of the caller besides the type.
enum class Then { Nothing, StubStart, Spanned, SpannedLocate };

// A type plus the follow-up that Resolve or its callers must perform before the start is known.
struct Classified {
  TArcType Type = atNA;
  Then Next = Then::Nothing;
};

// Reads 4 bytes at b; program picks the self-extracting variant of each type, or atUnsupported
// where none is accepted. Tests run in order, so full four-byte signatures are matched before the
// two-byte words below.
Classified Classify(const uint8_t* b, bool program) {
  auto pick = [&](TArcType plain, TArcType prog) { return Classified{program ? prog : plain}; };
  const auto is = [&](const char* s) { return std::memcmp(b, s, 4) == 0; };
  if (is("BH\x05\x07")) return pick(atBh, atBhExe);
  if (is("Rar!")) return pick(atRar, atRarExe);
  if (is("PKG5")) return {atUnknown};
  if (is("MSCF")) return pick(atCab, atCabExe);
  if (is("\xB7\xDF\x54\x57")) return program ? Classified{atArcExe, Then::StubStart} : Classified{atArc};
  if (is("\x13\x5D\x65\x8C")) return pick(atMsGZ, atUnsupported);
  // LHA headers carry '-' and 'l' at bytes 2-3; bytes 0-1 vary from file to file.
  if (b[2] == 0x2D && b[3] == 0x6C) return pick(atLha, atLhaExe);
  // Big-endian word of the first two bytes, so ARC's 0x1A followed by its method byte reads as
  // 0x1Axx.
  const uint16_t w = static_cast<uint16_t>(b[0] << 8 | b[1]);
  if (w == 0x1A02 || w == 0x1A1E) return pick(atArc, atUnsupported);
  if (w == 0x1A08 || w == 0x1A09) return pick(atArc, atArcExe);
  // The other ARC methods (stored 1, packed 3, squeezed 4, crunched 5-7) open plain
  // archives too; inside programs only the forms above are trusted.
  if (!program && w >= 0x1A01 && w <= 0x1A07) return {atArc};
  if (w == 0x1A0A || w == 0x1A0B) return pick(atPak, atPakExe);
  if (w == 0x1F1E || w == 0x2521 || w == 0x1F8B || w == 0x1F9D || w == 0x1F9E || w == 0x1FA0)
    return pick(atGZip, atUnsupported);
  if (w == 0x4841) return pick(atHA, atUnsupported);  // "HA"
  if (w == 0x504B || w == 0x504C) {                   // "PK", "PL"
    const uint16_t v = static_cast<uint16_t>(b[2] << 8 | b[3]);
    // PK 01 02, a central header first: the type comes from Spanned and the start from the
    // locator.
    if (v == 0x0102) return {atNA, Then::SpannedLocate};
    // PK 07 08, the split marker: a spanned set that starts at this position.
    if (v == 0x0708) return {atNA, Then::Spanned};
    if (v == 0x4734 || v == 0x4349) return {atNA};  // "G4", "CI"
    return pick(atZip, atZipExe);
  }
  if (w == 0x5A4F) return pick(atZoo, atUnsupported);  // "ZO"
  if (w == 0xB792 || w == 0xB7DF) return {atArcExe, Then::StubStart};
  if (w == 0x60EA) return pick(atArj, atArjExe);
  return {atNA};
}

// Compares as many bytes of p as s has characters, ignoring case; p must hold that many.
bool EqualNoCase(const uint8_t* p, const char* s) {
  for (size_t i = 0; s[i]; ++i)
    if (std::tolower(p[i]) != std::tolower(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

class Detector {
 public:
  // Keeps references to the caller's stream, name and options, so they must outlive Run.
  Detector(RandomAccess& in, const std::string& name, const TDetectOptions& opt)
      : in_(in), name_(name), opt_(opt), size_(static_cast<int64_t>(in.Size())) {}

  TDetection Run() {
    r_.ArchiveSize = size_;
    // The empty and tiny checks read the file themselves, so they come before head_ is filled.
    if (EmptyArchive()) return r_;
    if (size_ < 20) return TinyFile();
    // ReadAt may return fewer bytes; got_ then bounds every later head_ access through Has.
    head_.resize(static_cast<size_t>(std::min<int64_t>(size_, kHeadSize)));
    got_ = in_.ReadAt(0, head_.data(), head_.size());
    head_.resize(got_);
    TArcType t = atNA;
    // A block that passes the tar checksum is tar whatever its first bytes look like.
    if (TarTest())
      t = atTar;
    else if (got_ >= 2 && head_[0] == 'M' && head_[1] == 'Z')
      t = ProgramFile();
    else
      t = PlainFile();
    // Paths that found a valid type without setting a start get 0.
    if (IsValid(t) && r_.ArchiveStart < 0) r_.ArchiveStart = 0;
    // Only a plain zip is renamed; a self-extracting zip keeps atZipExe.
    if (t == atZip && IsJarName()) t = atJar;
    r_.Type = t;
    return r_;
  }

 private:
  // Below 20 bytes the only archive is Unix compress output of a few bytes (of an empty or
  // one-line file): its header 1F 9D and a flag byte with a code width of 9-16 and no
  // reserved bits. Everything else that small has no type.
  TDetection TinyFile() {
    uint8_t h[3];
    // Flag byte 0x90 has width 16 and no 0x60 bits, so it passes; 0x88 has width 8 and fails.
    if (size_ >= 3 && in_.ReadAt(0, h, 3) == 3 && UnixCompressMagic(h) &&
        (h[2] & 0x60) == 0 && (h[2] & 0x1F) >= 9 && (h[2] & 0x1F) <= 16) {
      r_.Type = atGZip;
      r_.ArchiveStart = 0;
    }
    return r_;
  }

  // Written as n <= got_ - off after off <= got_ so off + n cannot overflow size_t.
  bool Has(size_t off, size_t n) const { return off <= got_ && n <= got_ - off; }
  bool HeadIs(size_t off, const char* s, size_t n) const {
    return Has(off, n) && std::memcmp(&head_[off], s, n) == 0;
  }

  bool NameEndsWith(const char* ext) const {
    const size_t n = std::strlen(ext);
    return name_.size() >= n && EqualNoCase(reinterpret_cast<const uint8_t*>(name_.data()) + name_.size() - n, ext);
  }

  // The forms of an archive that holds nothing carry no signature: tar's end blocks alone
  // (zero bytes, a whole number of 512-byte blocks) and LHA's end mark alone (one 0 byte).
  // Their names tell what they are.
  bool EmptyArchive() {
    const bool tarName = NameEndsWith(".tar");
    const bool lhaName = NameEndsWith(".lzh") || NameEndsWith(".lha") || NameEndsWith(".lhz");
    if (!tarName && !lhaName) return false;
    // A tar of only end blocks needs at least two 512-byte blocks, and the file must fit the head
    // size.
    if (tarName && (size_ < 1024 || size_ % 512 != 0 || size_ > static_cast<int64_t>(kHeadSize))) return false;
    if (lhaName && size_ != 1) return false;
    std::vector<uint8_t> all(static_cast<size_t>(size_));
    if (in_.ReadAt(0, all.data(), all.size()) != all.size()) return false;
    // Any nonzero byte means the file is not the bare end marker.
    if (std::any_of(all.begin(), all.end(), [](uint8_t b) { return b != 0; })) return false;
    r_.Type = tarName ? atTar : atLha;
    r_.ArchiveStart = 0;
    return true;
  }

  bool IsJarName() const {
    return name_.size() >= 4 && EqualNoCase(reinterpret_cast<const uint8_t*>(name_.data()) + name_.size() - 4, ".jar");
  }

  TArcType Spanned() const {
    // The caller's SpannedTest decides the type from the name when given; otherwise any split set
    // is atZipMV.
    return opt_.SpannedTest ? opt_.SpannedTest(name_) : atZipMV;
  }

  // Runs the zip directory locator; answers its position (-1: nothing found).
  int64_t Locate() {
    // Copies the locator's flags, offset adjustment and end record into r_ and its start into
    // located_ whether or not a directory was found; callers read them right after.
    TZipReadOptions o;
    o.HeaderKeys = opt_.HeaderKeys;
    TZipLocation loc;
    const int64_t at = LocateZipDirectory(in_, o, loc);
    r_.HeadFlags = loc.HeadFlags;
    r_.OffsetAdjust = loc.OffsetAdjust;
    r_.EndRecord = loc.EndRecordCopy;
    located_ = loc.ArchiveStart;
    return at;
  }

  // A file opening with a central header or the split marker: its directory, or the end
  // record of a split set's last volume whose directory begins on an earlier volume.
  bool LocateSet() { return Locate() >= 0 || SplitZipVolumeCount(in_) > 1; }

  // Applies a classification found at `pos`. Answers the type; the start is set.
  TArcType Resolve(const Classified& c, int64_t pos) {
    switch (c.Next) {
      case Then::StubStart:
        // A stub ARC starts at kArcStubStart only when the file is longer than that; otherwise at
        // the signature.
        r_.ArchiveStart = kArcStubStart < size_ ? kArcStubStart : pos;
        return c.Type;
      case Then::Spanned:
        r_.ArchiveStart = pos;
        return Spanned();
      case Then::SpannedLocate: {
        const TArcType t = Spanned();
        // The spanned type is taken first, but with no directory and no further volumes the answer
        // is atUnsupported.
        if (!LocateSet()) return atUnsupported;
        r_.ArchiveStart = located_ >= 0 ? located_ : pos;
        return t;
      }
      case Then::Nothing:
        break;
    }
    // atNA leaves the start alone; atUnknown and atUnsupported still record where their signature
    // was.
    if (IsValid(c.Type) || c.Type == atUnknown || c.Type == atUnsupported) r_.ArchiveStart = pos;
    return c.Type;
  }

  // ---- plain files --------------------------------------------------------------------
  TArcType PlainFile() {
    size_t z = 0;
    // Leading zero bytes are skipped and the signature is looked for after them; z counts them.
    if (head_[0] == 0) {
      while (z < got_ && head_[z] == 0) ++z;
      // A MacBinary header (128 bytes, zero-led) in front of an LHA archive.
      if (size_ - static_cast<int64_t>(z) > 132 && Has(130, 2) && head_[130] == 0x2D && head_[131] == 0x6C) {
        r_.ArchiveStart = 128;
        return atLha;
      }
    }
    TArcType t = atNA;
    if (Has(z, 4)) {
      const Classified c = Classify(&head_[z], false);
      if (c.Type == atUnknown) {
        r_.ArchiveStart = static_cast<int64_t>(z);
        return atUnknown;
      }
      if (IsZipType(c.Type)) {
        // A zip signature alone is not enough: the locator must find a directory, or the file must
        // be one of several volumes.
        if (Locate() < 0) {
          // The last volume of a split set may hold the end record alone.
          if (SplitZipVolumeCount(in_) <= 1) return atUnsupported;
          r_.ArchiveStart = static_cast<int64_t>(z);
          return Spanned();
        }
        r_.ArchiveStart = located_ >= 0 ? located_ : static_cast<int64_t>(z);
        // A zip found by its first bytes always ends with hfLocal set in its flags.
        if (!(r_.HeadFlags & hfLocal)) r_.HeadFlags |= hfLocal;
        return c.Type;
      }
      if (c.Next == Then::Spanned || c.Next == Then::SpannedLocate) {
        const TArcType s = Spanned();
        if (!IsValid(s)) return s;
        if (!LocateSet()) return atUnsupported;
        // hfLocal is used only when the locator reported no flags at all.
        if (!r_.HeadFlags) r_.HeadFlags = hfLocal;
        r_.ArchiveStart = located_ >= 0 ? located_ : static_cast<int64_t>(z);
        return s;
      }
      t = Resolve(c, static_cast<int64_t>(z));
      // A valid type whose header also carries the ACE tag is taken as ACE; this check looks at
      // offset 0, not z.
      if (IsValid(t) && IsAce(0)) t = atAce;
    }
    if (IsValid(t)) return t;
    // Nothing matched at the start, so any start Resolve set is cleared before the fallback tests.
    r_.ArchiveStart = -1;
    if (IsAce(0)) return atAce;
    // Text encodings are tried before the zip locator and the signature scan, which read much more
    // of the file.
    if ((t = TextTest()) != atNA) return t;
    return ZipTest();
  }

  // "**ACE**" at bytes 7-13 of a header that starts at `at`.
  bool IsAce(size_t at) const { return Has(at + 7, 7) && EqualNoCase(&head_[at + 7], "**ACE**"); }

  TArcType TextTest() const {
    // Only the very start of the head and positions just after a newline are tested.
    for (size_t i = 0; i + 3 <= got_; ++i) {
      if (i != 0 && head_[i - 1] != '\n') continue;
      const size_t left = got_ - i;
      const uint8_t* p = &head_[i];
      static const char kMime[] = "Content-Transfer-Encoding: Base64";
      if (left >= sizeof kMime - 1 && EqualNoCase(p, kMime)) return atB64;
      if (left >= 13 && EqualNoCase(p, "begin-base64 ")) return atB64;
      if (left >= 7 && EqualNoCase(p, "begin ")) {
        // "begin" followed by an octal mode of three or four digits and a blank.
        size_t n = 6;
        while (n < left && n < 11 && p[n] >= '0' && p[n] <= '7') ++n;
        // n reaches 9 or more only when at least three octal digits follow "begin "; "begin 644 x"
        // stops at n = 9 on the blank.
        if (n >= 9 && n < left && p[n] == ' ') return atUUE;
      }
    }
    return atNA;
  }

  bool TarChecksumOk(const uint8_t* b) const {
    uint64_t stored = 0;
    bool digits = false;
    // The field at 148-155 is read as octal, skipping spaces, NULs and any other non-digit.
    for (int i = 148; i < 156; ++i) {
      if (b[i] >= '0' && b[i] <= '7') {
        stored = stored * 8 + (b[i] - '0');
        digits = true;
      }
    }
    if (!digits) return false;
    uint64_t sum = 0;
    int64_t ssum = 0;
    for (int i = 0; i < 512; ++i) {
      // The checksum field counts as eight spaces; both the unsigned and the signed byte sums are
      // accepted.
      const uint8_t c = (i >= 148 && i < 156) ? 0x20 : b[i];
      sum += c;
      ssum += static_cast<int8_t>(c);
    }
    return stored == sum || static_cast<int64_t>(stored) == ssum;
  }

  bool TarTest() {
    if (size_ < 513 || !Has(0, 512)) return false;
    int64_t at = 0;
    // Byte 156 is the tar type flag; 'V' marks a volume label, so the member header is the next
    // block.
    if (head_[156] == 'V') at = 512;  // a volume header: the member header follows
    uint8_t block[512];
    if (at + 512 > size_ || !in_.ReadExact(static_cast<uint64_t>(at), block, 512)) return false;
    if (!TarChecksumOk(block)) return false;
    // The passing header is handed back to the caller in the result.
    std::memcpy(r_.TarHeader.data(), block, 512);
    r_.ArchiveStart = at;
    return true;
  }

  TArcType ZipTest() {
    const int64_t at = Locate();
    // A failed locate on a multi-volume set still counts as a spanned zip starting at 0.
    if (at < 0 && SplitZipVolumeCount(in_) > 1) {
      r_.ArchiveStart = 0;  // a split set's last volume holding only the end of its directory
      return Spanned();
    }
    // A directory reported at 0 or none at all falls back to scanning from the start of the file.
    if (at <= 0) {
      r_.ArchiveStart = -1;
      return SignatureScan(0);
    }
    r_.ArchiveStart = located_;
    // Bytes 4-5 of the zip end record hold its disk number; nonzero with hfCentral means a later
    // volume of a split set.
    if (Get16(&r_.EndRecord[4]) != 0 && (r_.HeadFlags & hfCentral)) return Spanned();
    return atZip;
  }

  // ---- program files ------------------------------------------------------------------
  bool ReadAt(int64_t off, uint8_t* b, size_t n) {
    // Unlike in_.ReadAt this fails instead of reading short, and rejects negative offsets.
    return off >= 0 && off + static_cast<int64_t>(n) <= size_ && in_.ReadExact(static_cast<uint64_t>(off), b, n);
  }

  // Probes offsets where known stubs place their archives; words are read little-endian, so 0x081A
  // is the bytes 1A 08, ARC's marker with method 8.
  TArcType FixedStubs() {
    for (int64_t off : {6674, 6867, 7716, 8601, 13138}) {
      uint8_t b[2];
      if (!ReadAt(off, b, 2)) continue;
      const uint16_t w = Get16(b);
      // The start is set before the test and reset on a miss, so only a hit leaves it set.
      r_.ArchiveStart = off;
      if (w == 0x081A || w == 0x091A) return atArcExe;
      if (w == 0x0A1A || w == 0x0B1A) return atPakExe;
      r_.ArchiveStart = -1;
    }
    // '-lh' at 1947-1949 and '-' at 1951: an LHA header starting at 1945.
    if (Has(1945, 7) && head_[1947] == 0x2D && head_[1948] == 0x6C && head_[1949] == 0x68 &&
        head_[1951] == 0x2D) {
      r_.ArchiveStart = 1945;
      return atLhaExe;
    }
    for (int64_t off : {7612, 25661}) {
      uint8_t b[4];
      if (ReadAt(off, b, 4) && Get32(b) == kZipLocalSig) {
        r_.ArchiveStart = off;
        return atZipExe;
      }
    }
    return atNA;
  }

  // Reads up to seven PE string resources as decimal offsets and classifies the 14 bytes at each;
  // a missing, non-numeric or too-large entry ends the search, while a short read moves to the
  // next id.
  TArcType ResourceOffsets() {
    for (uint32_t id = 1; id <= 7; ++id) {
      std::string s;
      if (!ReadPeString(in_, id, 5, s) || s.empty()) break;
      if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) break;
      const int64_t off = std::stoll(s);
      if (off >= size_) break;
      uint8_t b[14];
      const size_t n = in_.ReadAt(static_cast<uint64_t>(off), b, sizeof b);
      if (n == 14 && EqualNoCase(b + 7, "**ACE**")) {
        r_.ArchiveStart = off;
        return atAceExe;
      }
      if (n != 14) continue;
      Classified c = Classify(b, true);
      if (c.Next == Then::Spanned || c.Next == Then::SpannedLocate) c.Type = Spanned();
      if (c.Type == atNA) continue;
      r_.ArchiveStart = c.Next == Then::StubStart && kArcStubStart < size_ ? kArcStubStart : off;
      // A zip is moved to the locator's start only when the locator succeeds and reports some
      // flags.
      if (IsZipType(c.Type) && Locate() >= 0 && r_.HeadFlags) r_.ArchiveStart = located_ >= 0 ? located_ : off;
      return c.Type;
    }
    return atNA;
  }

  TArcType DosImageEnd() {
    // DOS header words: bytes in the last 512-byte page and the page count; 3 pages with 100 in
    // the last give start 2 * 512 + 100 = 1124.
    const int64_t pages = Get16(&head_[4]), last = Get16(&head_[2]);
    int64_t start = (pages - 1) * 512 + last;
    if (start <= 0 || start + 4 >= size_) return atNA;
    uint8_t b[4];
    if (!ReadAt(start, b, 4)) return atNA;
    // An ARJ marker two bytes in moves the start onto the marker.
    if (b[2] == 0x60 && b[3] == 0xEA) start += 2;
    // A zip local header at the image end is left for the Locate call in ProgramFile.
    if (start + 4 >= size_ || !ReadAt(start, b, 4) || Get32(b) == kZipLocalSig) return atNA;
    const Classified c = Classify(b, true);
    if (c.Next == Then::Spanned || c.Next == Then::SpannedLocate || !IsValid(c.Type)) return atNA;
    return Resolve(c, start);
  }

  TArcType ProgramFile() {
    // DosImageEnd needs the header words at bytes 2-5.
    if (got_ < 6) return atNA;
    TArcType t = FixedStubs();
    if (IsValid(t)) {
      // A zip the locator confirms starts where its first member is; one it does not
      // confirm keeps the fixed offset rather than letting readers parse the stub.
      if (IsZipType(t) && Locate() >= 0 && located_ >= 0) r_.ArchiveStart = located_;
      return t;
    }
    // Any answer other than atNA, atUnsupported included, is returned as found.
    if ((t = ResourceOffsets()) != atNA) return t;
    if (IsValid(t = DosImageEnd())) return t;
    r_.ArchiveStart = -1;
    // A zip directory found past offset 0 makes the file self-extracting; otherwise the program is
    // scanned.
    if (Locate() > 0) {
      r_.ArchiveStart = located_;
      return atZipExe;
    }
    return SignatureScan(kProgramScanStart);
  }

  // ---- signature scan -----------------------------------------------------------------
  TArcType SignatureScan(int64_t from) {
    if (from >= size_) return atNA;
    std::vector<uint8_t> block(kHeadSize);
    for (int k = 0; k < kScanBlocks; ++k) {
      const int64_t base = from + static_cast<int64_t>(k) * static_cast<int64_t>(kHeadSize);
      if (base >= size_) break;
      const size_t n = in_.ReadAt(static_cast<uint64_t>(base), block.data(), block.size());
      if (n == 0) break;
      // i stops 4 bytes before the end of what was read; ScanAt's fits checks the longer
      // signatures.
      for (size_t i = 0; i + 4 <= n; ++i) {
        const TArcType t = ScanAt(block.data(), n, i, base + static_cast<int64_t>(i), from);
        if (t != atNA) return t;
      }
    }
    return atNA;
  }

  // r is the absolute offset of p; a hit at the file's start gives the plain type and elsewhere
  // the program type, except zip, which goes by from.
  TArcType ScanAt(const uint8_t* b, size_t n, size_t i, int64_t r, int64_t from) {
    const uint8_t* p = b + i;
    const auto fits = [&](size_t k) { return i + k <= n; };
    switch (p[0]) {
      case '*':
        // The ACE tag sits at bytes 7-13 of its header, so the header starts at r - 7.
        if (r >= 7 && r + 5 < size_ && fits(5) && std::memcmp(p + 1, "*ACE", 4) == 0) {
          r_.ArchiveStart = r - 7;
          return r == 7 ? atAce : atAceExe;
        }
        break;
      case '-':
        if (r >= 2 && r + 5 < size_ && fits(5) && p[1] == 0x6C && p[2] == 0x68 && p[4] == 0x2D) {
          r_.ArchiveStart = r - 2;
          return r == 2 ? atLha : atLhaExe;
        }
        break;
      case 'B':
        if (fits(8) && std::memcmp(p, "BH\x05\x07", 4) == 0 && std::memcmp(p + 4, "\x0F\x94\xC3\x84", 4) != 0) {
          r_.ArchiveStart = r;
          return r == 0 ? atBh : atBhExe;
        }
        break;
      case 'M':
        // CAB is matched only in program scans, and needs four zero bytes after MSCF.
        if (from == kProgramScanStart && r + 5 < size_ && fits(8) && std::memcmp(p, "MSCF\0\0\0\0", 8) == 0) {
          r_.ArchiveStart = r;
          return r == 0 ? atCab : atCabExe;
        }
        break;
      case 'P':
        if (fits(8) && Get32(p) == kZipLocalSig && std::memcmp(p + 4, "\x74\x0B\x3D\x00", 4) != 0) {
          // A zip signature the locator cannot confirm ends the scan with atUnsupported.
          if (Locate() < 0) return atUnsupported;
          r_.ArchiveStart = r;
          return from == 0 ? atZip : atZipExe;
        }
        break;
      case 'R':
        if (fits(4) && std::memcmp(p, "Rar!", 4) == 0) {
          r_.ArchiveStart = r;
          return r == 0 ? atRar : atRarExe;
        }
        break;
      case 0x60:
        if (p[1] == 0xEA) {
          // The basic header's size, and the next header's marker after it.
          const size_t next = i + Get16(p + 2) + 10;
          if (next + 2 <= n && b[next] == 0x60 && b[next + 1] == 0xEA) {
            r_.ArchiveStart = r;
            return r == 0 ? atArj : atArjExe;
          }
        }
        break;
      default:
        break;
    }
    return atNA;
  }

  RandomAccess& in_;
  const std::string& name_;
  const TDetectOptions& opt_;
  const int64_t size_;
  // The first got_ bytes of the file, at most kHeadSize.
  std::vector<uint8_t> head_;
  size_t got_ = 0;
  // The start reported by the last Locate call, -1 when it gave none.
  int64_t located_ = -1;
  TDetection r_;
};

}  // namespace

TDetection DetectArchive(RandomAccess& in, const std::string& archiveName, const TDetectOptions& opt) {
  return Detector(in, archiveName, opt).Run();
}

}  // namespace vro

// Opens the file by path, runs detection with default options and copies size and start into
// Sender; atNA if the file cannot be opened.
TArcType DetectArchiveType(TZipCommon& Sender, const std::string& path) {
  vro::FileAccess f;
  if (!f.Open(path)) return atNA;
  const vro::TDetection d = vro::DetectArchive(f, path);
  Sender.ArchiveSize = d.ArchiveSize;
  Sender.ArchiveStart = d.ArchiveStart;
  return d.Type;
}
