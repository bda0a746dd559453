#include "engine/core/vroVireo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/codec/CodecIO.h"
#include "engine/codec/Gzip.h"
#include "engine/codec/UUDecode.h"
#include "engine/codec/UnixCompress.h"
#include "engine/tar/vroTar.h"
#include "engine/core/vroText.h"
#include "engine/core/vroStreams.h"
#include "engine/ace/vroAceHeader.h"
#include "engine/arc/vroArcHeader.h"
#include "engine/arj/vroArjHeader.h"
#include "engine/bh/vroBhHeader.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/cab/vroCabHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/ha/vroHaHeader.h"
#include "engine/lha/vroLhaHeader.h"
#include "engine/rar/vroRarHeader.h"
#include "engine/core/vroSelect.h"
#include "engine/tar/vroTarHeader.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zoo/vroZooHeader.h"

using vro::TEntry;

namespace {

// Sequential reads over a RandomAccess from a position (for the stream-shaped header
// readers).
class AccessSource final : public vro::ByteSource {
 public:
  AccessSource(vro::RandomAccess& in, uint64_t pos) : in_(in), pos_(pos) {}
  size_t Read(uint8_t* buf, size_t n) override {
    const size_t got = in_.ReadAt(pos_, buf, n);
    pos_ += got;
    return got;
  }
  uint64_t Position() const { return pos_; }

 private:
  vro::RandomAccess& in_;
  uint64_t pos_;
};

// Counts bytes instead of keeping them.
class CountingSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { Count += n; }
  uint64_t Count = 0;
};

// Counts and sums the decoded bytes (a gzip file of several members has no stored CRC-32
// of its whole content).
class CrcCountingSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t* p, size_t n) override {
    Count += n;
    Crc.Update(p, n);
  }
  uint64_t Count = 0;
  vro::TCrc32 Crc;
};

std::string WithSeparators(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

uint64_t ArchiveStartOf(const TZipCommon& c) { return c.ArchiveStart > 0 ? uint64_t(c.ArchiveStart) : 0; }

// The current name with the extension's letters lowered (".C00" -> ".c00").
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name;
  std::string s = name;
  for (size_t i = dot; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

}  // namespace

TVireo::TVireo() {
  RecurseDirs = true;
  SetZipCmntBufSize(32000);
}

TVireo::~TVireo() = default;

std::string TVireo::ConvertName(const std::string& raw) const {
  return WithSeparators(TranslateOemChar ? plat::OemToUtf8(raw) : plat::AnsiToUtf8(raw));
}

// Tools on Unix store names in the locale's bytes, UTF-8 in practice, whatever host they
// claim; an OEM name with high bytes is almost never valid UTF-8.
std::string TVireo::ConvertLocaleName(const std::string& raw) const {
  const bool high = std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return high && plat::IsValidUtf8(raw) ? WithSeparators(raw) : ConvertName(raw);
}

bool TVireo::Activate() {
  if (busy_) return false;
  busy_ = true;
  struct Clear {
    TVireo& v;
    ~Clear() {
      v.file_.reset();
      v.busy_ = false;
    }
  } clear{*this};
  fileCount_ = 0;
  totalPacked_ = totalUnpacked_ = 0;
  headers_ = 0;
  countHint_ = 0;
  entry_ = TEntry();
  VolumeName = archiveFile_;
  try {
    if (archiveFile_.empty() || !vro::FileExists(archiveFile_)) FatalError(E_FILENOTFOUND);
    if (!OnRead) FatalError(E_REQUIREDEVENT, "OnRead");
    file_ = std::make_unique<vro::FileAccess>();
    if (!file_->Open(archiveFile_)) {
      ReportError(E_OPENFILE, {}, archiveFile_);
      return true;
    }
    ArchiveSize = static_cast<int64_t>(file_->Size());
    if (OnActivate) OnActivate(*this);
    Timer.Start();
    Run();
    Timer.Stop();
    file_.reset();
    if (OnTotals)
      OnTotals(*this, totalUnpacked_, totalPacked_,
               vro::CompressionRatio(uint64_t(totalUnpacked_), uint64_t(totalPacked_)), fileCount_);
    if (OnDeactivate) OnDeactivate(*this);
    ReportElapsedTime();
    return true;
  } catch (const E_RAISE&) {
    return false;
  } catch (...) {
    return false;
  }
}

void TVireo::Run() {
  switch (arcType_) {
    case atZip: case atZipExe: case atJar: case atJarExe: case atZipMV: case atZipDS:
      return ListZip();
    case atLha: case atLhaExe: case atLzh: case atLzhExe:
      return ListLha();
    case atArj: case atArjExe:
      return ListArj();
    case atArc: case atArcExe: case atPak: case atPakExe:
      return ListArc();
    case atZoo:
      return ListZoo();
    case atBh: case atBhExe:
      return ListBh();
    case atCab: case atCabExe:
      return ListCab();
    case atRar: case atRarExe:
      return ListRar();
    case atAce: case atAceExe:
      return ListAce();
    case atTar:
      return ListTar();
    case atGZip:
    case atTarGZip:
      return ListGzip();
    case atUUE:
    case atB64:
      return ListUU();
    case atHA:
      return ListHa();
    case atMsGZ:
      return ListMsGz();
    default:
      ReportError(E_BADARCTYPE, {}, archiveFile_);
  }
}

bool TVireo::Advance(uint64_t pos, uint64_t next) {
  return !Cancel() && next > pos && next < file_->Size() && ++headers_ < MaxHeaders;
}

bool TVireo::Member(TEntry e, bool folder, bool selectable) {
  if (OnReadFile) OnReadFile(*this, e.FileName);
  if (ProcessMessages) ProcessMessages();
  if (Cancel()) return false;
  if (folder) {
    e.ExternalAttr |= 0x10;
    if (e.FileName.empty() || e.FileName.back() != '\\') e.FileName += '\\';
  }
  if (selectable) {
    std::string name = e.FileName;
    if (folder && !name.empty()) name.pop_back();
    if (!Selected(name)) return true;
  }
  if (folder) {
    if (!ShowEmptyDirs) return true;
    ++fileCount_;
  } else {
    CountOnly(e);
  }
  e.Ratio = vro::CompressionRatio(e.UnpackedSize, e.PackedSize);
  e.FileCount = static_cast<uint32_t>(fileCount_);
  if (e.VolumeName.empty()) e.VolumeName = VolumeName;
  entry_ = std::move(e);
  CurrentFile = entry_.FileName;
  if (OnReadBegin) OnReadBegin(*this);
  OnRead(*this, static_cast<int32_t>(static_cast<uint32_t>(entry_.HeaderOffset)), fileCount_);
  if (OnReadEnd) OnReadEnd(*this);
  return !Cancel();
}

// An empty FileSpec lists every member ExcludeSpec leaves.
bool TVireo::Selected(const std::string& name) {
  if (!FileSpec.empty()) return IsMemberSelected(name);
  if (!vro::MatchesAnyMask(ExcludeSpec, name)) return true;
  if (OnExcludeFile) OnExcludeFile(*this, name);
  return false;
}

void TVireo::CountOnly(const TEntry& e) {
  ++fileCount_;
  totalPacked_ += static_cast<int64_t>(e.PackedSize);
  totalUnpacked_ += static_cast<int64_t>(e.UnpackedSize);
}

bool TVireo::NextVolumeFile(const std::string& stored) {
  std::string name;
  if (!stored.empty()) {
    name = (std::filesystem::path(archiveFile_).parent_path() / stored).string();
    if (OnNextVolume) {
      bool cancel = false;
      OnNextVolume(*this, name, VolumeNamer().Volumes() + 1, vro::FileExists(name), cancel);
      if (cancel) {
        SetCancel(true);
        return false;
      }
    }
  } else if (OnNextVolume) {
    try {
      name = NextVolume();
    } catch (const E_RAISE&) {
      SetCancel(true);
      return false;
    }
  } else {
    if (!VolumeNamer().Prepared()) VolumeNamer().Prepare(archiveFile_, arcType_);
    name = VolumeNamer().Next();
    if (!name.empty() && !vro::FileExists(name) && vro::FileExists(LowerExtension(name)))
      name = LowerExtension(name);
    // ACE writes its continuations as .c00, .c01 ...
    if (!name.empty() && !vro::FileExists(name) && (arcType_ == atAce || arcType_ == atAceExe)) {
      char ext[8];
      std::snprintf(ext, sizeof ext, ".c%02d", (VolumeNamer().Volumes() - 2) % 100);
      const std::string alt = std::filesystem::path(archiveFile_).replace_extension(ext).string();
      if (vro::FileExists(alt)) name = alt;
    }
  }
  auto next = std::make_unique<vro::FileAccess>();
  if (name.empty() || !vro::FileExists(name) || !next->Open(name)) {
    ReportError(E_OPENFILE, "next volume missing", name.empty() ? archiveFile_ : name);
    return false;
  }
  file_ = std::move(next);
  VolumeName = name;
  return true;
}

// ---- zip ------------------------------------------------------------------------------

bool TVireo::OpenSplitVolumes(vro::TZipVolumeSet& set) {
  const uint32_t count = vro::SplitZipVolumeCount(*file_);
  if (count < 2 || count > static_cast<uint32_t>(vro::kMaxVolumes)) return false;
  for (uint32_t n = 1; n < count; ++n)
    if (!set.Add(vro::SplitZipVolumeName(archiveFile_, static_cast<int>(n)))) return false;
  return set.Add(archiveFile_);
}

void TVireo::ListZip() {
  vro::TZipReadOptions opt;
  opt.TranslateOemChar = TranslateOemChar;
  opt.Jar = arcType_ == atJar || arcType_ == atJarExe;
  opt.Spanned = arcType_ == atZipDS || arcType_ == atZipMV;
  opt.DiskSpannedLabels = arcType_ == atZipDS;
  opt.Cancel = CancelFlag();
  opt.OnError = [this](int32_t code, const std::string& name) {
    ReportError(code, {}, name.empty() ? archiveFile_ : name);
  };
  opt.OnCorruptZipHeader = [this](uint8_t flags) {
    if (!OnCorruptZipHeader) {
      ReportError(E_REQUIREDEVENT, "OnCorruptZipHeader");
      return false;
    }
    bool cancel = true;
    OnCorruptZipHeader(*this, flags, cancel);
    return cancel;
  };
  // A split set whose volumes all lie beside it is read whole, so every member is checked
  // against its local header; otherwise its directory alone is listed.
  vro::TZipVolumeSet volumes;
  vro::RandomAccess* in = file_.get();
  if (arcType_ == atZipMV && OpenSplitVolumes(volumes)) {
    in = &volumes;
    opt.DiskBases = volumes.Bases();
  }
  vro::TZipDirectory dir;
  if (!vro::ReadZipDirectory(*in, opt, dir)) {
    if (!dir.Location.EndRecordSeen) ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  countHint_ = dir.Members.size();
  const bool warnEach = !opt.Spanned && !dir.LocalScan && !(dir.Location.HeadFlags & vro::hfLocal);
  for (const vro::TZipMember& m : dir.Members) {
    TEntry e;
    vro::FillZipEntry(m, arcType_, e);
    // The 12-byte header of the traditional cipher is not member data.
    if (m.Encrypted && !m.Aes && !m.StrongEncryption && m.PackedSize >= 12) e.PackedSize = m.PackedSize - 12;
    if (dir.LocalScan) e.InternalAttr = 0, e.ExternalAttr = 0;
    if (m.ExternalAttr & 0x18) e.MethodName.clear();
    if (warnEach) ReportError(E_BADHEADER, {}, e.FileName);
    const bool folder = m.Folder;
    if (folder && !e.FileName.empty() && e.FileName.back() == '\\') e.FileName.pop_back();
    if (!Member(std::move(e), folder)) return;
  }
}

// ---- LHA ------------------------------------------------------------------------------

void TVireo::ListLha() {
  uint64_t pos = ArchiveStartOf(*this);
  while (!Cancel()) {
    AccessSource src(*file_, pos);
    vro::TLhaHeader h;
    try {
      if (!vro::ReadLhaHeader(src, h)) return;
    } catch (const E_RAISE& x) {
      ReportError(x.ECode, {}, fileCount_ ? CurrentFile : archiveFile_);
      return;
    }
    TEntry e;
    std::string name = vro::LhaNameToUtf8(h, TranslateOemChar);
    if (h.IsDir && !name.empty() && name.back() == '\\') name.pop_back();
    e.FileName = WithSeparators(name);
    e.FileDateTime = h.TimeIsUnix ? vro::UnixToDateTime(h.Time) : vro::DosToDateTime(h.Time);
    e.PackedSize = h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc;
    e.MethodCode = h.MethodId.size() > 3 ? static_cast<uint8_t>(h.MethodId[3]) : 0;
    vro::TMethodQuery q;
    q.Code = e.MethodCode;
    q.Folder = h.IsDir;
    e.MethodName = vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr;
    e.InternalAttr = 32;
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), h.IsDir)) return;
    const uint64_t next = pos + h.HeaderSize + h.PackedSize;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// ---- ARJ ------------------------------------------------------------------------------

void TVireo::ListArj() {
  vro::TArjHeader main;
  uint64_t pos = ArchiveStartOf(*this);
  if (!vro::ReadArjHeader(*file_, pos, main) || main.FileType != vro::kArjMain) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  const bool multiVolume = main.Flags & vro::kArjVolume;
  pos = main.NextOffset;
  vro::TArjHeader h;
  while (!Cancel() && vro::ReadArjHeader(*file_, pos, h)) {
    const uint64_t headerPos = pos;
    uint64_t next = h.NextOffset;
    uint64_t packed = h.PackedSize;
    uint64_t orig = h.OrigSize;
    const bool continued = multiVolume && (h.Flags & vro::kArjExtFile);
    vro::TArjHeader first = h;
    bool switched = false;
    // A member split over volumes is listed once with the sizes of all its parts.
    while (!Cancel() && (h.Flags & vro::kArjVolume)) {
      if (!NextVolumeFile()) return;
      switched = true;
      vro::TArjHeader vmain;
      if (!vro::ReadArjHeader(*file_, 0, vmain) || !vro::ReadArjHeader(*file_, vmain.NextOffset, h)) {
        ReportError(E_BADHEADER, {}, VolumeName);
        return;
      }
      packed += h.PackedSize;
      orig += h.OrigSize;

      next = h.NextOffset;
    }
    if (!continued && first.FileType != vro::kArjLabel) {
      TEntry e;
      e.FileName = ConvertLocaleName(first.Name);
      e.FileDateTime = vro::DosToDateTime(first.DosDateTime);
      e.VersionMadeBy = first.Version;
      e.VersionNeeded = first.MinVersion;
      e.PackedSize = packed;
      e.UnpackedSize = orig;
      e.FileCRC = first.Crc32;
      e.Encrypted = first.Flags & vro::kArjGarbled;
      e.MethodCode = first.Method;
      const bool folder = first.FileType == vro::kArjFolder;
      vro::TMethodQuery q;
      q.Code = first.Method;
      q.Folder = folder;
      e.MethodName = vro::MethodName(arcType_, q);
      // Unix hosts store the mode; only the folder bit is carried over then.
      const uint32_t attr = first.HostOS == 2 ? (folder ? 0x10u : 0x20u) : first.FileMode;
      e.ExternalAttr = attr;
      e.InternalAttr = static_cast<uint16_t>(attr);
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), folder)) return;
    }
    if (!Advance(switched ? 0 : pos, next)) return;
    pos = next;
  }
}

// ---- ARC and PAK ----------------------------------------------------------------------

void TVireo::ListArc() {
  uint64_t pos = ArchiveStartOf(*this);
  std::vector<std::string> folders;
  vro::TArcHeader h;
  while (!Cancel() && vro::ReadArcHeader(*file_, pos, h)) {
    uint64_t next = h.DataOffset + h.PackedSize;
    if (h.Type == vro::kArcEnd) return;
    if (h.Type == vro::kArcFolderEnd) {
      if (folders.empty()) return;
      folders.pop_back();
      next = h.DataOffset;
    } else {
      std::string prefix;
      for (const std::string& f : folders) prefix += f + "\\";
      const bool folder = h.Type == vro::kArcFolder;
      const bool info = h.Type >= 20 && h.Type < 30;  // comments and other records
      if (!info) {
        TEntry e;
        e.FileName = prefix + ConvertName(h.Name);
        e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
        e.PackedSize = folder ? 0 : h.PackedSize;
        e.UnpackedSize = folder ? 0 : h.OrigSize;
        e.FileCRC = h.Crc16;
        e.MethodCode = h.Type;
        vro::TMethodQuery q;
        q.Code = h.Type;
        q.Folder = folder;
        e.MethodName = vro::MethodName(arcType_, q);
        e.ExternalAttr = e.InternalAttr = folder ? 16 : 32;
        e.HeaderOffset = static_cast<int64_t>(pos);
        if (!Member(std::move(e), folder)) return;
      }
      if (folder) {
        folders.push_back(ConvertName(h.Name));
        next = h.DataOffset;  // the folder's members follow its header
        if (folders.size() > 64) return;
      }
    }
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// ---- ZOO ------------------------------------------------------------------------------

void TVireo::ListZoo() {
  const uint64_t start = ArchiveStartOf(*this);
  vro::TZooArchive a;
  if (!vro::ReadZooArchive(*file_, start, a)) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  uint64_t pos = start + a.FirstEntry;
  vro::TZooEntry z;
  while (!Cancel() && vro::ReadZooEntry(*file_, pos, z) && z.Next > 0) {
    if (!z.Deleted) {
      TEntry e;
      std::string name = z.Folder.empty() ? z.Name : z.Folder + "/" + z.Name;
      e.FileName = ConvertName(name);
      e.FileDateTime = vro::DosToDateTime(z.DosDateTime);
      e.VersionMadeBy = z.Major;
      e.VersionNeeded = z.Minor;
      e.PackedSize = z.PackedSize;
      e.UnpackedSize = z.OrigSize;
      e.FileCRC = z.Crc16;
      e.MethodCode = z.Method;
      vro::TMethodQuery q;
      q.Code = z.Method;
      e.MethodName = vro::MethodName(arcType_, q);
      e.ExternalAttr = 32;
      e.InternalAttr = 32;
      e.HeaderOffset = static_cast<int64_t>(pos);
      if (!Member(std::move(e), false)) return;
    }
    const uint64_t next = start + z.Next;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// ---- BH -------------------------------------------------------------------------------

void TVireo::ListBh() {
  uint64_t pos = ArchiveStartOf(*this);
  vro::TBhHeader h;
  while (!Cancel() && vro::ReadBhHeader(*file_, pos, h)) {
    TEntry e;
    e.FileName = ConvertName(h.Name);
    const bool folder = h.Attr & 0x10;
    if (folder && !e.FileName.empty() && e.FileName.back() == '\\') e.FileName.pop_back();
    e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
    e.VersionMadeBy = e.VersionNeeded = h.Version;
    e.PackedSize = h.Encrypted() && h.PackedSize >= 12 ? h.PackedSize - 12 : h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc32;
    e.Encrypted = h.Encrypted();
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Method;
    q.Flags = h.Flags >> 1;
    e.MethodName = vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr;
    e.InternalAttr = static_cast<uint16_t>(h.Attr);
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), folder)) return;
    const uint64_t next = h.DataOffset + h.PackedSize;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// ---- CAB ------------------------------------------------------------------------------

void TVireo::ListCab() {
  uint64_t start = ArchiveStartOf(*this);
  for (int volume = 0; volume < vro::kMaxVolumes && !Cancel(); ++volume) {
    vro::TCabinet cab;
    bool truncated = false;
    if (!vro::ReadCabinet(*file_, start, cab, &truncated)) {
      ReportError(E_BADHEADER, {}, VolumeName);
      return;
    }
    if (truncated) ReportError(E_BADHEADER, {}, VolumeName);
    for (const vro::TCabFile& f : cab.Files) {
      TEntry e;
      const bool utf8 = f.Attr & vro::kCabAttrUtf8;
      e.FileName = utf8 ? WithSeparators(f.Name) : ConvertName(f.Name);
      e.FileDateTime = vro::DosToDateTime(f.DosDateTime);
      e.PackedSize = e.UnpackedSize = f.Size;
      const uint16_t folderIndex =
          f.Folder == vro::kCabToNext ? uint16_t(cab.FolderCount ? cab.FolderCount - 1 : 0)
                                      : f.Folder >= vro::kCabFromPrev ? 0 : f.Folder;
      const uint16_t method = folderIndex < cab.FolderMethods.size() ? cab.FolderMethods[folderIndex] : 0;
      e.MethodCode = method;
      vro::TMethodQuery q;
      q.Code = method;
      e.MethodName = vro::MethodName(arcType_, q);
      e.ExternalAttr = f.Attr & 0x3F;
      e.InternalAttr = f.Attr & 0x3F;
      e.HeaderOffset = static_cast<int64_t>(f.HeaderOffset);
      // A file continued from the previous cabinet was listed there already.
      if (volume > 0 && (f.Folder == vro::kCabFromPrev || f.Folder == vro::kCabPrevAndNext)) {
        if (OnReadFile) OnReadFile(*this, e.FileName);
        continue;
      }
      if (!Member(std::move(e), f.Attr & 0x10)) return;
    }
    if (!(cab.Flags & vro::kCabNextCabinet) || cab.NextCabinet.empty()) return;
    const std::string nextName =
        (std::filesystem::path(archiveFile_).parent_path() / cab.NextCabinet).string();
    if (plat::FromUtf8(nextName, plat::cpAnsiLatin1) == plat::FromUtf8(archiveFile_, plat::cpAnsiLatin1) ||
        nextName == VolumeName)
      return;
    if (!NextVolumeFile(cab.NextCabinet)) return;
    start = 0;
  }
}

// ---- RAR ------------------------------------------------------------------------------

void TVireo::ListRar() {
  const uint64_t start = ArchiveStartOf(*this);
  size_t marker = 0;
  switch (vro::RarMarker(*file_, start, marker)) {
    case vro::TRarFormat::Rar4: return ListRar4(start + marker);
    case vro::TRarFormat::Rar5: return ListRar5(start + marker);
    default: ReportError(E_BADHEADER, {}, archiveFile_);
  }
}

namespace {
void FillRarEntry(const vro::TRarBlock& b, TArcType type, TEntry& e) {
  e.FileDateTime = b.HasUnixTime ? vro::UnixToDateTime(b.UnixTime) : vro::DosToDateTime(b.DosDateTime);
  e.VersionMadeBy = b.UnpackVersion;
  e.PackedSize = b.PackedSize;
  e.UnpackedSize = b.OrigSize;
  e.FileCRC = b.Crc32;
  e.Encrypted = b.Encrypted;
  e.MethodCode = b.Method;
  vro::TMethodQuery q;
  q.Code = b.Method < 0x30 ? b.Method + uint32_t('0') : b.Method;
  q.Folder = b.Folder;
  e.MethodName = vro::MethodName(type, q);
  // Unix hosts store the mode: folder or file only.
  const bool unixHost = b.HostOS == 3 || (b.HasUnixTime && b.HostOS == 1);
  const uint32_t attr = unixHost ? (b.Folder ? 16u : 32u) : (b.Attr & 0xFFFF);
  e.ExternalAttr = attr;
  e.InternalAttr = static_cast<uint16_t>(attr);
}
}  // namespace

void TVireo::ListRar4(uint64_t pos) {
  vro::TRarBlock b;
  uint64_t split = 0;  // packed bytes of the earlier parts of a split member
  while (!Cancel() && vro::ReadRar4Block(*file_, pos, b)) {
    const uint64_t headerPos = pos;
    uint64_t next = b.NextOffset;
    if (b.Type == vro::kRar4Main && (b.MainFlags & vro::kRar4MainEncryptedHeaders)) {
      ReportError(E_NOPASSWORD, "encrypted headers", archiveFile_);
      return;
    }
    if (b.Type == vro::kRar4End) {
      if (!(b.Flags & 0x01)) return;  // no further volume
    }
    if (b.Member && !(b.Flags & vro::kRar4Skip)) {
      if (b.SplitAfter) {
        split += b.PackedSize;
        if (!NextVolumeFile()) return;
        size_t marker = 0;
        vro::TRarBlock main;
        if (vro::RarMarker(*file_, 0, marker) != vro::TRarFormat::Rar4 ||
            !vro::ReadRar4Block(*file_, marker, main)) {
          ReportError(E_READFILE, {}, VolumeName);
          return;
        }
        pos = main.NextOffset;
        continue;
      }
      TEntry e;
      e.FileName = b.NameIsUtf8 ? WithSeparators(b.Name) : ConvertLocaleName(b.Name);
      FillRarEntry(b, arcType_, e);
      e.PackedSize += split;
      split = 0;
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), b.Folder)) return;
    }
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

void TVireo::ListRar5(uint64_t pos) {
  vro::TRarBlock b;
  uint64_t split = 0;
  while (!Cancel() && vro::ReadRar5Block(*file_, pos, b)) {
    const uint64_t headerPos = pos;
    if (b.Type == vro::kRar5Encryption) {
      ReportError(E_NOPASSWORD, "encrypted headers", archiveFile_);
      return;
    }
    if (b.Type == vro::kRar5End) return;
    if (b.Member) {
      if (b.SplitAfter) {
        split += b.PackedSize;
        if (!NextVolumeFile()) return;
        size_t marker = 0;
        vro::TRarBlock main;
        if (vro::RarMarker(*file_, 0, marker) != vro::TRarFormat::Rar5 ||
            !vro::ReadRar5Block(*file_, marker, main)) {
          ReportError(E_READFILE, {}, VolumeName);
          return;
        }
        pos = main.NextOffset;
        continue;
      }
      TEntry e;
      e.FileName = WithSeparators(b.Name);
      FillRarEntry(b, arcType_, e);
      e.PackedSize += split;
      split = 0;
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), b.Folder)) return;
    }
    if (!Advance(pos, b.NextOffset)) return;
    pos = b.NextOffset;
  }
}

// ---- ACE ------------------------------------------------------------------------------

void TVireo::ListAce() {
  uint64_t pos = ArchiveStartOf(*this);
  vro::TAceHeader h;
  if (!vro::IsAceMainHeader(*file_, pos) || !vro::ReadAceHeader(*file_, pos, h)) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  pos = h.NextOffset;
  uint64_t split = 0;
  while (!Cancel() && vro::ReadAceHeader(*file_, pos, h)) {
    if (h.Type != vro::kAceFile) {
      if (h.Type == vro::kAceMain) return;
      if (!Advance(pos, h.NextOffset)) return;
      pos = h.NextOffset;
      continue;
    }
    const uint64_t headerPos = pos;
    if (h.Flags & vro::kAceSplitAfter) {
      split += h.PackedSize;
      if (!NextVolumeFile()) return;
      vro::TAceHeader vmain;
      if (!vro::IsAceMainHeader(*file_, 0) || !vro::ReadAceHeader(*file_, 0, vmain)) {
        ReportError(E_BADHEADER, {}, VolumeName);
        return;
      }
      pos = vmain.NextOffset;
      continue;
    }
    TEntry e;
    e.FileName = ConvertName(h.Name);
    const bool folder = h.Attr & 0x10;
    e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
    e.PackedSize = h.PackedSize + split;
    split = 0;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = ~h.Crc32;  // ACE keeps the CRC-32 without its final inversion
    e.Encrypted = h.Flags & vro::kAcePassword;
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Quality;
    e.MethodName = h.Method == 0 ? std::string("Stored") : vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr & 0xFFFF;
    e.InternalAttr = static_cast<uint16_t>(h.Attr);
    e.HeaderOffset = static_cast<int64_t>(headerPos);
    if (!Member(std::move(e), folder)) return;
    if (!Advance(pos, h.NextOffset)) return;
    pos = h.NextOffset;
  }
}

// ---- tar ------------------------------------------------------------------------------

void TVireo::ListTar() {
  AccessSource src(*file_, ArchiveStartOf(*this));
  ListTarStream(src, ArchiveStartOf(*this));
}

// The members of a tar read from `src`; offsets count from `base`.
void TVireo::ListTarStream(vro::ByteSource& src, uint64_t base) {
  vro::TarReader reader(src);
  vro::TarEntry t;
  try {
    while (!Cancel() && ++headers_ < MaxHeaders && reader.Next(t)) {
      if (t.Kind == vro::TarKind::Volume || t.Kind == vro::TarKind::Continuation) {
        reader.SkipData();
        continue;
      }
      TEntry e;
      std::string name = t.Name;
      const bool folder = t.Kind == vro::TarKind::Folder;
      if (folder && !name.empty() && name.back() == '/') name.pop_back();
      e.FileName = WithSeparators(name);
      e.FileDateTime = vro::UnixToDateTime(t.MTime);
      e.PackedSize = e.UnpackedSize = folder ? 0 : t.Size;
      e.FileCRC = t.Checksum;
      vro::TMethodQuery q;
      q.Folder = folder;
      q.Code = t.Kind == vro::TarKind::File || folder ? 0 : 1;
      e.MethodName = vro::MethodName(atTar, q);
      e.ExternalAttr = folder ? 16 : 0;
      e.HeaderOffset = static_cast<int64_t>(t.HeaderOffset + base);
      if (!Member(std::move(e), folder)) return;
      reader.SkipData();
    }
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, fileCount_ ? CurrentFile : archiveFile_);
  }
}

// ---- gzip and .Z ----------------------------------------------------------------------

namespace {

// A name that promises a tar inside the compression: such an archive lists the tar's
// members (when its content is one); any other gzip lists its one compressed file.
bool TarInsideByName(const std::string& path) {
  for (const char* ext : {".tgz", ".taz", ".tar.gz", ".tar.gzip", ".tar.z"})
    if (vro::EndsText(ext, path)) return true;
  return false;
}

// The first bytes of a decoded stream: up to `n`.
std::vector<uint8_t> Peek(vro::ByteSource& src, size_t n) {
  std::vector<uint8_t> head(n);
  size_t have = 0;
  while (have < n) {
    const size_t got = src.Read(head.data() + have, n - have);
    if (!got) break;
    have += got;
  }
  head.resize(have);
  return head;
}

bool StartsWithTar(const std::vector<uint8_t>& head) {
  return head.size() > vro::kTarBlock && vro::TarChecksumOk(head.data());
}

}  // namespace

bool TVireo::ListNestedTar(uint64_t start, bool unixCompress) {
  try {
    if (!unixCompress) {
      AccessSource peekIn(*file_, start);
      vro::GzipSource peek(peekIn);
      if (!StartsWithTar(Peek(peek, vro::kTarBlock + 1))) return false;
      AccessSource in(*file_, start);
      vro::GzipSource gz(in);
      ListTarStream(gz, 0);
      return true;
    }
    // The LZW decoder pushes its output: the tar goes through a temporary file.
    struct Scratch {
      std::string Path;
      ~Scratch() { vro::RemoveFile(Path); }
    } scratch{vro::TempNameIn(TempDir())};
    {
      AccessSource in(*file_, start);
      TFileStream32 tar(scratch.Path, fmCreate);
      vro::TStreamSink sink(tar);
      vro::UnixDecompress(in, sink);
    }
    TFileStream32 tar(scratch.Path, fmOpenRead);
    vro::TStreamSource peek(tar);
    if (!StartsWithTar(Peek(peek, vro::kTarBlock + 1))) return false;
    tar.SetPosition(0);
    vro::TStreamSource src(tar);
    ListTarStream(src, 0);
    return true;
  } catch (const E_RAISE&) {
    return false;  // not decodable: listed as the one compressed file, which reports why
  }
}

void TVireo::ListGzip() {
  const uint64_t start = ArchiveStartOf(*this);
  const std::string base = std::filesystem::path(archiveFile_).stem().string();
  uint8_t magic[2] = {};
  if (!file_->ReadExact(start, magic, 2)) return;
  if ((ArcType() == atTarGZip || TarInsideByName(archiveFile_)) &&
      (vro::UnixCompressMagic(magic) || vro::GzipMagic(magic)) &&
      ListNestedTar(start, vro::UnixCompressMagic(magic)))
    return;
  if (vro::UnixCompressMagic(magic)) {
    AccessSource src(*file_, start);
    CountingSink sink;
    TEntry e;
    e.FileName = WithSeparators(base);
    e.PackedSize = file_->Size() - start;
    try {
      vro::UnixDecompress(src, sink);
    } catch (const E_RAISE& x) {
      ReportError(x.ECode, {}, archiveFile_);
    }
    e.UnpackedSize = sink.Count;
    // compress keeps no date: the file's own stands for it.
    e.FileDateTime = vro::FileModifiedDate(archiveFile_);
    // Byte 2 is the code width and block flag; every width is the same LZW method.
    uint8_t flags = 0;
    file_->ReadExact(start + 2, &flags, 1);
    e.MethodCode = flags;
    vro::TMethodQuery q;
    q.Code = 144;
    q.Magic = 0x1F9D;
    e.MethodName = vro::MethodName(atGZip, q);
    e.HeaderOffset = static_cast<int64_t>(start);
    Member(std::move(e), false, false);
    return;
  }
  // However many members it has, a gzip file decodes into the one file that extraction
  // writes (and gzip -d): one row, named and dated by the first header, with the size and
  // CRC-32 of the whole content.
  AccessSource src(*file_, start);
  CrcCountingSink sink;
  vro::GzipStreamInfo info;
  bool whole = true;
  try {
    info = vro::GzipDecompress(src, sink);
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, archiveFile_);
    whole = false;
  }
  vro::GzipHeader h;
  if (whole) {
    h = info.Members.at(0).Header;
  } else {
    AccessSource again(*file_, start);  // the first header still names the member
    vro::BufferedSource buffered(again);
    try {
      h = vro::GzipReadHeader(buffered);
    } catch (const E_RAISE&) {
      return;
    }
  }
  TEntry e;
  e.FileName = WithSeparators(h.HasName ? ConvertName(h.Name) : base);
  e.FileDateTime = h.MTime ? vro::UnixToDateTime(h.MTime) : vro::FileModifiedDate(archiveFile_);
  e.PackedSize = file_->Size() - start;
  e.UnpackedSize = whole ? sink.Count : 0;
  e.FileCRC = whole ? sink.Crc.Value : 0;
  e.MethodCode = h.Method;
  vro::TMethodQuery q;
  q.Code = h.Method;
  q.Magic = static_cast<uint16_t>(0x1F00 | h.Magic2);
  e.MethodName = vro::MethodName(atGZip, q);
  e.HeaderOffset = static_cast<int64_t>(start);
  Member(std::move(e), false, false);
}

// ---- uuencode, xxencode, Base64 ------------------------------------------------------

// One member per encoded file of the text, with its decoded size; the encodings carry no
// date or check value, so the date is the file's own and the CRC 0.
void TVireo::ListUU() {
  AccessSource src(*file_, ArchiveStartOf(*this));
  vro::UUDecoder dec(src, ArcType() == atB64 ? B64Decode : uudecode, MaxHeaderLines);
  const TDateTime date = vro::FileModifiedDate(archiveFile_);
  vro::UUFileInfo f;
  try {
    while (!Cancel() && ++headers_ < MaxHeaders && dec.FindNext(f)) {
      CountingSink sink;
      bool whole = true;
      try {
        dec.Decode(sink);
      } catch (const E_RAISE& x) {
        ReportError(x.ECode, x.Detail, f.Name);
        whole = false;
      }
      TEntry e;
      e.FileName = ConvertLocaleName(f.Name);
      e.PackedSize = static_cast<uint64_t>(ArchiveSize);
      e.UnpackedSize = sink.Count;
      e.FileDateTime = date;
      e.ExternalAttr = e.InternalAttr = 32;
      e.HeaderOffset = 0;
      if (!Member(std::move(e), false, false) || !whole) return;
    }
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, archiveFile_);
  }
}

// ---- HA -------------------------------------------------------------------------------

void TVireo::ListHa() {
  uint64_t pos = ArchiveStartOf(*this) + vro::kHaArchiveHeader;
  vro::THaHeader h;
  while (!Cancel() && vro::ReadHaHeader(*file_, pos, h)) {
    TEntry e;
    const bool folder = h.Method == vro::kHaMethodDir;
    std::string path = h.Path;
    std::replace(path.begin(), path.end(), '\xFF', '\\');
    if (!path.empty() && path.back() != '\\') path += '\\';
    e.FileName = ConvertName(path + h.Name);
    e.FileDateTime = vro::UnixToDateTime(h.UnixTime);
    e.VersionMadeBy = e.VersionNeeded = h.Version;
    e.PackedSize = h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc32;
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Method;
    e.MethodName = vro::MethodName(atHA, q);
    e.ExternalAttr = e.InternalAttr = 32;
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), folder)) return;
    const uint64_t next = h.DataOffset + h.PackedSize;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// ---- atMsGZ ---------------------------------------------------------------------------

// The directory records follow a chain of length-prefixed blocks whose first length sits
// in the file header; each record is 29 bytes, its name after it.
void TVireo::ListMsGz() {
  const uint64_t start = ArchiveStartOf(*this);
  uint8_t head[8];
  if (!file_->ReadExact(start, head, sizeof head)) return;
  uint64_t pos = start + 8 + vro::Get16(head + 6);
  uint8_t r[29];
  while (!Cancel() && file_->ReadExact(pos, r, sizeof r)) {
    const uint16_t length = vro::Get16(r + 22);
    const uint8_t nameLen = r[28];
    std::string name(nameLen, '\0');
    if (!file_->ReadExact(pos + sizeof r, name.data(), nameLen)) return;
    TEntry e;
    e.FileName = ConvertName(name);
    e.UnpackedSize = vro::Get32(r + 2);
    e.PackedSize = vro::Get32(r + 6);
    e.FileDateTime = vro::DosToDateTime((uint32_t(vro::Get16(r + 14)) << 16) | vro::Get16(r + 16));
    e.ExternalAttr = vro::Get32(r + 18) & 0xFF;
    e.InternalAttr = static_cast<uint16_t>(e.ExternalAttr);
    e.HeaderOffset = vro::Get32(r + 10);
    const bool folder = e.ExternalAttr & 0x10;
    if (!Member(std::move(e), folder)) return;
    const uint64_t next = pos + length - nameLen;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
