// The operations that change an archive or run an outside program. Adding, deleting and
// comments go through the writer the archive's type gets (CreateCompressor), renaming through
// the archive editor, self-extractors through TMakeSFX. Every writer builds the new archive
// aside and installs it only when complete, so a failed or cancelled change leaves the
// archive as it was.
#include "Plugins/Vireo/VireoCompressedFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "Plugins/Vireo/VireoText.h"
#include "common/FileSystem.h"
#include "common/Platform.h"
#include "engine/core/vroArchiveEditor.h"
#include "engine/core/vroArchiveLock.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroFileOps.h"
#include "engine/zip/vroMakeSFX.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"
#include "engine/zip/vroZip.h"

namespace {

constexpr char kCabContentLost[] =
    "All the older content of this archive will be lost by adding files / folders to a cab "
    "Archive\r\nAre you sure you wish to continue?";
constexpr char kNothingToAdd[] = "nothing to add";
constexpr char kSameNameTwice[] = "another file or folder given has the same name";

// The blank cabinets (66 bytes) and the one-entry form the blank resource holds (83 bytes)
// have nothing to lose.
bool CabHoldsContent(const std::string& archive) {
  plat::FileInfo info;
  return plat::GetFileInfo(archive, info) && info.Size != 0 && info.Size != 66 && info.Size != 83;
}

// A destination folder inside the archive as a stored-name prefix: "\" separators, no
// leading separator, one trailing "\" ("" for the root).
std::string ArchiveFolderPrefix(const std::string& dest) {
  std::string d = vro::ToBackslashes(dest);
  while (!d.empty() && d.front() == '\\') d.erase(0, 1);
  while (d.size() > 1 && d.back() == '\\' && d[d.size() - 2] == '\\') d.pop_back();
  return vro::IncludeBackslash(d);
}

}  // namespace

// ---- the writer ------------------------------------------------------------------------------

std::unique_ptr<TCustomCClass> TVireoCompressedFile::WriterForArchive() {
  std::string message;
  std::unique_ptr<TCustomCClass> w = CreateCompressor(archiveName_, arcType_, &message);
  if (!w) {
    FailFatal(0, {}, message);
    Windows().Inform(message);
    return nullptr;
  }
  w->DeflateType = dtDeflateX;
  // A read-only archive is left as it is, and the change fails saying why (its read-only
  // flag is the owner's decision, not ours to clear).
  w->OnNonWriteableArchive = [this](TZipCommon&, const std::string& path, bool& writeToFile) {
    writeToFile = false;
    FailFatal(25106, {}, MessageText(25106) + std::string(" (") + path + ")");
  };
  BindReport(*w);
  BindProgress(*w);
  // The progress window's Cancel stops this writer (the writers raise no OnBegin).
  if (progressShown_) Windows().SetProgressComponent(w.get());
  return w;
}

void TVireoCompressedFile::ShowProgressWindow(const std::string& label) {
  Windows().ShowProgress(label + FileNamePart(archiveName_));
  progressShown_ = true;
}

// The change is on disk: the cached listing is stale. The listing is read again.
void TVireoCompressedFile::Reload() {
  cache_.Delete();
  DoOpen(archiveName_);
}

// ---- delete -----------------------------------------------------------------------------------

int32_t TVireoCompressedFile::DeleteFiles(BSTR FileSpec) {
  const std::string fileSpec = plat::FromBSTR(FileSpec);
  Guarded([&] { DoDelete(fileSpec); });
  return 0;
}

// The shell hands over exact member names: "*", "?" and case are taken literally, so only
// the named members go; a folder name ("docs\") takes the members beneath it.
void TVireoCompressedFile::DoDelete(const std::string& fileSpec) {
  if (arcType_ == atCab) {
    FailFatal(0, {}, kNotSupportedForType);
    Windows().Inform(kNotSupportedForType);
    return;
  }
  std::vector<std::string> names;
  for (const std::string& n : SplitLines(fileSpec)) {
    const std::string name = vro::ToBackslashes(n);
    const bool folder = name.back() == '\\';
    const bool listed = std::any_of(listing_.begin(), listing_.end(), [&](const TFile& f) {
      return f.FileName == name || (folder && f.FileName.compare(0, name.size(), name) == 0);
    });
    if (listed)
      names.push_back(name);
    else
      Fail(E_FILENOTFOUND, name);
  }
  if (names.empty()) {
    report_.Fatal = true;
    if (report_.Failures.empty()) report_.Failures.push_back({0, {}, "no member named"});
    return;
  }
  ShowProgressWindow("Deleting files from ");
  std::unique_ptr<TCustomCClass> w = WriterForArchive();
  if (!w) return;
  w->FileSpec = names;
  w->ExcludeSpec.clear();
  w->ExactNames = true;
  w->Switch = swDelete;
  w->Execute();
  report_.Processed = w->Deleted();
  if (report_.Processed == 0) {  // the writer refused (a gzip file has no members to drop)
    report_.Fatal = true;
    if (report_.Failures.empty()) report_.Failures.push_back({0, {}, "nothing was deleted"});
  }
  Reload();
}

// ---- add --------------------------------------------------------------------------------------

int32_t TVireoCompressedFile::AddFiles(BSTR FileList, BSTR DestFolder, BSTR Password) {
  const std::string list = plat::FromBSTR(FileList), dest = plat::FromBSTR(DestFolder),
                    password = plat::FromBSTR(Password);
  Guarded([&] { DoAdd(SplitPaths(list), dest, password, "Add files to ", TAddKind::Files); });
  return 0;
}

int32_t TVireoCompressedFile::AddFolder(BSTR Folder, BSTR DestFolder, BSTR Password) {
  const std::string folder = plat::FromBSTR(Folder), dest = plat::FromBSTR(DestFolder),
                    password = plat::FromBSTR(Password);
  std::vector<std::string> one;
  if (!folder.empty()) one.push_back(folder);
  Guarded([&] { DoAdd(one, dest, password, "Add folder to ", TAddKind::Items); });
  return 0;
}

int32_t TVireoCompressedFile::AddItems(BSTR ItemList, BSTR DestFolder, BSTR Password) {
  const std::string list = plat::FromBSTR(ItemList), dest = plat::FromBSTR(DestFolder),
                    password = plat::FromBSTR(Password);
  Guarded([&] { DoAdd(SplitPaths(list), dest, password, "Add FileFolders to ", TAddKind::Items); });
  return 0;
}

// A non-empty cabinet is rewritten from the new files alone: the user decides first.
bool TVireoCompressedFile::ConfirmCabAdd() {
  if (arcType_ != atCab || !CabHoldsContent(archiveName_)) return true;
  if (Windows().Confirm(kCabContentLost, true) == TConfirmAnswer::Yes) return true;
  FailFatal(0, {}, "cancelled: the cabinet keeps its content");
  return false;
}

// A missing or empty archive gets its blank form first where its type has one (zip, jar,
// cab); the writers of the other types start from no file. An empty ".tar.gz" is no gzip
// file: it goes, and the writer makes the archive. The look and the change are made under
// the archive's update lock: another update may be installing the archive at this moment,
// and a blank written over it would lose that update.
void TVireoCompressedFile::PrepareNewArchive() {
  vro::TArchiveLock lock;
  if (!LockForChange(lock, archiveName_)) return;
  plat::FileInfo info;
  const bool exists = plat::GetFileInfo(archiveName_, info);
  if (exists && info.Size != 0) return;
  if (vro::EndsText(".tar.gz", TrimText(archiveName_))) {
    if (exists) vro::RemoveFile(archiveName_);
    return;
  }
  if (arcType_ == atCab || BlankArchive(archiveName_).empty() || !WriteBlank(archiveName_)) return;
  lock.Release();
  cache_.Delete();
  DoOpen(archiveName_);
}

// One update adds every source: a file as its own name, a folder as its name with
// everything beneath it (empty sub-folders included), all under DestFolder. A source
// whose name a member already has replaces that member in the same update: the old member
// stays until the new archive is complete, and stays for good when the new file cannot be
// read. Existing members are never renamed.
void TVireoCompressedFile::DoAdd(const std::vector<std::string>& paths, const std::string& destFolder,
                                 const std::string& password, const std::string& label, TAddKind kind) {
  if (archiveName_.empty()) {
    FailFatal(E_FILENOTFOUND, {}, "no archive");
    return;
  }
  if (!ConfirmCabAdd()) return;
  std::vector<TAddSource> sources;
  for (const std::string& p : paths) {
    TAddSource s;
    s.Path = p;
    while (s.Path.size() > 1 && (s.Path.back() == '/' || s.Path.back() == '\\')) s.Path.pop_back();
    plat::FileInfo info;
    if (!plat::GetFileInfo(s.Path, info)) {
      Fail(E_FILENOTFOUND, s.Path);
      continue;
    }
    s.Folder = info.IsDirectory();
    if (s.Folder && kind == TAddKind::Files) continue;  // a file list adds files only
    s.Name = FileNamePart(s.Path);
    // Two sources of one name ("a/f.txt", "b/f.txt") would store two members of one name,
    // of which extraction keeps one: the later source is refused.
    const bool taken = std::any_of(sources.begin(), sources.end(),
                                   [&](const TAddSource& o) { return vro::SameText(o.Name, s.Name); });
    if (taken) {
      Fail(0, s.Path, kSameNameTwice);
      continue;
    }
    sources.push_back(std::move(s));
  }
  if (sources.empty()) {
    report_.Fatal = true;
    if (report_.Failures.empty()) report_.Failures.push_back({0, {}, kNothingToAdd});
    return;
  }
  plat::FileInfo before;
  const bool existed = plat::GetFileInfo(archiveName_, before);
  PrepareNewArchive();
  if (report_.Fatal) return;
  ShowProgressWindow(label);
  std::unique_ptr<TCustomCClass> w = WriterForArchive();
  if (!w) return;
  const std::string dest = ArchiveFolderPrefix(destFolder);
  if (!dest.empty() && w->CheckMemberName(dest, true) != 0) {
    FailFatal(E_BADFILENAME, {}, destFolder);
    return;
  }
  if (!password.empty()) {
    if (!dynamic_cast<TZip*>(w.get())) {
      FailFatal(0, {}, std::string(kNotSupportedForType) + " (password)");
      return;
    }
    w->Password = password;
    w->EncryptionMethod = emZIP_v2;
  }
  for (const TAddSource& s : sources) {
    w->FileSpec.push_back(s.Path);  // a file, or the folder itself when it holds no file
    if (s.Folder) w->FileSpec.push_back(plat::JoinPath(s.Path, "*.*"));
  }
  w->ExcludeSpec.clear();
  w->RecurseDirs = true;
  // A folder is added whole, as Explorer copies it: hidden and system files and folders
  // (dot-files on POSIX) included.
  w->IncludeHiddenDirs = true;
  w->Attributes.Include(fsHidden);
  w->Attributes.Include(fsSysFile);
  w->StoreEmptySubDirs = true;
  w->StoredDirNames = sdRelative;
  // A folder that holds the archive does not take the archive itself, nor the lock and
  // temporary files of this very update (as zip leaves its own archive out).
  const std::string lockFile = vro::TArchiveLock::LockFileOf(archiveName_);
  const bool archiveNamed = std::any_of(sources.begin(), sources.end(), [&](const TAddSource& s) {
    return plat::PathNamesEqual(s.Path, archiveName_);
  });
  w->OnStoredName = [&](const TFoundFile& f, std::string& stored) {
    const std::string base = FileNamePart(f.Path);
    const bool own = plat::PathNamesEqual(f.Path, lockFile) ||
                     (base.rfind(".vro-", 0) == 0 && vro::EndsText(".tmp", base) &&
                      plat::PathNamesEqual(plat::ParentFolder(f.Path), plat::ParentFolder(archiveName_))) ||
                     (!archiveNamed && plat::PathNamesEqual(f.Path, archiveName_));
    stored = own ? std::string() : AddedMemberName(sources, dest, f.Path);
  };
  w->OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                        int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = true; };
  w->ReplaceIdentical = true;
  w->Switch = swAdd;
  w->Execute();
  report_.Processed = w->Added();
  // An archive this add made for files of which none went in is not left behind empty.
  if (!existed && report_.Processed == 0) {
    w.reset();
    vro::RemoveFile(archiveName_);
    cache_.Delete();
    listing_.clear();
    byName_.clear();
    return;
  }
  Reload();
}

// The stored name of a file found while adding `sources`: the source's own name, followed
// for a folder's content by its path beneath the folder, under `dest`. Anything else the
// scan met is left out (empty).
std::string TVireoCompressedFile::AddedMemberName(const std::vector<TAddSource>& sources,
                                                  const std::string& dest, const std::string& found) {
  const std::string p = vro::ToBackslashes(found);
  for (const TAddSource& s : sources) {
    const std::string root = vro::ToBackslashes(s.Path);
    if (p == root) return dest + s.Name + (s.Folder ? "\\" : "");
    if (s.Folder && p.size() > root.size() + 1 && p.compare(0, root.size(), root) == 0 &&
        p[root.size()] == '\\')
      return dest + s.Name + p.substr(root.size());
  }
  return {};
}

// ---- comments ---------------------------------------------------------------------------------

int32_t TVireoCompressedFile::SetComment(int32_t Index, BSTR Comment) {
  const std::string text = plat::FromBSTR(Comment);
  Guarded([&] { DoSetComment(Index, text); });
  return 0;
}

// Index -1 sets the archive comment, an index >= 0 that member's; the zip writer rewrites the
// directory with it (member data is copied as it is).
void TVireoCompressedFile::DoSetComment(int32_t index, const std::string& text) {
  if (archiveName_.empty() || !vro::FileExists(archiveName_)) {
    FailFatal(E_FILENOTFOUND, {}, archiveName_);
    return;
  }
  const TFile* member = index >= 0 ? Record(index) : nullptr;
  if (index >= 0 && !member) {
    FailFatal(0, {}, "no member at index " + std::to_string(index));
    return;
  }
  std::unique_ptr<TCustomCClass> w = WriterForArchive();
  if (!w) return;
  TZip* zip = dynamic_cast<TZip*>(w.get());
  if (!zip) {
    FailFatal(0, {}, kNotSupportedForType);
    Windows().Inform(kNotSupportedForType);
    return;
  }
  if (member) {
    zip->SetMemberComment(member->FileName, text);
  } else {
    zip->ZipComment.SetText(text);
    zip->ZipComment.Modified = true;  // an empty text clears the old comment
  }
  zip->CommitComments();
  // Nothing else was asked: any report means the comment is not in the archive.
  if (!report_.Failures.empty()) report_.Fatal = true;
  else report_.Processed = 1;
  Reload();
}

int32_t TVireoCompressedFile::MakeSelfExtractor(BSTR ArchiveName, BSTR ExeName) {
  const std::string archive = plat::FromBSTR(ArchiveName), exe = plat::FromBSTR(ExeName);
  Guarded([&] { DoMakeSelfExtractor(archive, exe); });
  return 0;
}

std::string TVireoCompressedFile::DefaultSfxStubDir() {
  const std::string module = plat::ModuleFilePath();
  return module.empty() ? std::string() : std::filesystem::path(module).parent_path().string();
}

void TVireoCompressedFile::DoMakeSelfExtractor(const std::string& archive, const std::string& exe) {
  TMakeSFX m;
  m.SfxStubDir = sfxStubDir_;
  m.OnFileExists = [this](TZipCommon&, const std::string& file, TDateTime, TOverwriteMode& mode) {
    const std::string q = file + " already exists, overwrite?\r\rOnFileExists Event...";
    mode = Windows().Confirm(q, false) == TConfirmAnswer::Yes ? omOverwrite : omSkip;
    if (mode == omSkip) FailFatal(0, {}, file + " already exists: not overwritten");
  };
  // The one operation whose engine errors are shown to the user.
  m.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                     const std::string&, int32_t code) {
    Fail(code, {}, extended.empty() ? file : extended);
    report_.Fatal = true;
    Windows().Inform("Filename: " + file + "\rError: " + std::to_string(code) + "\r" + extended +
                     "\r" + MessageText(code));
  };
  m.SetArchiveFile(archive);
  m.TargetFile = exe;
  if (m.MakeSfx()) report_.Processed = 1;
}

// ---- rename ----------------------------------------------------------------------------------

namespace {

// A new name is one plain name: no separators, no drive colon, no "..", not empty.
bool AcceptableNewName(const std::string& n) {
  return !n.empty() && n.find_first_of("\\/:") == std::string::npos && n.find("..") == std::string::npos;
}

std::string ParentOfMember(const std::string& name) {
  std::string n = name;
  if (!n.empty() && n.back() == '\\') n.pop_back();
  const size_t cut = n.rfind('\\');
  return cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void TVireoCompressedFile::RenameFile(BSTR OldName, BSTR NewName) {
  const std::string oldName = plat::FromBSTR(OldName), newName = plat::FromBSTR(NewName);
  Guarded([&] { DoRename(oldName, newName); });
}

void TVireoCompressedFile::DoRename(const std::string& oldName, std::string newName) {
  const bool folder = !oldName.empty() && oldName.back() == '\\';
  if (folder && !newName.empty() && newName.back() == '\\') newName.pop_back();
  if (oldName.empty() || !AcceptableNewName(newName)) {
    FailFatal(E_BADFILENAME, oldName, newName);
    return;
  }
  // A folder keeps its parent; so does a file.
  const std::string target = ParentOfMember(oldName) + newName + (folder ? "\\" : "");
  TArchiveEditor editor;
  BindReport(editor);
  editor.SetArchiveFile(archiveName_);
  if (!editor.OpenNames()) {
    report_.Fatal = true;
    return;
  }
  const std::string oldKey = LowerAscii(oldName), targetKey = LowerAscii(target);
  int32_t renamed = 0;
  std::vector<std::pair<int32_t, std::string>> changes;
  for (int32_t i = 0; i < editor.MemberCount(); ++i) {
    const std::string n = editor.GetMemberName(i);
    const std::string key = LowerAscii(n);
    const bool hit = folder ? key.compare(0, oldKey.size(), oldKey) == 0 : n == oldName;
    if (hit) {
      changes.emplace_back(i, target + n.substr(folder ? oldName.size() : n.size()));
      continue;
    }
    // Another member already holds the new name (or lies in the new folder).
    if (folder ? key.compare(0, targetKey.size(), targetKey) == 0 || key + "\\" == targetKey
               : key == targetKey) {
      FailFatal(E_BADFILENAME, oldName, target + " already exists");
      return;
    }
  }
  if (changes.empty()) {
    FailFatal(E_FILENOTFOUND, oldName);
    return;
  }
  for (const auto& [i, n] : changes)
    if (editor.SetMemberName(i, n)) ++renamed;
  if (renamed != static_cast<int32_t>(changes.size()) || !editor.CommitNames()) {
    report_.Fatal = true;
    return;
  }
  report_.Processed = renamed;
  cache_.Delete();
  DoOpen(archiveName_);
}
