/*
 * Turns an archive into a self-extracting program by copying a stub program and then the archive
 * into a temporary target, and for zip and jar archives overwriting every directory offset with
 * its value moved by the stub's length. MakeSfx checks the names, the archive type and the stub,
 * asks before replacing an existing target, and then calls Build. Build first plans the offset
 * patches with PlanZipOffsetShift, so a directory that cannot be walked stops the work before any
 * output is opened. Then it copies the stub and the archive and writes the patches. Every step
 * throws a Failure, which MakeSfx reports once.
 */
#include "engine/zip/vroMakeSFX.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "common/FileSystem.h"
#include "common/Platform.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"
#include "engine/core/vroText.h"
#include "engine/zip/vroZipDir.h"

namespace vro {
namespace {

// Built from a u8string so the bytes are read as UTF-8 rather than in the platform's narrow
// encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Links, "." and ".." resolved as far as the path exists.
std::string CanonicalName(const std::string& name) {
  // When the path cannot be made absolute, the name is returned as given; when weakly_canonical
  // fails, the absolute path is only normalised lexically.
  std::error_code ec;
  const auto abs = std::filesystem::absolute(PathOf(name), ec);
  if (ec) return name;
  const auto canon = std::filesystem::weakly_canonical(abs, ec);
  return Utf8Of(ec ? abs.lexically_normal() : canon);
}

constexpr uint32_t kNoOffset32 = 0xFFFFFFFFu;  // a 32-bit field handing over to zip64

// Where a central header keeps the wide parts of its local-header offset.
struct OffsetFields {
  size_t Zip64At = SIZE_MAX;  // the 8-byte value in the 0x0001 block
  size_t HighAt = SIZE_MAX;   // bits 32-47 in the engine's 0x0064 block
};

// Walks the extra field as id/size blocks and stops at a block whose size runs past n. A later
// block of the same id replaces an earlier one. The zip64 offset is looked for only when the
// 32-bit offset is the marker, and it follows any size that is also the marker: with both sizes
// marked, k is 16, so the block must hold at least 24 bytes. The 0x0064 block needs at least 6
// bytes, because the high bits sit after its first 4.
OffsetFields FindOffsetFields(const TZipCentralHeader& h, const uint8_t* extra, size_t n) {
  OffsetFields f;
  for (size_t at = 0; at + 4 <= n;) {
    const uint16_t id = Get16(extra + at);
    const uint16_t size = Get16(extra + at + 2);
    // Written as a subtraction because the loop test already keeps n - at - 4 from going below
    // zero, while at + 4 + size could overflow.
    if (size > n - at - 4) break;
    if (id == 0x0001 && h.LocalOffset == kNoOffset32) {
      // The block holds, in order, each value whose 32-bit field is the marker.
      size_t k = 0;
      if (h.UnpackedSize == kNoOffset32) k += 8;
      if (h.PackedSize == kNoOffset32) k += 8;
      if (k + 8 <= size) f.Zip64At = at + 4 + k;
    } else if (id == 0x0064 && size >= 6) {
      f.HighAt = at + 4 + 4;
    }
    at += 4 + size;
  }
  return f;
}

uint64_t ReadOffset(const TZipCentralHeader& h, const uint8_t* extra, const OffsetFields& f) {
  if (f.Zip64At != SIZE_MAX) return Get64(extra + f.Zip64At);
  const uint64_t high = f.HighAt != SIZE_MAX ? Get16(extra + f.HighAt) : 0;
  return h.LocalOffset | (high << 32);
}

// Fails when the low half would equal the marker, which readers take as a handover to zip64. It
// also fails when high bits are needed but there is no 0x0064 block, or they need more than 16
// bits. Example: 0x100000010 stores low 0x10 and high 1 only when HighAt is known.
bool StoreOffset(TZipCentralHeader& h, uint8_t* extra, const OffsetFields& f, uint64_t v) {
  if (f.Zip64At != SIZE_MAX) {
    Put64(extra + f.Zip64At, v);
    return true;
  }
  const uint64_t high = v >> 32;
  const uint32_t low = static_cast<uint32_t>(v);
  if (low == kNoOffset32 || (high != 0 && (f.HighAt == SIZE_MAX || high > 0xFFFF))) return false;
  h.LocalOffset = low;
  if (f.HighAt != SIZE_MAX) Put16(extra + f.HighAt, static_cast<uint16_t>(high));
  return true;
}

// A negative position, from an OffsetAdjust larger than the stored offset, counts as no header.
bool HasLocalHeader(RandomAccess& in, int64_t pos) {
  uint8_t b[4];
  return pos >= 0 && in.ReadExact(static_cast<uint64_t>(pos), b, 4) &&
         ClassifyZipSignature(Get32(b), TZipRecord::Local).Kind == TZipRecord::Local;
}

void AddPatch(std::vector<TZipPatch>& out, uint64_t at, const uint8_t* p, size_t n) {
  out.push_back({at, std::vector<uint8_t>(p, p + n)});
}

// Every central header gets its member's absolute local-header position plus the shift.
// The header (and name, which the cipher runs on into) is written back whole, enciphered
// again when it was.
bool ShiftCentralHeaders(RandomAccess& in, const TZipLocation& loc, const TZipHeaderKeys& keys,
                         uint64_t shift, std::vector<TZipPatch>& out) {
  const uint64_t end = static_cast<uint64_t>(loc.DirStart) + loc.DirSize;
  uint64_t pos = static_cast<uint64_t>(loc.DirStart);
  uint64_t seen = 0;
  while (pos < end) {
    uint8_t b[kZipCentralSize];
    if (pos + kZipCentralSize > end || !in.ReadExact(pos, b, sizeof b)) return false;
    const TZipSigClass cls = ClassifyZipSignature(Get32(b), TZipRecord::Central);
    if (cls.Kind != TZipRecord::Central) break;  // a digital signature may close the directory
    // Each header starts from a fresh cipher, and the name is deciphered with the state left after
    // the fixed part. The re-encryption below follows the same order.
    TZipCrypto cipher = HeaderCipher(keys);
    if (cls.Enciphered) cipher.Decrypt(b + 4, kZipCentralSize - 4);
    TZipCentralHeader h;
    h.Parse(b);
    const uint64_t fixedLen = kZipCentralSize + h.NameLength + h.ExtraLength;
    const uint64_t len = fixedLen + h.CommentLength;
    if (pos + len > end) return false;
    // Only the fixed part, name and extra field are patched; the comment bytes are skipped by len
    // and stay as they are.
    std::vector<uint8_t> rec(fixedLen);
    if (!in.ReadExact(pos + kZipCentralSize, rec.data() + kZipCentralSize, fixedLen - kZipCentralSize))
      return false;
    if (cls.Enciphered) cipher.Decrypt(rec.data() + kZipCentralSize, h.NameLength);
    uint8_t* extra = rec.data() + kZipCentralSize + h.NameLength;
    const OffsetFields f = FindOffsetFields(h, extra, h.ExtraLength);
    // The stored offset plus OffsetAdjust gives the header's absolute position in the archive
    // file. Checking for a local signature there ensures that a wrong offset is not shifted
    // blindly.
    const int64_t local = static_cast<int64_t>(ReadOffset(h, extra, f)) + loc.OffsetAdjust;
    if (!HasLocalHeader(in, local)) return false;
    if (!StoreOffset(h, extra, f, static_cast<uint64_t>(local) + shift)) return false;
    h.Store(rec.data());
    if (cls.Enciphered) {
      TZipCrypto enc = HeaderCipher(keys);
      enc.Encrypt(rec.data() + 4, kZipCentralSize - 4);
      enc.Encrypt(rec.data() + kZipCentralSize, h.NameLength);
    }
    AddPatch(out, pos, rec.data(), rec.size());
    ++seen;
    pos += len;
  }
  // When the count is not exact it may have wrapped in a 16-bit field, so both sides are compared
  // modulo 65536: 70000 members match a count of 4464.
  const uint64_t expected = loc.EntryCountExact ? loc.EntryCount : loc.EntryCount % 65536;
  const uint64_t got = loc.EntryCountExact ? seen : seen % 65536;
  return got == expected;
}

// The end record (standard or the engine's 64-bit one) and, when present, the zip64 end
// record and its locator.
bool ShiftEndRecords(RandomAccess& in, const TZipLocation& loc, const TZipHeaderKeys& keys,
                     uint64_t shift, std::vector<TZipPatch>& out) {
  const uint64_t dir = static_cast<uint64_t>(loc.DirStart) + shift;
  const bool zip64 = (loc.HeadFlags & hfZip64End) && loc.Zip64EndPos >= 0;
  uint8_t rec[kZipBigEndSize];
  const size_t size = loc.End.RecordSize();
  const uint64_t endPos = static_cast<uint64_t>(loc.EndPos);
  if (!in.ReadExact(endPos, rec, size)) return false;
  const TZipSigClass cls = ClassifyZipSignature(Get32(rec), TZipRecord::End);
  if (cls.Kind != TZipRecord::End) return false;
  if (cls.Enciphered) HeaderCipher(keys).Decrypt(rec + 4, size - 4);
  TZipEndRecord e;
  e.Parse(rec, loc.End.Big);
  // A standard record holds the new offset directly only below the marker. At or above it the
  // record gets the marker and the zip64 record carries the value; with no zip64 record the shift
  // cannot be stored.
  if (e.Big || dir < kNoOffset32)
    e.DirOffset = dir;
  else if (zip64)
    e.DirOffset = kNoOffset32;  // the zip64 end record carries it
  else
    return false;
  e.Store(rec);
  if (cls.Enciphered) HeaderCipher(keys).Encrypt(rec + 4, size - 4);
  AddPatch(out, endPos, rec, size);
  if (!zip64) return true;

  uint8_t z[kZip64EndSize];
  const uint64_t zPos = static_cast<uint64_t>(loc.Zip64EndPos);
  if (!in.ReadExact(zPos, z, sizeof z)) return false;
  TZip64EndRecord ze;
  ze.Parse(z);
  ze.DirOffset = dir;
  ze.Store(z);
  AddPatch(out, zPos, z, sizeof z);
  // The zip64 locator lies directly before the end record; the check keeps the subtraction from
  // wrapping.
  if (endPos < kZip64LocatorSize) return false;
  const uint64_t lPos = endPos - kZip64LocatorSize;
  uint8_t l[kZip64LocatorSize];
  if (!in.ReadExact(lPos, l, sizeof l) || Get32(l) != kZip64LocatorSig) return false;
  TZip64Locator lo;
  lo.Parse(l);
  // zPos is the zip64 record's position in the archive itself, so the locator gets it moved by the
  // shift like every other offset.
  lo.EndOffset = zPos + shift;
  lo.Store(l);
  AddPatch(out, lPos, l, sizeof l);
  return true;
}

}  // namespace

std::string SfxStubWord(TArcType type) {
  switch (type) {
    case atAce: return "Ace";
    case atArj: return "Arj";
    case atBh: return "Bh";
    case atJar: return "Jar";
    // Both types use the Lha stub; a type that reaches default gets an empty word, which MakeSfx
    // reports as E_BADARCTYPE.
    case atLha: case atLzh: return "Lha";
    case atRar: return "Rar";
    case atZip: return "Zip";
    default: return {};
  }
}

std::string SfxStubFileName(TArcType type) {
  const std::string word = SfxStubWord(type);
  return word.empty() ? std::string() : "vro_" + word + ".SFX";
}

// Only the last extension is cut: "a.tar.gz" becomes "a.tar.exe", and a name without a dot just
// gets ".exe" added.
std::string DefaultSfxTarget(const std::string& archive) {
  size_t cut = archive.size();
  while (cut > 0 && !plat::IsPathSeparator(archive[cut - 1])) --cut;
  std::string name = archive.substr(cut);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  // Only the file name is lower-cased: on a file system that minds case the folder part
  // must stay as it is.
  return archive.substr(0, cut) + LowerCase(name + ".exe");
}

bool SameFileName(const std::string& a, const std::string& b) {
  std::error_code ec;
  // equivalent fails when either file is missing, as a new target usually is, so the text
  // comparison of canonical names decides then.
  if (std::filesystem::equivalent(PathOf(a), PathOf(b), ec) && !ec) return true;
  return SameText(CanonicalName(a), CanonicalName(b));
}

int32_t PlanZipOffsetShift(RandomAccess& in, uint64_t shift, std::vector<TZipPatch>& patches,
                           const TZipHeaderKeys& keys) {
  // The list is emptied at the start and again on any failure, so a caller never applies part of a
  // plan.
  patches.clear();
  TZipReadOptions opt;
  opt.HeaderKeys = keys;
  TZipLocation loc;
  LocateZipDirectory(in, opt, loc);
  if (!loc.EndRecordSeen) return E_SFXNOEND;
  if (!(loc.HeadFlags & hfCentral) || !ShiftCentralHeaders(in, loc, keys, shift, patches) ||
      !ShiftEndRecords(in, loc, keys, shift, patches)) {
    patches.clear();
    return E_SFXSHIFT;
  }
  return 0;
}

}  // namespace vro

// ---- TMakeSFX -------------------------------------------------------------------------

void TMakeSFX::SetArchiveFile(const std::string& name) {
  TZipCommon::SetArchiveFile(name);
  // The base's stored name is preferred, and the given name is used when that is empty. A
  // TargetFile already set is never replaced.
  if (TargetFile.empty() && !name.empty()) TargetFile = vro::DefaultSfxTarget(archiveFile_.empty() ? name : archiveFile_);
}

std::string TMakeSFX::StubPath(const std::string& word) const {
  const std::string dir = vro::DirectoryExists(SfxStubDir) ? SfxStubDir : plat::SystemFolder();
  return plat::JoinPath(dir, "vro_" + word + ".SFX");
}

bool TMakeSFX::ConfirmOverwrite() {
  // Without a handler the question counts as declined.
  if (!RequiredEvent(static_cast<bool>(OnFileExists), "OnFileExists")) return false;
  plat::FileInfo info;
  // The date is 0 when the target's details cannot be read; the handler starts from OverwriteMode
  // and may change it.
  const TDateTime date = plat::GetFileInfo(TargetFile, info) ? vro::UnixToDateTime(info.MTime) : 0;
  TOverwriteMode mode = OverwriteMode;
  OnFileExists(*this, TargetFile, date, mode);
  return mode == omOverwrite;
}

namespace {
// A failure of one of the steps, reported once by the operation.
struct Failure {
  int32_t code;
  std::string detail;
};
}  // namespace

void TMakeSFX::Build(const std::string& stub, uint64_t stubSize) {
  vro::FileAccess archive;
  if (!archive.Open(archiveFile_)) throw Failure{E_OPENFILE, archiveFile_};
  std::vector<vro::TZipPatch> patches;
  if (arcType_ == atZip || arcType_ == atJar) {
    // Called with the default header keys; other archive types get no patches and are copied
    // unchanged.
    const int32_t rc = vro::PlanZipOffsetShift(archive, stubSize, patches);
    if (rc) throw Failure{rc, archiveFile_};
  }
  std::unique_ptr<TFileStream32> stubIn;
  try {
    stubIn = std::make_unique<TFileStream32>(stub, fmOpenRead);
  } catch (const E_RAISE&) {
    throw Failure{E_OPENFILE, stub};
  }
  std::unique_ptr<TTempFileStream> out;
  try {
    out = std::make_unique<TTempFileStream>(TargetFile);
  } catch (const E_RAISE&) {
    throw Failure{E_OPENFILE, TargetFile};
  }
  out->SetCancelFlag(CancelFlag());
  // Progress covers the stub and the archive copies only; it is detached before the patches are
  // written.
  BeginProgress(static_cast<int64_t>(stubSize + archive.Size()));
  out->OnProgress = [this](TStream32&, int64_t n) { AdvanceProgress(n); };
  // The stub may have changed since it was measured: what is written is what was planned for.
  uint8_t more = 0;
  // The patches were planned for stubSize bytes, so a shorter copy or a byte left over in the stub
  // fails the build.
  if (out->CopyFrom(*stubIn, static_cast<int64_t>(stubSize)) != static_cast<int64_t>(stubSize) ||
      stubIn->Read(&more, 1) != 0)
    throw Failure{E_SFXSHIFT, stub};
  std::vector<uint8_t> buf(131072);
  for (uint64_t at = 0; at < archive.Size();) {
    const size_t n = archive.ReadAt(at, buf.data(), buf.size());
    // A read of nothing before the end fails rather than looping forever.
    if (n == 0) throw Failure{E_READFILE, archiveFile_};
    out->WriteBuffer(buf.data(), static_cast<int64_t>(n));
    at += n;
  }
  out->OnProgress = nullptr;
  for (const vro::TZipPatch& p : patches) {
    // Patch offsets are positions in the archive, so the stub's length moves them to where the
    // archive starts in the program.
    out->Seek(static_cast<int64_t>(stubSize + p.Offset), soBeginning);
    out->WriteBuffer(p.Bytes.data(), static_cast<int64_t>(p.Bytes.size()));
  }
  // Reached only after every write; an exception thrown before it skips the commit.
  out->Commit();
}

bool TMakeSFX::MakeSfx() {
  try {
    // The archive is checked before any default target is worked out from its name.
    if (archiveFile_.empty() || !vro::FileExists(archiveFile_))
      throw Failure{E_FILENOTFOUND, archiveFile_};
    if (TargetFile.empty()) TargetFile = vro::DefaultSfxTarget(archiveFile_);
    // Never build over the archive: whatever spelling names it, the source stays.
    if (vro::SameFileName(archiveFile_, TargetFile)) throw Failure{E_SAMENAME, TargetFile};
    const std::string word = vro::SfxStubWord(arcType_);
    if (word.empty()) throw Failure{E_BADARCTYPE, archiveFile_};
    const std::string stub = StubPath(word);
    plat::FileInfo info;
    if (!vro::FileExists(stub) || !plat::GetFileInfo(stub, info)) throw Failure{E_FILENOTFOUND, stub};
    // Larger stubs are refused, since the header limits the stub length to a 16-bit value.
    if (info.Size > vro::kSfxMaxStub) throw Failure{E_SFXSTUBSIZE, stub};
    // A declined overwrite returns false without reporting an error.
    if (vro::PathExists(TargetFile) && !ConfirmOverwrite()) return false;
    Build(stub, info.Size);
    return true;
  } catch (const Failure& f) {
    ReportError(f.code, f.detail);
  } catch (const E_RAISE& e) {
    // A failed write inside the copy (the temporary program is gone); a cancel was reported
    // when the flag was set.
    if (!(e.ECode == E_CANCELED && Cancel())) ReportError(e.ECode, e.Detail);
  } catch (const std::exception&) {
    // Any other standard exception is reported under one general code.
    ReportError(25355);  // "Unknown error"
  }
  return false;
}
