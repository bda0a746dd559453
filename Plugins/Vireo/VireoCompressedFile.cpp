/*
 * Lists, reads, extracts and tests an archive, and answers per-member questions from the listing
 * it builds. Each public entry converts its BSTR arguments and runs a Do* body under Guarded,
 * which keeps the object alive, refuses a second operation while one is running, resets report_
 * and turns any exception into a fatal failure. DoOpen builds a TVireo lister whose OnRead either
 * appends to listing_ (cached by name and last-write time) or streams records to a sink; the index
 * getters answer from listing_. Extraction and testing create a reader for the arcType_ found by
 * DoOpen, bind the shared report, progress, volume and password handlers, and record each member's
 * result through NoteMemberEnd. Comments are read once per listing from the zip directory into
 * comments_, which DoOpen and CloseArchive clear.
 */
#include "Plugins/Vireo/VireoCompressedFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "Plugins/Vireo/VireoShellInfo.h"
#include "Plugins/Vireo/VireoText.h"
#include "common/FileSystem.h"
#include "common/Platform.h"
#include "engine/core/vroArchiveLock.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroExtract.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"
#include "engine/core/vroVireo.h"
#include "engine/core/vroWildcard.h"
#include "engine/zip/vroZipDir.h"

namespace {

using plat::BStr;
using plat::FromBSTR;

// A null out pointer is ignored, and an empty value leaves *out null instead of an allocated empty
// string.
void SetOut(BSTR* out, const std::string& value) {
  if (!out) return;
  SysFreeString(*out);  // an out WideString is cleared before it is set
  *out = nullptr;
  if (!value.empty()) *out = plat::ToBSTR(value);
}

// Appends v in decimal (what std::to_string gives, without a string per call).
void AppendDecimal(std::string& out, uint32_t v) {
  // A uint32_t has at most 10 decimal digits (4294967295), so 12 bytes always hold the result and
  // to_chars cannot fail; 87 appends "87".
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

TVireoCompressedFile::TVireoCompressedFile() = default;
TVireoCompressedFile::~TVireoCompressedFile() = default;

void TVireoCompressedFile::SetWindows(TVireoWindows* windows) {
  // Passing null selects noWindows_ rather than leaving the operations without a window target.
  windows_ = windows ? windows : &noWindows_;
}

// Every operation runs here: the object stays alive until the operation returns even if
// its caller releases it from a window's message loop, a second operation on a busy object
// is refused, and nothing escapes.
void TVireoCompressedFile::Guarded(const std::function<void()>& body) {
  // Keep's destructor releases the reference on every return path, including the refusal below,
  // and runs last, after busy_ is cleared, so a final Release that destroys the object touches
  // nothing afterwards.
  AddRef();
  struct Keep {
    TVireoCompressedFile* self;
    ~Keep() { self->Release(); }
  } keep{this};
  // A call made while another operation runs does not run its body: report_ then holds only the
  // one fatal refusal, and busy_ stays set for the running operation.
  if (busy_) {
    TVireoReport refused;
    refused.Fatal = true;
    refused.Failures.push_back({0, {}, "another operation is running on this archive"});
    report_ = std::move(refused);
    return;
  }
  busy_ = true;
  // Each operation starts from an empty report, so the report always describes the last operation
  // only.
  report_ = {};
  try {
    body();
  } catch (const E_RAISE& e) {
    FailFatal(e.ECode, e.Detail);
  } catch (const std::exception& e) {
    FailFatal(0, {}, e.what());
  } catch (...) {
    FailFatal(0, {}, "unexpected failure");
  }
  // The progress window is closed however the body ended; a failure while closing is swallowed so
  // busy_ is still cleared.
  if (progressShown_) {
    progressShown_ = false;
    try {
      Windows().CloseProgress();
    } catch (...) {
    }
  }
  busy_ = false;
}

void TVireoCompressedFile::Fail(int32_t code, const std::string& member, const std::string& detail) {
  // With code 25106 and detail "x" the text is MessageText(25106) + " (x)"; with code 0 it is the
  // detail alone.
  std::string text = code ? MessageText(code) : "";
  if (!detail.empty()) text += text.empty() ? detail : " (" + detail + ")";
  report_.Failures.push_back({code, member, std::move(text)});
}

// A member that passed in the end drops the wrong-password reports of its earlier attempts.
void TVireoCompressedFile::NoteMemberEnd(const std::string& member, bool pass) {
  auto& f = report_.Failures;
  if (!pass) {
    // A failed member counts once, and gets a CRC-failure entry only when no earlier entry names
    // it.
    ++report_.FailedMembers;
    // The check failed without a report of its own: say which member it was.
    if (std::none_of(f.begin(), f.end(), [&](const TVireoFailure& x) { return x.Member == member; }))
      f.push_back({E_CRCFAIL, member, MessageText(E_CRCFAIL)});
    return;
  }
  // Folder members (names ending in "\") are not counted as passed files.
  if (member.empty() || member.back() != '\\') ++report_.PassedFiles;
  f.erase(std::remove_if(f.begin(), f.end(),
                         [&](const TVireoFailure& x) { return x.Code == E_BADPASSWORD && x.Member == member; }),
          f.end());
}

void TVireoCompressedFile::FailFatal(int32_t code, const std::string& member, const std::string& text) {
  // A non-zero code goes through Fail so the message text leads and text becomes the detail; code
  // 0 stores text unchanged.
  report_.Fatal = true;
  if (code)
    Fail(code, member, text);
  else
    report_.Failures.push_back({0, member, text});
}

// ---- listing ------------------------------------------------------------------------------

int32_t TVireoCompressedFile::OpenArchive(BSTR FileName) {
  const std::string name = FromBSTR(FileName);
  Guarded([&] { DoOpen(name); });
  return 0;
}

// sink_ points at the caller's sink only during this listing; Clear resets it even when the body
// throws, before Guarded catches.
void TVireoCompressedFile::ListArchive(const std::string& name, const TListingSink& sink) {
  Guarded([&] {
    struct Clear {
      TVireoCompressedFile& f;
      ~Clear() { f.sink_ = nullptr; }
    } clear{*this};
    sink_ = &sink;
    DoOpen(name, &sink);
  });
}

// Every piece of per-listing state is reset before anything can fail, so a failed open leaves an
// empty listing and no cached comments.
void TVireoCompressedFile::DoOpen(const std::string& name, const TListingSink* sink) {
  archiveName_ = name;
  listing_.clear();
  byName_.clear();
  comments_ = {};
  arcType_ = atNA;
  // A fresh lister per open; it is kept afterwards so extraction can take its comment buffer size.
  lister_ = std::make_unique<TVireo>();
  TVireo& l = *lister_;
  BindReport(l);
  BindProgress(l);
  BindNextVolume(l);
  // A tar inside a compressed file is listed as its members rather than as one file.
  l.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  // A zip directory that cannot be used is reported as damaged (25114) before this is asked;
  // the members are then listed from their local headers, as extraction reads them.
  l.OnCorruptZipHeader = [](TZipCommon&, uint8_t, bool& cancel) { cancel = false; };
  // Each member the lister reads during Activate goes through AppendRecord.
  l.OnRead = [this](TZipCommon& s, int32_t, int32_t) { AppendRecord(static_cast<TVireo&>(s)); };
  // All members, recursing into folders, with empty folders listed as members of their own.
  l.FileSpec = {"*.*"};
  l.RecurseDirs = true;
  l.ShowEmptyDirs = true;
  if (!vro::FileExists(name)) {  // a missing archive is an empty listing
    FailFatal(E_FILENOTFOUND, {}, name);
    return;
  }
  l.SetArchiveFile(name);
  // The type is known only once the archive file is set; the later readers are created from it.
  arcType_ = l.ArcType();
  // A streamed listing is neither stored in listing_ nor cached: records go straight to the sink.
  if (sink) {
    if (!IsValidArcType(arcType_)) {
      FailFatal(E_UNKNOWNTYPE, {}, name);
      return;
    }
    if (sink->Start) sink->Start();
    ++archiveReads_;
    if (!l.Activate()) {
      // A failed read that reported nothing gets a generic read failure, so the caller always sees
      // a reason.
      if (report_.Failures.empty()) FailFatal(E_READFILE, {}, name);
      report_.Fatal = true;
    }
    return;
  }
  // The last-write time is part of the cache key, so an archive changed on disk misses the cache
  // and is read again.
  const double lastWrite = FileLastWriteLocal(name);
  if (ReadFromCache(name, lastWrite)) return;
  ReadArchive(name, lastWrite);
}

bool TVireoCompressedFile::ReadFromCache(const std::string& name, double lastWrite) {
  switch (cache_.Load(name, lastWrite, plat::CurrentThreadId(), listing_)) {
    case TListingCache::Lookup::Loaded:
      ++cacheReads_;
      return true;
    // The partly loaded listing is dropped so ReadArchive starts from an empty one.
    case TListingCache::Lookup::OtherThread:  // deleted: this thread reads the archive
    case TListingCache::Lookup::Miss:
      listing_.clear();
      return false;
  }
  return false;
}

// listing_ is filled through OnRead during Activate and saved to the cache only when the whole
// read succeeded.
void TVireoCompressedFile::ReadArchive(const std::string& name, double lastWrite) {
  if (!IsValidArcType(arcType_)) {
    FailFatal(E_UNKNOWNTYPE, {}, name);
    return;
  }
  ++archiveReads_;
  if (!lister_->Activate()) {
    if (report_.Failures.empty()) FailFatal(E_READFILE, {}, name);
    report_.Fatal = true;
    return;
  }
  cache_.Save(name, lastWrite, plat::CurrentThreadId(), listing_);
}

void TVireoCompressedFile::AppendRecord(const TVireo& lister) {
  const vro::TEntry& e = lister.Entry();
  // The blank cabinet holds one nameless entry: nothing anyone could show or extract.
  if (e.FileName.empty()) return;
  if (sink_) {
    // One record reused: its strings keep their room from member to member.
    TFile& f = streamed_;
    f.FileName = e.FileName;
    f.CompressedSize = e.PackedSize;
    f.UncompressedSize = e.UnpackedSize;
    f.Date = e.FileDateTime;
    // Only the low 16 bits are kept; GetAttributes tests bits 0x01, 0x02, 0x04 and 0x20 of them.
    f.Attributes = static_cast<uint16_t>(e.ExternalAttr & 0xFFFF);
    f.Method = e.MethodName;
    f.Ratio.clear();
    // A ratio of 57 becomes "57%", built in the reused string without a temporary.
    AppendDecimal(f.Ratio, e.Ratio);
    f.Ratio += '%';
    f.Crc.clear();
    AppendDecimal(f.Crc, e.FileCRC);
    f.Encrypted = e.Encrypted;
    if (sink_->Member) sink_->Member(f);
    return;
  }
  // Room is reserved once, on the first member, from the lister's count hint.
  if (listing_.empty()) listing_.reserve(lister.MemberCountHint());
  TFile f;
  f.FileName = e.FileName;
  // Only the stored listing carries an image index and file type; streamed records leave them out.
  f.ImageIndex = MemberImageIndex(e.FileName);
  f.FileType = MemberFileType(e.FileName);
  f.CompressedSize = e.PackedSize;
  f.UncompressedSize = e.UnpackedSize;
  f.Date = e.FileDateTime;
  f.Attributes = static_cast<uint16_t>(e.ExternalAttr & 0xFFFF);
  f.Method = e.MethodName;
  f.Ratio = std::to_string(e.Ratio) + "%";
  f.Crc = std::to_string(e.FileCRC);
  f.Encrypted = e.Encrypted;
  listing_.push_back(std::move(f));
}

int32_t TVireoCompressedFile::CreateArchive(BSTR FileName, int32_t) {
  const std::string name = FromBSTR(FileName);
  Guarded([&] { DoCreate(name); });
  return 0;
}

void TVireoCompressedFile::DoCreate(const std::string& name) {
  {
    // The lock lives in its own block so it is released before DoOpen reads the new archive; the
    // cached listing is dropped so the blank is read, not an older listing.
    vro::TArchiveLock lock;
    if (!LockForChange(lock, name) || !WriteBlank(name)) return;
  }
  cache_.Delete();
  DoOpen(name);
}

bool TVireoCompressedFile::WriteBlank(const std::string& name) {
  // The bytes are those BlankArchive gives for the name; a failed write is a fatal create failure
  // naming the file.
  if (plat::SaveBytesToFile(name, BlankArchive(name))) return true;
  FailFatal(E_CREATEFILE, {}, name);
  return false;
}

// The lock every change of an archive made here outside the writers holds (the writers
// take the same one themselves).
bool TVireoCompressedFile::LockForChange(vro::TArchiveLock& lock, const std::string& name) {
  const int32_t code = lock.Acquire(name);
  if (code == 0) return true;
  // A lock file that cannot be created is named in the report; other lock codes carry no detail.
  FailFatal(code, {}, code == E_CREATEFILE ? vro::TArchiveLock::LockFileOf(name) : std::string());
  return false;
}

// Memory of the listing is returned; archiveName_ and arcType_ stay as they were.
int32_t TVireoCompressedFile::CloseArchive() {
  Guarded([&] {
    listing_.clear();
    listing_.shrink_to_fit();
    byName_.clear();
    comments_ = {};
    lister_.reset();
  });
  return 0;
}

// ---- getters -----------------------------------------------------------------------------

const TFile* TVireoCompressedFile::Record(int32_t index) const {
  // An out-of-range index gives null, and every getter then answers an empty string or zero while
  // still returning 0.
  if (index < 0 || static_cast<size_t>(index) >= listing_.size()) return nullptr;
  return &listing_[static_cast<size_t>(index)];
}

int32_t TVireoCompressedFile::GetCount() { return static_cast<int32_t>(listing_.size()); }

int32_t TVireoCompressedFile::GetFileName(int32_t Index, BSTR* Name) {
  const TFile* f = Record(Index);
  SetOut(Name, f ? f->FileName : std::string());
  return 0;
}

int32_t TVireoCompressedFile::GetImageIndex(int32_t Index, int32_t* Value) {
  const TFile* f = Record(Index);
  if (Value) *Value = f ? f->ImageIndex : 0;
  return 0;
}

int32_t TVireoCompressedFile::GetFileType(int32_t Index, BSTR* Value) {
  const TFile* f = Record(Index);
  SetOut(Value, f ? f->FileType : std::string());
  return 0;
}

int32_t TVireoCompressedFile::GetCompressedSize(int32_t Index, uint32_t* Value) {
  const TFile* f = Record(Index);
  // Only the low 32 bits of the 64-bit size fit the out value.
  if (Value) *Value = f ? static_cast<uint32_t>(f->CompressedSize) : 0;
  return 0;
}

int32_t TVireoCompressedFile::GetUncompressedSize(int32_t Index, uint32_t* Value) {
  const TFile* f = Record(Index);
  if (Value) *Value = f ? static_cast<uint32_t>(f->UncompressedSize) : 0;
  return 0;
}

int32_t TVireoCompressedFile::GetDate(int32_t Index, double* Value) {
  const TFile* f = Record(Index);
  if (Value) *Value = f ? f->Date : 0;
  return 0;
}

int32_t TVireoCompressedFile::GetAttributes(int32_t Index, uint8_t* ReadOnly, uint8_t* Hidden,
                                            uint8_t* Archive, uint8_t* System) {
  const TFile* f = Record(Index);
  const uint16_t a = f ? f->Attributes : 0;
  if (ReadOnly) *ReadOnly = (a & 0x01) ? 1 : 0;
  if (Hidden) *Hidden = (a & 0x02) ? 1 : 0;
  if (Archive) *Archive = (a & 0x20) ? 1 : 0;
  // System is bit 0x04, tested after Archive's 0x20 to match the parameter order.
  if (System) *System = (a & 0x04) ? 1 : 0;
  return 0;
}

int32_t TVireoCompressedFile::GetMethod(int32_t Index, BSTR* Value) {
  const TFile* f = Record(Index);
  SetOut(Value, f ? f->Method : std::string());
  return 0;
}

int32_t TVireoCompressedFile::GetRatio(int32_t Index, BSTR* Value) {
  const TFile* f = Record(Index);
  SetOut(Value, f ? f->Ratio : std::string());
  return 0;
}

int32_t TVireoCompressedFile::GetCrc(int32_t Index, BSTR* Value) {
  const TFile* f = Record(Index);
  SetOut(Value, f ? f->Crc : std::string());
  return 0;
}

int32_t TVireoCompressedFile::GetArchiveName(BSTR* Name) {
  SetOut(Name, archiveName_);
  return 0;
}

int32_t TVireoCompressedFile::SetHostData(int32_t Value) {
  hostData_ = Value;
  // The stored value is also the return value.
  return Value;
}

int32_t TVireoCompressedFile::CancelOperation() { return 0; }

// The first member equal to Name (trimmed, any case) starts a scan to the end of the listing for a
// member that begins with Name and ends in "\"; with members "docs" and "docs\", Name "docs" finds
// "docs\" and answers 1. A name no member equals answers 0.
uint8_t TVireoCompressedFile::IsFolder(const char* Name) {
  if (!Name) return 0;
  const std::string want = TrimText(Name);
  for (size_t i = 0; i < listing_.size(); ++i) {
    if (!SameTextCaseless(TrimText(listing_[i].FileName), want)) continue;
    // The first member at or after the match that starts with the name and is a folder.
    for (size_t j = i; j < listing_.size(); ++j) {
      const std::string n = TrimText(listing_[j].FileName);
      if (StartsCaseless(n, want) && !n.empty() && n.back() == '\\') return 1;
    }
    return 0;
  }
  return 0;
}

// ---- engine wiring -----------------------------------------------------------------------

void TVireoCompressedFile::BindReport(TZipCommon& c) {
  c.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                     const std::string&, int32_t code) {
    // A failure on the archive file itself is recorded without a member name.
    Fail(code, file == archiveName_ ? std::string() : file, extended);
    if (code == E_ARCHIVEBUSY) report_.Fatal = true;  // the archive was not touched
  };
}

void TVireoCompressedFile::BindProgress(TZipCommon& c) {
  c.OnBegin = [this](TZipCommon& s, const std::string&, int32_t, bool&) {
    // OnBegin hands the running component to the progress window, so its Cancel reaches the
    // reader.
    if (progressShown_) Windows().SetProgressComponent(&s);
  };
  c.OnProgress = [this](TZipCommon& s, uint8_t, uint8_t byArchive) {
    // The bar follows the current file and progress over the whole archive.
    if (progressShown_) Windows().SetProgress(s.CurrentFile, byArchive);
  };
}

// A split set goes on with the volume its naming rule gives, when that file lies beside
// the archive; otherwise the operation stops and the missing volume is named.
void TVireoCompressedFile::BindNextVolume(TZipCommon& c) {
  c.OnNextVolume = [this](TZipCommon&, std::string& volume, int32_t, bool, bool& cancel) {
    // Only the file name the engine proposes is kept, placed in the archive's own folder: for
    // archive "D:\a\set.zip" and proposal "E:\set.z01" the volume looked for is "D:\a\set.z01".
    const std::filesystem::path beside =
        std::filesystem::path(archiveName_).parent_path() / FileNamePart(volume);
    volume = beside.string();
    if (vro::FileExists(volume)) return;
    cancel = true;
    const std::string text = "The next volume of " + archiveName_ + " is missing: " + volume;
    FailFatal(0, {}, text);
    Windows().Inform(text);
  };
}

void TVireoCompressedFile::BindPassword(TZipCommon& c) {
  // OK takes the edited text; Cancel keeps the password as it was. TryAgain is left alone,
  // so the engine goes on counting attempts.
  c.OnGetPassword = [this](TZipCommon&, const std::string& file, std::string& password, bool&) {
    // The dialog edits a copy, so the engine's password changes only when the dialog returns true.
    std::string edit = password;
    if (Windows().GetPassword(archiveName_, FileNamePart(file), edit)) password = edit;
  };
}

TOverwriteQuestion TVireoCompressedFile::Question(const std::string& target, const std::string& member) {
  TOverwriteQuestion q;
  q.Target = target;
  plat::FileInfo info;
  if (plat::GetFileInfo(target, info)) {
    q.ExistingSize = info.Size;
    q.ExistingDate = vro::UnixToDateTime(info.MTime);
  }
  // The name index is built on the first question after an open and cleared by DoOpen; with
  // duplicate names emplace keeps the first index.
  if (byName_.empty())
    for (size_t i = 0; i < listing_.size(); ++i) byName_.emplace(listing_[i].FileName, i);
  const auto it = byName_.find(member);
  if (it != byName_.end()) {
    q.MemberSize = listing_[it->second].UncompressedSize;
    q.MemberDate = listing_[it->second].Date;
  } else {
    q.MemberDate = vro::EncodeDateTime(1980, 1, 1);  // types that give neither
  }
  q.Text = OverwriteQuestionText(q);
  return q;
}

void TVireoCompressedFile::BindOverwrite(TCustomDClass& r) {
  r.ConfirmOverwrites = true;
  r.OnFileExists = [this](TZipCommon& s, const std::string& target, std::string&,
                          TOverwriteMode& mode) {
    // After Yes to all or No to all, later collisions of this extraction are answered without a
    // prompt; DoExtract resets the state at its start.
    if (overwriteState_ == plat::kOverwriteAlways || overwriteState_ == kOverwriteNever) {
      mode = overwriteState_ == plat::kOverwriteAlways ? omOverwrite : omSkip;
    } else {
      switch (Windows().AskOverwrite(Question(target, s.CurrentFile))) {
        case TOverwriteAnswer::Yes: mode = omOverwrite; break;
        case TOverwriteAnswer::No: mode = omSkip; break;
        case TOverwriteAnswer::Cancel:
          mode = omSkip;
          s.SetCancel(true);
          break;
        case TOverwriteAnswer::NoToAll:
          mode = omSkip;
          overwriteState_ = kOverwriteNever;
          break;
        case TOverwriteAnswer::YesToAll:
          mode = omOverwrite;
          overwriteState_ = plat::kOverwriteAlways;
          break;
      }
    }
    // A skip caused by Cancel is not counted as a skipped file.
    if (mode == omSkip && !s.Cancel()) ++report_.Skipped;
  };
}

std::unique_ptr<TCustomDClass> TVireoCompressedFile::ReaderForArchive() {
  if (!CanDecompress(arcType_)) {
    FailFatal(0, {}, kDecompressionNotSupported);
    Windows().Inform(kDecompressionNotSupported);
    return nullptr;
  }
  // Every type the engine reads, self-extractors and encoded files included: a listed
  // member must also come out.
  std::unique_ptr<TCustomDClass> reader = CreateDecompressor(arcType_);
  if (!reader) FailFatal(0, {}, kDecompressionNotSupported);
  return reader;
}

// ---- extract and test ----------------------------------------------------------------------

int32_t TVireoCompressedFile::Extract(BSTR FileSpec, BSTR DestDir, int32_t, int32_t OverwriteMode) {
  const std::string fileSpec = FromBSTR(FileSpec), dest = FromBSTR(DestDir);
  Guarded([&] { DoExtract(fileSpec, dest, OverwriteMode); });
  return 0;
}

void TVireoCompressedFile::DoExtract(const std::string& fileSpec, const std::string& dest, int32_t mode) {
  // Only the overwrite-always mode is passed through; any other value starts by asking.
  overwriteState_ = mode == plat::kOverwriteAlways ? plat::kOverwriteAlways : plat::kOverwriteAsk;
  if (archiveName_.empty() || !vro::FileExists(archiveName_)) {
    FailFatal(E_FILENOTFOUND, {}, archiveName_);
    return;
  }
  Windows().ShowProgress("Extracting from " + FileNamePart(archiveName_));
  // Setting progressShown_ lets Guarded close this window when the operation ends.
  progressShown_ = true;
  std::unique_ptr<TCustomDClass> r = ReaderForArchive();
  if (!r) return;
  BindProgress(*r);
  BindOverwrite(*r);
  PrepareSelection(*r, fileSpec);
  r->ExtractDir = dest;
  r->UseStoredDirs = r->RestoreFileAttr = r->CreateStoredDirs = true;
  // junkPaths_ puts every member directly in the destination: stored folders are neither used nor
  // created.
  if (junkPaths_) r->UseStoredDirs = r->CreateStoredDirs = false;
  report_.Processed = r->Extract();
}

// What every extraction sets on its reader: reports, volumes, passwords, the archive and
// the members selected (names that select nothing are reported here).
void TVireoCompressedFile::PrepareSelection(TCustomDClass& r, const std::string& fileSpec) {
  BindReport(r);
  BindNextVolume(r);
  BindPassword(r);
  r.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  r.OnEnd = [this](TZipCommon&, const std::string& file, bool pass) { NoteMemberEnd(file, pass); };
  // The comment buffer size is carried from the lister only when an archive was opened.
  if (lister_) r.SetZipCmntBufSize(lister_->ZipCmntBufSize());
  r.SetArchiveFile(archiveName_);
  // Names are translated from the OEM character set, and folder specs take the members beneath
  // them.
  r.TranslateOemChar = r.RecurseDirs = true;
  r.FileSpec = ExpandFileSpec(fileSpec);
  r.ExcludeSpec = exclude_;
  // Unlisted names are reported before extraction starts, without making the operation fatal.
  ReportUnlistedNames(fileSpec);
}

void TVireoCompressedFile::ExtractToStream(const std::string& fileSpec, TStream32& out) {
  Guarded([&] {
    if (archiveName_.empty() || !vro::FileExists(archiveName_)) {
      FailFatal(E_FILENOTFOUND, {}, archiveName_);
      return;
    }
    std::unique_ptr<TCustomDClass> r = ReaderForArchive();
    if (!r) return;
    PrepareSelection(*r, fileSpec);
    r->OutStream = &out;
    // Stream output binds no progress or overwrite handlers: no window is shown and no file can
    // collide.
    r->OutputMode = eoStream;
    report_.Processed = r->Extract();
  });
}

// A name without wildcards that is no member and no folder of one selects nothing: it is
// reported, not passed over in silence.
void TVireoCompressedFile::ReportUnlistedNames(const std::string& fileSpec) {
  for (const std::string& name : SplitLines(fileSpec)) {
    if (vro::HasWildcards(name)) continue;
    const std::string folder = vro::IncludeBackslash(name);
    const bool listed = std::any_of(listing_.begin(), listing_.end(), [&](const TFile& f) {
      // For name "docs" the folder form "docs\" also matches members such as "docs\a.txt"; substr
      // takes whole names shorter than the prefix.
      return vro::SameText(f.FileName, name) || vro::SameText(f.FileName.substr(0, folder.size()), folder);
    });
    if (!listed) Fail(E_FILENOTFOUND, name);
  }
}

int32_t TVireoCompressedFile::TestArchive(BSTR FileSpec) {
  const std::string fileSpec = FromBSTR(FileSpec);
  Guarded([&] { DoTest(fileSpec); });
  return 0;
}

void TVireoCompressedFile::DoTest(const std::string& fileSpec) {
  // The status window opens first and Close shuts it on every return path, including the failures
  // below.
  Windows().OpenTestStatus();
  struct Close {
    TVireoWindows& w;
    ~Close() { w.CloseTestStatus(); }
  } close{Windows()};
  if (!CanDecompress(arcType_)) {
    FailFatal(0, {}, kCannotTest);
    Windows().Inform(kCannotTest);
    return;
  }
  std::unique_ptr<TCustomDClass> r = CreateDecompressor(arcType_);
  if (!r) {
    FailFatal(0, {}, kCannotTest);
    Windows().Inform(kCannotTest);
    return;
  }
  BindReport(*r);
  BindProgress(*r);
  BindNextVolume(*r);
  BindPassword(*r);
  r->OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  r->OnEnd = [this](TZipCommon&, const std::string& file, bool pass) {
    NoteMemberEnd(file, pass);
    // Each member's result is both counted in the report and shown as a row of the status window.
    Windows().AddTestRow(file, pass);
  };
  r->SetArchiveFile(archiveName_);
  r->RecurseDirs = true;
  r->FileSpec = ExpandFileSpec(fileSpec);
  r->ExcludeSpec = exclude_;
  report_.Processed = r->Test();
}

// ---- comments ------------------------------------------------------------------------------

int32_t TVireoCompressedFile::GetComment(int32_t Index, BSTR* Comment) {
  std::string text;
  // The comment is read inside Guarded, so report_ holds any failure; the out string is set even
  // then, empty.
  Guarded([&] { text = DoGetComment(Index); });
  SetOut(Comment, text);
  return 0;
}

std::string TVireoCompressedFile::DoGetComment(int32_t index) {
  // A negative index asks for the archive comment; an index past the listing gives an empty
  // string.
  if (index < 0) return CommentOf(nullptr);
  if (static_cast<size_t>(index) >= listing_.size()) return {};
  return CommentOf(&listing_[static_cast<size_t>(index)].FileName);
}

std::string TVireoCompressedFile::CommentOf(const std::string* member) {
  // Types outside the zip family answer an empty comment without opening the file.
  if (!IsZipFamily(arcType_) || archiveName_.empty()) return {};  // no comments in the type
  if (!comments_.Read) ReadComments();
  if (!member) return comments_.Archive;
  const auto it = comments_.ByName.find(*member);
  return it == comments_.ByName.end() ? std::string() : it->second;
}

// One pass over the zip directory answers every later GetComment of this listing.
void TVireoCompressedFile::ReadComments() {
  comments_ = {};
  // Read is set before the file is opened, so a failed read is not tried again until DoOpen or
  // CloseArchive clears comments_.
  comments_.Read = true;
  vro::FileAccess file;
  if (!file.Open(archiveName_)) return;
  vro::TZipReadOptions opt;
  opt.Jar = arcType_ == atJar || arcType_ == atJarExe;
  vro::TZipDirectory dir;
  if (!vro::ReadZipDirectory(file, opt, dir)) return;
  // The archive comment is decoded and split into lines; member comments are only decoded.
  comments_.Archive = MultiLineText(DecodeCommentText(dir.Location.Comment));
  for (const vro::TZipMember& m : dir.Members) {
    if (m.Comment.empty()) continue;
    std::string n = m.Name;
    // Folder members get a trailing "\" so the key matches their name in the listing; a duplicate
    // name keeps the first comment.
    if (m.Folder && (n.empty() || n.back() != '\\')) n += '\\';
    comments_.ByName.emplace(n, DecodeCommentText(m.Comment));
  }
}

// ---- not yet wired operations ----------------------------------------------------------------
