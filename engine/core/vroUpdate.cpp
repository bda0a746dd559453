#include "engine/core/vroUpdate.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <system_error>

#include "engine/core/vroDates.h"
#include "engine/core/vroDetect.h"
#include "engine/core/vroFileScan.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroSelect.h"
#include "engine/core/vroText.h"
#include "engine/core/vroWildcard.h"

namespace {

// Whether a file matches a member of that name: without regard to case where the file
// system's names are (Windows), exactly where "HELLO.TXT" and "hello.txt" are two files.
bool SameMemberName(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return vro::SameText(a, b);
#else
  return a == b;
#endif
}

std::string ParentOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// A folder counts as empty when no file lies anywhere below it (empty sub-folders allowed;
// a link counts as content and is not followed).
bool HoldsNoFile(const std::string& folder) {
  std::vector<std::string> todo = {folder};
  while (!todo.empty()) {
    const std::string dir = todo.back();
    todo.pop_back();
    std::vector<plat::FileInfo> entries;
    if (!plat::ListFolder(dir, entries)) continue;
    for (const plat::FileInfo& e : entries) {
      if (!e.IsDirectory() || e.IsLink()) return false;
      todo.push_back(plat::JoinPath(dir, e.Name));
    }
  }
  return true;
}

bool SameDosDate(TDateTime a, TDateTime b) { return vro::DateTimeToDos(a) == vro::DateTimeToDos(b); }

}  // namespace

TCustomCClass::TCustomCClass() = default;

// ---- default hooks -------------------------------------------------------------------

void TCustomCClass::ReadMembers(TStream32&, std::vector<THeaderEntry>&) {}

void TCustomCClass::CompressFile(THeaderEntry&, TStream32&, TStream32&) {
  throw E_RAISE(E_BADARCTYPE);
}

void TCustomCClass::CopyMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  old.SetPosition(e.DataOffset);
  if (out.CopyFrom(old, e.DataSize) != e.DataSize) throw E_RAISE(E_UNEXPECTEDEOF);
}

void TCustomCClass::CopyRenamedMember(THeaderEntry&, TStream32&, TStream32&) {
  throw E_RAISE(E_BADARCTYPE);
}

void TCustomCClass::WriteDirectory(const std::vector<THeaderEntry>&, TStream32&) {}

bool TCustomCClass::InstallArchive(TStream32&, const std::function<bool()>& commit) {
  return commit();
}

bool TCustomCClass::ReadFirstHeader(TStream32&, std::string&) { FatalError(E_BADARCTYPE); }

bool TCustomCClass::ReadNextHeader(TStream32&, std::string&) { FatalError(E_BADARCTYPE); }

// The files to take come from the file scanner with the component's own settings; its
// byte total is the operation's progress total.
int64_t TCustomCClass::ScanFiles(const std::function<void(const TFoundFile&)>& take) {
  TvroFileScan scan;
  scan.UpdateList = true;
  scan.SetFileSpec(FileSpec);
  scan.Attributes = Attributes;
  scan.AttributesEx = AttributesEx;
  scan.RecurseDirs = RecurseDirs;
  scan.IncludeHiddenDirs = IncludeHiddenDirs;
  scan.ScanOptions = soScanDir;
  if (StoreEmptySubDirs) scan.SwitchAttribute(fsDirectory, true);
  scan.ShareCancelFlag(CancelFlag());
  scan.ProcessMessages = ProcessMessages;
  std::string root;
  scan.OnRootDirChange = [&root](TvroFileScan&, const std::string& dir) { root = dir; };
  scan.OnRecurseDir = [this](TvroFileScan&, const std::string& dir) {
    if (OnRecurseDir) OnRecurseDir(*this, dir);
  };
  scan.OnScanFile = [this](TvroFileScan&, const std::string& name, int32_t n, int64_t size) {
    if (OnFileScanStatus) OnFileScanStatus(*this, name, n, size);
  };
  scan.OnDepthLimit = [this](TvroFileScan&, const std::string& dir) { ReportError(E_TOODEEP, dir); };
  // A link is not followed (it could lead anywhere, or round in a circle): it is named.
  scan.OnLinkSkipped = [this](TvroFileScan&, const std::string& path) {
    ReportError(E_SKIPPED, "symbolic link, not followed", path);
  };
  scan.IncludeLinks = StoresLinks();
  std::set<std::string> seen;  // overlapping groups hand a file over once
  scan.Callback = [&](TvroFileScan&, const std::string& dir, plat::FileInfo& fd) {
    TFoundFile f;
    f.Folder = fd.IsDirectory();
    f.Path = f.Folder ? dir.substr(0, dir.size() - 1) : dir + fd.Name;
    if (fd.IsLink() && !plat::ReadLinkTarget(f.Path, f.LinkTarget)) {
      ReportError(E_SKIPPED, "symbolic link, unreadable", f.Path);
      return false;
    }
    f.Root = root.empty() ? ParentOf(f.Path) : root;
    if (!seen.insert(f.Path).second) return false;
    if (f.Folder && !HoldsNoFile(f.Path)) return false;
    f.Size = fd.Size;
    f.Date = vro::UnixToDateTime(fd.MTime);
    f.Attr = fd.Attributes;
    f.UnixMode = fd.UnixMode;
    take(f);
    return true;
  };
  scan.Execute();
  return scan.FilesSize();
}

bool TCustomCClass::MarkForDelete(const std::string& storedName) {
  // Exact names first, literally; then the entries as masks over the whole stored name.
  bool hit = false;
  if (ExactNames) {
    const std::string n = vro::ToBackslashes(storedName);
    for (const std::string& e : FileSpec) {
      const std::string name = vro::ToBackslashes(e);
      if (!name.empty() && (n == name || (name.back() == '\\' && n.compare(0, name.size(), name) == 0)))
        hit = true;
    }
  } else {
    for (const std::string& e : FileSpec)
      if (!e.empty() && vro::SameText(vro::ToBackslashes(e), vro::ToBackslashes(storedName))) hit = true;
  }
  if (!hit && !ExactNames) {
    const std::string n = vro::ToBackslashes(storedName);
    for (const std::string& e : FileSpec) {
      if (e.empty()) continue;
      const std::string mask = vro::ToBackslashes(e);
      if (vro::MatchesMask(mask, n) ||
          (n.find('.') == std::string::npos && mask.find('.') != std::string::npos &&
           vro::MatchesMask(mask, n + "."))) {
        hit = true;
        break;
      }
    }
  }
  if (!hit) return false;
  if (vro::MatchesAnyMask(ExcludeSpec, storedName)) {
    if (OnExcludeFile) OnExcludeFile(*this, storedName);
    return false;
  }
  return true;
}

// Names every format refuses: empty, absolute, with a drive, ".." or "." components, empty
// components, or control characters.
int32_t TCustomCClass::CheckMemberName(const std::string& name, bool folder) const {
  std::string n = vro::ToBackslashes(name);
  if (folder && !n.empty() && n.back() == '\\') n.pop_back();
  if (n.empty() || n.front() == '\\' || (n.size() >= 2 && n[1] == ':')) return E_BADFILENAME;
  for (char c : n)
    if (static_cast<unsigned char>(c) < 0x20) return E_BADFILENAME;
  size_t start = 0;
  for (;;) {
    const size_t end = n.find('\\', start);
    const std::string part = n.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return E_BADFILENAME;
    if (end == std::string::npos) return 0;
    start = end + 1;
  }
}

bool TCustomCClass::ReadMemberList(std::vector<THeaderEntry>& list) {
  list.clear();
  *CancelFlag() = false;
  try {
    TFileStream32 old(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
    old.SetCancelFlag(CancelFlag());
    ArchiveSize = old.Size();
    const TSwitch sw = Switch;
    Switch = swAdd;  // nothing is marked for deletion
    try {
      if (ArchiveSize > 0) ReadMembers(old, list);
    } catch (...) {
      Switch = sw;
      throw;
    }
    Switch = sw;
    return true;
  } catch (const E_RAISE& e) {
    if (e.ECode == E_OPENFILE || e.ECode == E_CREATEFILE) ReportError(E_OPENFILE, {}, ArchiveFile());
    list.clear();
    return false;
  }
}

int32_t TCustomCClass::ExecuteRenames(const std::vector<std::string>& oldNames,
                                      const std::vector<std::string>& newNames) {
  const TSwitch sw = Switch;
  Switch = swAdd;
  renamedFrom_ = &oldNames;
  renames_ = &newNames;
  const int32_t n = Execute();
  renamedFrom_ = renames_ = nullptr;
  Switch = sw;
  return n;
}

// Runs a step whose failures surface as exceptions from streams and hooks: they are
// reported (a full disk, a write error) before they end the operation. A cancel is not.
// Only the stream errors are reported here: a hook that fails for a reason of its own has
// reported it through FatalError before it threw.
void TCustomCClass::Reported(const std::function<void()>& step) {
  try {
    step();
  } catch (const E_RAISE& e) {
    static constexpr int32_t kStreamErrors[] = {E_DISKFULL, 25136, E_UNEXPECTEDEOF, 25293,
                                                E_STREAM,   25254, E_CREATEFILE};
    if (Cancel() || std::find(std::begin(kStreamErrors), std::end(kStreamErrors), e.ECode) ==
                        std::end(kStreamErrors))
      throw;
    FatalError(e.ECode, e.Detail);
  }
}

// ---- Execute ------------------------------------------------------------------------

int32_t TCustomCClass::Execute() {
  added_ = deleted_ = 0;
  int32_t result = 0;
  try {
    result = RunOperation();
  } catch (const E_RAISE&) {
    added_ = deleted_ = 0;  // reported on the fatal path; the old archive is untouched
  } catch (const std::bad_alloc&) {
    added_ = deleted_ = 0;
    ReportError(25253);
  } catch (const std::exception& e) {
    added_ = deleted_ = 0;
    ReportError(25355, e.what());
  }
  Timer.Stop();
  vro::WipeStrings(Passwords);
  CurrentFile.clear();
  return result;
}

// swRead lists the archive through the writer's header hooks; nothing is written.
int32_t TCustomCClass::ListHeaders(const std::string& archive) {
  if (!RequiredEvent(static_cast<bool>(OnRead), "OnRead")) return 0;
  TFileStream32 old(archive, fmOpenRead | fmShareDenyWrite);
  old.SetCancelFlag(CancelFlag());
  ArchiveSize = old.Size();
  std::string name;
  for (bool more = ReadFirstHeader(old, name); more && !Cancel();
       more = ReadNextHeader(old, name)) {
    CurrentFile = name;
    ++Count;
    OnRead(*this, static_cast<int32_t>(old.Position()), Count);
  }
  return Count;
}

// A self-extracting archive keeps the program in front of its archive data: those bytes go
// to the new archive first, unchanged.
void TCustomCClass::CopyProgramPart(TStream32& old, TStream32& out) {
  static constexpr TArcTypes kSelfExtracting{atAceExe, atArcExe, atArjExe, atBhExe,
                                             atCabExe, atJarExe, atLhaExe, atLzhExe,
                                             atPakExe, atRarExe, atZipExe};
  const TArcType found = DetectArchiveType(*this, ArchiveFile());
  if (!kSelfExtracting.Has(found) || ArchiveStart <= 0) return;
  old.SetPosition(0);
  if (out.CopyFrom(old, ArchiveStart) != ArchiveStart) throw E_RAISE(E_UNEXPECTEDEOF);
  old.SetPosition(0);
}

bool TCustomCClass::CheckWritable(const std::string& path) {
  if (!vro::IsReadOnly(path)) return true;
  if (!RequiredEvent(static_cast<bool>(OnNonWriteableArchive), "OnNonWriteableArchive"))
    return false;
  bool writeToFile = false;
  OnNonWriteableArchive(*this, path, writeToFile);
  return writeToFile && vro::ClearReadOnly(path);
}

bool TCustomCClass::LockArchive(const std::string& path) {
  const int32_t code = updateLock_.Acquire(path, LockWaitMs);
  if (code == 0) return true;
  ReportError(code, {}, code == E_CREATEFILE ? vro::TArchiveLock::LockFileOf(path) : path);
  return false;
}

int32_t TCustomCClass::Run() {
  // A writer asked for AES refuses rather than silently using the weaker cipher.
  if (EncryptionMethod >= emAES2_128 && EncryptionMethod <= emAES2_256 && !WritesAes()) {
    ReportError(E_BADARCTYPE, "AES");
    return 0;
  }
  if (!PrepareStoredNames()) return 0;
  Count = 0;
  *CancelFlag() = false;
  MaxFileDate = 0;
  tookAny_ = false;
  committed_ = false;
  moved_.clear();
  const std::string archive = ArchiveFile();
  VolumeName = archive;
  const std::string folder = ParentOf(archive);
  if (archive.empty() || vro::DirectoryExists(archive) ||
      (!folder.empty() && !vro::DirectoryExists(folder))) {
    ReportError(25158);  // "Invalid directory"
    return 0;
  }
  // From here until the new archive is in place no other update of it may run: both would
  // read the same old archive, and the later rename would drop the earlier one's change.
  TUnlockOnExit unlock;
  if (Switch != swRead && !updateLock_.Held()) {
    if (!LockArchive(archive)) return 0;
    unlock.Owner = this;
  }
  const bool isNew = !vro::FileExists(archive);
  if (isNew && (Switch == swDelete || Switch == swRefresh || renames_)) {
    ReportError(26859);  // "Nothing to do"
    return 0;
  }
  if (Switch == swRead) {
    if (isNew) {
      ReportError(26859);  // "Nothing to do"
      return 0;
    }
    return ListHeaders(archive);
  }
  if (!isNew && !CheckWritable(archive)) return 0;
  if (!PrepareWrite()) return 0;
  if (OnActivate) OnActivate(*this);
  if (OnElapsedTime) Timer.Start();

  // The new archive is built aside; only Commit below installs it.
  std::unique_ptr<TTempFileStream> tempFile;
  std::unique_ptr<TTempMemStream> tempMem;
  TStream32* out;
  TTempCommitHooks hooks;
  hooks.OnMoveBegin = [this](const std::string& a, const std::string& t, bool& cancel) {
    if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(*this, a, t, cancel);
  };
  hooks.OnMoveEnd = [this] {
    if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(*this);
  };
  if (CompressionMethod == cmTempFile) {
    tempFile = std::make_unique<TTempFileStream>(archive);
    tempFile->Hooks = hooks;
    tempName_ = tempFile->TempName();
    out = tempFile.get();
  } else {
    tempMem = std::make_unique<TTempMemStream>(archive);
    tempMem->Hooks = hooks;
    tempName_.clear();
    out = tempMem.get();
  }
  out->SetCancelFlag(CancelFlag());

  std::vector<THeaderEntry> list;
  std::unique_ptr<TFileStream32> old;
  if (!isNew) {
    old = std::make_unique<TFileStream32>(archive, fmOpenRead | fmShareDenyWrite);
    old->SetCancelFlag(CancelFlag());
    ArchiveSize = old->Size();
    if (ArchiveSize > 0) {
      CopyProgramPart(*old, *out);
      ReadMembers(*old, list);
    }
  }
  if (renames_) {
    // The list must still be the one the names were given for: the names were read before
    // this update took the lock, and another one may have changed the archive since.
    if (renames_->size() != list.size() || renamedFrom_->size() != list.size()) FatalError(E_BADHEADER);
    for (size_t i = 0; i < list.size(); ++i)
      if ((*renamedFrom_)[i] != list[i].Name) FatalError(E_BADHEADER, list[i].Name);
    for (size_t i = 0; i < list.size(); ++i)
      if ((*renames_)[i] != list[i].Name) {
        list[i].Action = THeaderEntry::acCopyRenamed;
        list[i].NewName = (*renames_)[i];
      }
  } else if (Switch != swDelete) {
    const int64_t total = ScanFiles([&](const TFoundFile& f) { Merge(f, list, isNew); });
    BeginProgress(total);
    if (!tookAny_) {
      ReportError(E_NOTHINGTODO);
      list.clear();
    }
  }

  bool renamed = false;
  for (const THeaderEntry& e : list) renamed |= e.Action == THeaderEntry::acCopyRenamed;
  bool changed = FormatChanged();
  if (!list.empty()) {
    if (!WritePhase(list, old.get(), *out)) return Count;  // cancelled: nothing installed
    changed = changed || added_ > 0 || deleted_ > 0 || renamed;
  }
  if (changed && !Cancel()) {
    Reported([&] {
      WriteDirectory(list, *out);
      old.reset();  // the old archive is closed before it is replaced
      committed_ = InstallArchive(
          *out, [&] { return tempFile ? tempFile->Commit() : tempMem->Commit(); });
    });
    if (committed_) DeleteMovedSources(list);
  }
  // Without a commit the temporary result is discarded by its destructor.
  Timer.Stop();
  if (OnDeactivate) OnDeactivate(*this);
  ReportElapsedTime();
  return Count;
}

void TCustomCClass::AppendNew(const TFoundFile& f, const std::string& stored,
                              std::vector<THeaderEntry>& list) {
  THeaderEntry e;
  e.Name = stored;
  e.Action = THeaderEntry::acCompress;
  e.SourcePath = f.Path;
  e.Date = f.Date;
  e.Size = f.Size;
  e.Attr = f.Attr;
  e.UnixMode = f.UnixMode;
  e.LinkTarget = f.LinkTarget;
  list.push_back(std::move(e));
}

// The member takes the new file's path and is compressed anew in its place; its old data
// is still there to fall back on until the new file was read completely.
void TCustomCClass::ReplaceInPlace(THeaderEntry& member, const TFoundFile& f,
                                   const std::string& stored, THeaderEntry::TReplace how) {
  if (member.Replaces == THeaderEntry::rpNone) member.Replaces = how;
  member.Action = THeaderEntry::acCompress;
  member.Name = stored;  // the file's own spelling, where names match without regard to case
  member.SourcePath = f.Path;
  member.Date = f.Date;
  member.Size = f.Size;
  member.Attr = f.Attr;
  member.UnixMode = f.UnixMode;
  member.LinkTarget = f.LinkTarget;
}

void TCustomCClass::Merge(const TFoundFile& f, std::vector<THeaderEntry>& list, bool isNew) {
  std::string stored = StoredNameFor(f.Path, f.Root);
  if (OnStoredName) OnStoredName(f, stored);
  if (f.Folder) stored = vro::IncludeBackslash(stored);
  if (stored.empty() || IsFileExcluded(f.Path, f.Folder)) return;
  // The archive and its own temporary file are never taken.
  if (!f.Folder && (f.Path == ArchiveFile() || (!tempName_.empty() && f.Path == tempName_) ||
                    (!KeepOutPath.empty() && f.Path == KeepOutPath))) {
    ReportError(E_SAMENAME, f.Path);
    return;
  }
  tookAny_ = true;
  NoteFileDate(f.Date);
  THeaderEntry* member = nullptr;
  if (!isNew)
    for (THeaderEntry& e : list)
      if (e.Action != THeaderEntry::acCompress && SameMemberName(e.Name, stored)) member = &e;
  if (!member) {
    if (Switch != swRefresh) AppendNew(f, stored, list);
    return;
  }
  const bool identical = !(ReplaceIdentical && Switch == swAdd) && member->Size == f.Size &&
                         SameDosDate(member->Date, f.Date) && (member->Attr & 0x17) == (f.Attr & 0x17);
  if (!identical) {
    if (Switch == swRefresh) {
      if (f.Date > member->Date) ReplaceInPlace(*member, f, stored, THeaderEntry::rpRefresh);
      return;
    }
    if (!RequiredEvent(static_cast<bool>(OnReplaceFile), "OnReplaceFile")) return;
    bool replace = false;
    OnReplaceFile(*this, member->Name, f.Path, member->Date, f.Date,
                  static_cast<int64_t>(member->Size), static_cast<int64_t>(f.Size),
                  static_cast<int32_t>(member->Attr), static_cast<int32_t>(f.Attr), replace);
    if (replace) {
      ReplaceInPlace(*member, f, stored, THeaderEntry::rpReplace);
      return;
    }
  } else if (Switch == swRefresh) {
    return;  // kept as it is
  }
  // Same name: the handler may store the file under another name; otherwise the member stays.
  if (!OnRenameDupeFile) return;
  std::string name = stored;
  for (;;) {
    bool rename = false;
    const std::string current = name;
    OnRenameDupeFile(*this, current, name, rename);
    if (!rename || name.empty()) return;
    bool taken = false;
    for (const THeaderEntry& e : list) taken |= SameMemberName(e.Name, name);
    if (!taken) {
      AppendNew(f, name, list);
      return;
    }
  }
}

bool TCustomCClass::WritePhase(std::vector<THeaderEntry>& list, TStream32* old, TStream32& out) {
  const int32_t total = static_cast<int32_t>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (Cancel()) return false;
    THeaderEntry& e = list[i];
    CurrentFile = e.Name;
    Count = static_cast<int32_t>(i) + 1;
    switch (e.Action) {
      case THeaderEntry::acCopy:
        if (old) Reported([&] { CopyMember(e, *old, out); });
        break;
      case THeaderEntry::acCopyRenamed:
        if (old) Reported([&] { CopyRenamedMember(e, *old, out); });
        break;
      case THeaderEntry::acDelete:
        ++deleted_;
        if (OnDeleteFile) OnDeleteFile(*this, e.Name, deleted_, total);
        break;
      case THeaderEntry::acCompress: {
        if (e.IsFolder() && !StoreEmptySubDirs) {
          e.Action = THeaderEntry::acDelete;
          break;
        }
        const int64_t before = out.Position();
        try {
          if (e.IsFolder() || !e.LinkTarget.empty()) {  // no data to read (a link is not followed)
            TMemoryStream32 none;
            CompressFile(e, none, out);
          } else {
            TFileStream32 src(e.SourcePath, fmOpenRead | fmShareDenyWrite);
            src.SetCancelFlag(CancelFlag());
            BeginFileProgress(static_cast<int64_t>(e.Size));
            CompressFile(e, src, out);
          }
          ++added_;
          if (e.Replaces == THeaderEntry::rpReplace) {
            ++deleted_;  // the old member is gone now
            if (OnDeleteFile) OnDeleteFile(*this, e.Name, deleted_, total);
          }
          if (Switch == swMove && !e.IsFolder()) moved_.push_back(e.SourcePath);
        } catch (const E_RAISE& err) {
          if (Cancel() || err.ECode == E_CANCELED) {
            --Count;
            for (size_t k = i; k < list.size(); ++k) list[k].Action = THeaderEntry::acDelete;
            out.SetSize(before);
            return false;
          }
          if (err.ECode == E_DISKFULL || err.ECode == 25136) FatalError(err.ECode, err.Detail);
          // The source could not be read: this member is left out (a member it was to
          // replace is kept as it was), the rest goes on.
          out.SetSize(before);
          out.SetPosition(before);
          ReportError(err.ECode == E_OPENFILE ? E_OPENFILE : err.ECode, e.SourcePath);
          if (e.Replaces != THeaderEntry::rpNone && old) {
            e.Action = THeaderEntry::acCopy;
            e.Replaces = THeaderEntry::rpNone;
            CopyMember(e, *old, out);
          } else {
            e.Action = THeaderEntry::acDelete;
          }
        }
        break;
      }
    }
  }
  return !Cancel();
}

void TCustomCClass::DeleteMovedSources(const std::vector<THeaderEntry>& list) {
  // Deleted for good: the portable core has no recycle bin (doAllowUndo is the plug-in's).
  int32_t n = 0;
  for (const std::string& path : moved_) {
    if (VerifyBeforeDelete) {
      bool present = false;
      for (const THeaderEntry& e : list)
        present |= e.Action == THeaderEntry::acCompress && e.SourcePath == path;
      if (!present) continue;
    }
    if (path == ArchiveFile()) continue;
    if (vro::RemoveFile(path) && OnDeleteFile)
      OnDeleteFile(*this, path, ++n, static_cast<int32_t>(moved_.size()));
  }
  moved_.clear();
}
