#include "engine/tar/vroTarWriter.h"

#include <algorithm>

#include "common/CodePage.h"
#include "common/FileSystem.h"
#include "common/Utf.h"
#include "engine/codec/Gzip.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroText.h"

namespace {

constexpr int64_t kCopyBlock = 32768;

std::string ToSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Removes a file made for the run when the run ends, whatever way it ends.
struct ScratchFile {
  std::string Path;
  ~ScratchFile() {
    if (!Path.empty()) vro::RemoveFile(Path);
  }
};

}  // namespace

TTar::TTar() {
  DefaultExt = ".TAR";
  CompressMethod = cmTarred;
}

TTar::~TTar() = default;

std::string TTar::StoredName(const vro::TarEntry& t) const {
  std::string name = vro::TarNameToUtf8(t.Name);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (t.Kind == vro::TarKind::Folder && !name.empty() && name.back() != '\\') name.push_back('\\');
  return name;
}

int32_t TTar::CheckMemberName(const std::string& name, bool folder) const {
  std::string n = name;
  while (n.size() > 2 && n[0] == '.' && (n[1] == '\\' || n[1] == '/')) n.erase(0, 2);
  return TCustomCClass::CheckMemberName(n, folder);
}

// ---- update hooks ----------------------------------------------------------------------

void TTar::ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) {
  old.SetPosition(0);
  vro::TStreamSource src(old);
  vro::TarReader reader(src);
  vro::TarEntry t;
  try {
    while (reader.Next(t)) {
      THeaderEntry e;
      e.Name = StoredName(t);
      e.Action = THeaderEntry::acCopy;
      e.DataOffset = static_cast<int64_t>(t.HeaderOffset);
      e.DataSize = static_cast<int64_t>(t.DataOffset - t.HeaderOffset + t.Size + vro::TarPadding(t.Size));
      e.Size = t.Kind == vro::TarKind::Folder ? 0 : t.Size;
      e.Date = vro::UnixToDateTime(t.MTime);
      e.Attr = t.Kind == vro::TarKind::Folder ? 0x10 : 0;
      if (Switch == swDelete && MarkForDelete(e.Name)) e.Action = THeaderEntry::acDelete;
      list.push_back(std::move(e));
      reader.SkipData();
    }
  } catch (const E_RAISE& x) {
    // Writing on would silently drop every member after the damage.
    FatalError(x.ECode, x.Detail, ArchiveFile());
  }
}

std::string TTar::EmptyArchive() const {
  const std::vector<uint8_t> tar(vro::TarTrailerSize(0), 0);
  if (CompressMethod != cmTarGzip) return std::string(tar.begin(), tar.end());
  vro::MemorySource from(tar.data(), tar.size());
  vro::VectorSink to;
  vro::GzipCompress(from, to, {}, 0, vro::kDeflateLevels[DeflateType & 3]);
  return std::string(to.data.begin(), to.data.end());
}

void TTar::CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) {
  vro::TarWriteEntry w;
  w.Folder = e.IsFolder();
  w.Name = ToSlashes(e.Name);
  if (w.Folder && w.Name.back() != '/') w.Name.push_back('/');
  w.Size = w.Folder ? 0 : static_cast<uint64_t>(src.Size());
  w.MTime = vro::DateTimeToUnix(DateToApply(e.Date));
  // The file's own permissions where the platform has them; else what a tar user expects:
  // rw-r--r-- and rwxr-xr-x, without the write bits for a read-only file.
  uint32_t perms = e.UnixMode & 07777;
  if (!perms) perms = (w.Folder ? 0755 : 0644) & ((e.Attr & 0x01) ? ~0222u : ~0u);
  w.Mode = (w.Folder ? 0040000 : 0100000) | perms;
  if (!e.LinkTarget.empty()) {
    w.LinkTarget = e.LinkTarget;
    w.Mode = 0120777;
    w.Size = 0;
  }
  // The owner as on disk where the system has one, as tar records it; else the settings.
  plat::FileInfo fi;
  if (!e.SourcePath.empty() && plat::GetFileInfo(e.SourcePath, fi) && fi.HasOwner) {
    w.Uid = fi.Uid;
    w.Gid = fi.Gid;
    w.UName = plat::UserName(fi.Uid);
    w.GName = plat::GroupName(fi.Gid);
  } else {
    w.Uid = static_cast<uint32_t>(UnixUID);
    w.Gid = static_cast<uint32_t>(UnixGID);
    w.UName = UnixUName;
    w.GName = UnixGName;
  }
  const std::vector<uint8_t> header = vro::TarBuildHeader(w);
  out.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  // Exactly the size the header states: a file that grows meanwhile is cut, one that
  // shrinks is an error rather than an archive whose offsets lie.
  std::vector<uint8_t> buf(kCopyBlock);
  for (uint64_t left = w.Size; left;) {
    if (Cancel()) throw E_RAISE(E_CANCELED);
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(left, kCopyBlock));
    const int64_t got = src.Read(buf.data(), want);
    if (got <= 0) throw E_RAISE(E_READFILE, e.SourcePath);
    out.WriteBuffer(buf.data(), got);
    left -= static_cast<uint64_t>(got);
    AdvanceProgress(got);
  }
  static const uint8_t kZeros[vro::kTarBlock] = {};
  out.WriteBuffer(kZeros, static_cast<int64_t>(vro::TarPadding(w.Size)));
  e.Size = w.Size;
}

std::vector<uint8_t> TTar::ReadHeaderRecords(TStream32& archive, int64_t offset) {
  archive.SetPosition(offset);
  vro::TStreamSource src(archive);
  vro::TarReader reader(src);
  vro::TarEntry t;
  if (!reader.Next(t)) throw E_RAISE(E_BADHEADER, "no header at " + std::to_string(offset));
  std::vector<uint8_t> records(static_cast<size_t>(t.DataOffset));
  archive.SetPosition(offset);
  archive.ReadBuffer(records.data(), static_cast<int64_t>(records.size()));
  return records;
}

void TTar::CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  const std::vector<uint8_t> records = ReadHeaderRecords(old, e.DataOffset);
  std::string name = e.NewName;
  if (TranslateOemChar && !plat::IsValidUtf8(name)) name = plat::OemToUtf8(name);
  const std::vector<uint8_t> renamed = vro::TarRenameHeaders(records, ToSlashes(name));
  out.WriteBuffer(renamed.data(), static_cast<int64_t>(renamed.size()));
  const int64_t rest = e.DataSize - static_cast<int64_t>(records.size());
  if (out.CopyFrom(old, rest) != rest) throw E_RAISE(E_UNEXPECTEDEOF);
}

void TTar::WriteDirectory(const std::vector<THeaderEntry>&, TStream32& out) {
  const std::vector<uint8_t> trailer(vro::TarTrailerSize(static_cast<uint64_t>(out.Position())), 0);
  out.WriteBuffer(trailer.data(), static_cast<int64_t>(trailer.size()));
}

bool TTar::ReadFirstHeader(TStream32& old, std::string& name) {
  old.SetPosition(0);
  listSource_ = std::make_unique<vro::TStreamSource>(old);
  listReader_ = std::make_unique<vro::TarReader>(*listSource_);
  return ReadNextHeader(old, name);
}

bool TTar::ReadNextHeader(TStream32&, std::string& name) {
  if (!listReader_) return false;
  vro::TarEntry t;
  try {
    if (listReader_->Next(t)) {
      name = StoredName(t);
      return true;
    }
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, ArchiveFile());
  }
  listReader_.reset();
  listSource_.reset();
  return false;
}

// ---- tar inside gzip -----------------------------------------------------------------

int32_t TTar::RunOperation() {
  if (ArcType() != atTarGZip) return TCustomCClass::RunOperation();
  return RunTarGz();
}

int32_t TTar::RunTarGz() {
  // x.tar.gz and x.tgz both hold x.tar; either is written back under its own name.
  std::string tarName = ArchiveFile();
  std::string gzName;
  if (vro::EndsText(".tgz", tarName)) {
    gzName = tarName;
    tarName.replace(tarName.size() - 4, 4, ".tar");
  } else {
    if (vro::EndsText(".gz", tarName)) tarName.resize(tarName.size() - 3);
    gzName = tarName + ".gz";
  }
  if (vro::FileExists(gzName) && Switch != swRead && !CheckWritable(gzName)) return 0;
  // The lock is the .tar.gz's, from unpacking it until the new one is in place; the update of
  // the tar inside runs under it.
  TUnlockOnExit unlock;
  if (Switch != swRead) {
    if (!LockArchive(gzName)) return 0;
    unlock.Owner = this;
  }

  // The tar is built in the temporary folder: a plain tar of the same name beside the
  // archive is neither used nor touched.
  ScratchFile work{vro::TempNameIn(TempDir())};
  if (vro::FileExists(gzName)) {
    try {
      TFileStream32 in(gzName, fmOpenRead | fmShareDenyWrite);
      TFileStream32 tar(work.Path, fmCreate);
      vro::TStreamSource from(in);
      vro::TStreamSink to(tar);
      vro::GzipDecompress(from, to);
    } catch (const E_RAISE& x) {
      ReportError(x.ECode, x.Detail, gzName);
      return 0;
    }
  }

  archiveFile_ = work.Path;
  KeepOutPath = gzName;
  int32_t result = 0;
  try {
    result = Run();
  } catch (...) {
    archiveFile_ = tarName;
    KeepOutPath.clear();
    throw;
  }
  archiveFile_ = tarName;
  KeepOutPath.clear();
  if (!Committed()) return result;

  try {
    TFileStream32 tar(work.Path, fmOpenRead | fmShareDenyWrite);
    TTempFileStream gz(gzName);
    gz.SetCancelFlag(CancelFlag());
    vro::TStreamSource from(tar);
    vro::TStreamSink to(gz);
    const std::string stored = tarName.substr(tarName.find_last_of("/\\") + 1);
    const int64_t now = vro::DateTimeToUnix(vro::Now());
    vro::GzipCompress(from, to, stored, static_cast<uint32_t>(now), vro::kDeflateLevels[DeflateType & 3]);
    tar.Close();
    if (!gz.Commit()) return 0;
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, gzName);
    return 0;
  }
  archiveFile_ = gzName;
  return result;
}
