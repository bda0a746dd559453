/*
 * Implements the shared frame of every archive component: percent arithmetic, password wiping,
 * archive-name rules, the temporary folder, error reports, byte progress, date choice, selection,
 * stored names, extraction targets and volume naming. ExtractDir, DefaultDir and the cached
 * link-free folder keep the values one call derives for later calls. Errors go through Report,
 * which pauses the timer, turns every code into 25443 while cancelled and fills in the file and
 * volume defaults, after which FatalError throws.
 */
#include "engine/core/vroBase.h"

#include <algorithm>

#include "engine/core/vroDates.h"
#include "engine/core/vroDetect.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroSelect.h"
#include "engine/core/vroText.h"

namespace vro {

namespace {
// Rounds num / den (den > 0) to the nearest integer, halves to the even neighbour.
uint64_t DivRoundHalfEven(unsigned __int128 num, unsigned __int128 den) {
  // Numerator and denominator are 128-bit, so part x 100 cannot overflow. Example: 5/2 gives q 2
  // with an exact half and stays 2, while 7/2 gives q 3 and rounds up to 4.
  const auto q = static_cast<uint64_t>(num / den);
  const unsigned __int128 twice = (num % den) * 2;
  return twice > den || (twice == den && (q & 1)) ? q + 1 : q;
}
}  // namespace

uint8_t Percent(int64_t part, int64_t whole) {
  if (whole <= 0 || part <= 0) return 0;
  // Example: 1 of 3 gives 100/3, which is q 33 with remainder 1; twice the remainder is 2, below
  // 3, so the result is 33. A part beyond the whole is capped at 100.
  const uint64_t p = DivRoundHalfEven(static_cast<unsigned __int128>(part) * 100,
                                      static_cast<unsigned __int128>(whole));
  return static_cast<uint8_t>(std::min<uint64_t>(p, 100));
}

uint8_t CompressionRatio(uint64_t unpacked, uint64_t packed) {
  // Example: 1000 unpacked and 333 packed give 66700/1000, which is q 66; twice the remainder is
  // 1400, above 1000, so the result is 67.
  if (unpacked == 0 || packed >= unpacked) return 0;
  return static_cast<uint8_t>(
      DivRoundHalfEven(static_cast<unsigned __int128>(unpacked - packed) * 100, unpacked));
}

void WipeString(std::string& s) {
  // Writes go through a volatile pointer so the zeroing is not dropped as a dead store before
  // clear.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void WipeStrings(std::vector<std::string>& list) {
  for (std::string& s : list) WipeString(s);
  list.clear();
}

}  // namespace vro

const std::vector<std::string>& DefaultStoreFilesOfType() {
  static const std::vector<std::string> kTypes = {
      ".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",  ".JAR",
      ".LHA", ".LZH", ".MIM", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ",
      ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO"};
  return kTypes;
}

// The list is built once on first call and copied here, so editing StoreFilesOfType on one object
// leaves the default alone.
TZipCommon::TZipCommon() : StoreFilesOfType(DefaultStoreFilesOfType()) {}

TZipCommon::~TZipCommon() {
  vro::WipeString(Password);
  vro::WipeStrings(Passwords);
}

// ---- archive file ------------------------------------------------------------------

namespace {
// The archive name in the platform's own form ("/" becomes "\" on Windows; POSIX paths
// keep "/", and a "\" there is an ordinary character of a file name).
std::string NormalizeArchiveName(const std::string& name) {
#ifdef _WIN32
  return vro::ToBackslashes(name);
#else
  return name;
#endif
}

// True only for a dot after the last separator with something following it. "a.b\c" and "name."
// have none, so DefaultExt is added to them.
bool HasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("\\/");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep) &&
         dot + 1 < name.size();
}
}  // namespace

void TZipCommon::SetArchiveFile(const std::string& name) {
  const std::string n = NormalizeArchiveName(name);
  // Offset, size and volume namer are reset before the existence check, so a missing file keeps no
  // state from the previous archive.
  ArchiveStart = -1;
  ArchiveSize = 0;
  volumes_ = vro::TVolumeNamer();
  if (!vro::FileExists(n)) {
    archiveFile_.clear();
    arcType_ = atNA;
    return;
  }
  archiveFile_ = n;
  arcType_ = DetectArchiveType(*this, n);
  switch (arcType_) {
    case atAce: case atAceExe: case atArj: case atArjExe:
    case atJar: case atJarExe: case atRar: case atRarExe:
      volumes_.Prepare(n, arcType_);
      break;
    default:
      break;
  }
}

void TZipCommon::AssignWriterArchiveFile(const std::string& name) {
  std::string n = NormalizeArchiveName(name);
  // Example: "backup.tar.gz" with cmTarGzip becomes "backup.tar" with the type atTarGZip.
  if (CompressMethod == cmTarGzip) {
    if (vro::EndsText(".gz", n)) n.resize(n.size() - 3);
    arcType_ = atTarGZip;
  }
  if (!n.empty() && !HasExtension(n)) n += DefaultExt;
  archiveFile_ = n;
  ArchiveStart = -1;
  cancel_ = false;
}

// ---- cancel, temporary folder, comment buffer ---------------------------------------

void TZipCommon::SetCancel(bool value) {
  const bool was = cancel_;
  cancel_ = value;
  // Only a change from false to true reports, so setting it twice gives one report.
  if (value && !was) ReportError(E_CANCELED);
}

std::string TZipCommon::TempDir() const {
  if (!tempDir_.empty() && vro::DirectoryExists(tempDir_)) return tempDir_;
  return vro::SystemTempFolder();
}

void TZipCommon::SetTempDir(const std::string& dir) {
  // Cleared first, so any path that ends without storing a folder leaves TempDir on the system
  // temporary folder.
  tempDir_.clear();
  if (dir.empty()) return;
  std::string d = dir;
  if (!vro::IsSeparator(d.back())) d += vro::PlatformSeparator();
  if (vro::DirectoryExists(d)) {
    tempDir_ = d;
    return;
  }
  const std::string question = dir + "\r\r" + MessageText(26899);
  if (ConfirmCreateDir && ConfirmCreateDir(question) && vro::CreateDirectories(d)) tempDir_ = d;
}

void TZipCommon::SetZipCmntBufSize(int32_t size) {
  zipCmntBufSize_ = std::clamp<int32_t>(size, 2000, 32767);
}

// ---- error model -------------------------------------------------------------------

void TZipCommon::Report(int32_t ECode, const std::string& ExtendedMsg,
                        const std::string& FileName) {
  // The stopwatch is paused while the host handles the error and resumed only when it was running,
  // so time spent in OnError is not counted.
  const bool timing = Timer.Running();
  Timer.Stop();
  if (cancel_) ECode = E_CANCELED;
  if (OnError) {
    const std::string file =
        !FileName.empty() ? FileName : !CurrentFile.empty() ? CurrentFile : archiveFile_;
    const std::string volume = !VolumeName.empty() ? VolumeName : archiveFile_;
    OnError(*this, file, ExtendedMsg, volume, ECode);
  }
  if (timing) Timer.Resume();
}

void TZipCommon::ReportError(int32_t ECode, const std::string& ExtendedMsg,
                             const std::string& FileName) {
  Report(ECode, ExtendedMsg, FileName);
}

void TZipCommon::FatalError(int32_t ECode, const std::string& ExtendedMsg,
                            const std::string& FileName) {
  Report(ECode, ExtendedMsg, FileName);
  // A cancelled operation still stops here: nothing may run on after a failed step.
  throw E_RAISE(cancel_ ? E_CANCELED : ECode, ExtendedMsg);
}

bool TZipCommon::RequiredEvent(bool assigned, const char* eventName) {
  if (!assigned) ReportError(E_REQUIREDEVENT, eventName);
  return assigned;
}

void TZipCommon::ReportMissingProperty(const char* propertyName) {
  ReportError(E_REQUIREDPROPERTY, propertyName);
}

void TZipCommon::ReportElapsedTime() {
  if (OnElapsedTime) OnElapsedTime(*this, Timer.ElapsedSeconds());
}

// ---- progress ----------------------------------------------------------------------

void TZipCommon::BeginProgress(int64_t operationBytes) {
  bytesTotal_ = std::max<int64_t>(operationBytes, 0);
  bytesDone_ = 0;
  fileTotal_ = fileDone_ = 0;
}

void TZipCommon::BeginFileProgress(int64_t fileBytes) {
  fileTotal_ = std::max<int64_t>(fileBytes, 0);
  fileDone_ = 0;
}

void TZipCommon::AdvanceProgress(int64_t bytes) {
  bytesDone_ += bytes;
  fileDone_ += bytes;
  // Both values come from Percent, so a total of 0 gives 0. Example: 50 of the file's 200 bytes
  // gives 25.
  const uint8_t byFile = vro::Percent(fileDone_, fileTotal_);
  const uint8_t byArchive = vro::Percent(bytesDone_, bytesTotal_);
  if (ProcessMessages) ProcessMessages();
  if (OnProgress) OnProgress(*this, byFile, byArchive);
}

// ---- dates -------------------------------------------------------------------------

void TZipCommon::NoteFileDate(TDateTime date) { MaxFileDate = std::max(MaxFileDate, date); }

TDateTime TZipCommon::DateToApply(TDateTime ownDate) const {
  switch (DateAttribute) {
    case daSysDate:
      return vro::Now();
    case daMaxFileDate:
      // With no file date noted MaxFileDate is 0, and the member's own date is used.
      return MaxFileDate > 0 ? MaxFileDate : ownDate;
    case daFileDate:
      break;
  }
  return ownDate;
}

// ---- selection and names -----------------------------------------------------------

bool TZipCommon::IsMemberSelected(const std::string& member) {
  if (vro::MatchesAnyMask(ExcludeSpec, member)) {
    if (OnExcludeFile) OnExcludeFile(*this, member);
    return false;
  }
  return vro::FileSpecSelects(FileSpec, member, RecurseDirs);
}

bool TZipCommon::IsFileExcluded(const std::string& path, bool isFolder) const {
  return vro::ExcludedWhenCompressing(ExcludeSpec, path, isFolder);
}

bool TZipCommon::PrepareStoredNames() {
  explorerRootLength_ = 0;
  if (StoredDirNames != sdExplorer_Auto && StoredDirNames != sdExplorer_UserDefineDefaultDir)
    return true;
  // Auto mode overwrites DefaultDir with the common folder of FileSpec, so an empty result fails
  // like a missing user setting.
  if (StoredDirNames == sdExplorer_Auto) DefaultDir = vro::CommonFolderPrefix(FileSpec);
  if (DefaultDir.empty()) {
    ReportMissingProperty("DefaultDir");
    return false;
  }
  explorerRootLength_ = vro::CharCount(vro::ExplorerRoot(FileSpec));
  return true;
}

std::string TZipCommon::StoredNameFor(const std::string& path, const std::string& root) const {
  vro::StoredNameRules rules;
  rules.Mode = StoredDirNames;
  rules.Root = root;
  rules.DefaultDir = DefaultDir;
  rules.ExplorerRootLength = explorerRootLength_;
  return vro::StoredName(path, rules);
}

const std::string& TZipCommon::ResolveExtractDir() {
  if (ExtractDir.empty()) {
    // The folder found is stored in ExtractDir, so later calls reuse it instead of deriving it
    // again.
    const size_t sep = archiveFile_.find_last_of(vro::PlatformSeparator() + "/");
    ExtractDir = sep == std::string::npos ? std::string() : archiveFile_.substr(0, sep + 1);
    if (ExtractDir.empty()) ExtractDir = vro::CurrentFolder();
  }
  if (!vro::IsSeparator(ExtractDir.back())) ExtractDir += vro::PlatformSeparator();
  return ExtractDir;
}

std::string TZipCommon::TargetFor(const std::string& member) {
  const std::string& dir = ResolveExtractDir();
  const vro::ExtractTarget t = vro::ExtractionTarget(dir, member, UseStoredDirs);
  if (!t.ok()) {
    ReportError(t.ECode, t.Reason, member);
    return {};
  }
  // Members of one folder usually follow each other: once that folder's way was checked,
  // only the name itself is looked at.
  const size_t sep = t.Path.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? std::string() : t.Path.substr(0, sep + 1);
  // When the target's folder is the one cached by an earlier call, the link check starts there and
  // covers only the rest of the path, not the whole way from the extraction folder.
  const bool known = !folder.empty() && folder == linkFreeFolder_;
  bool foldersExist = false;
  const std::string link = vro::LinkInTargetPath(known ? folder : dir, t.Path, &foldersExist);
  if (!link.empty()) {
    ReportError(E_LINKREFUSED, link, member);
    return {};
  }
  // The folder is cached only when every folder on the way existed and it is not shorter than the
  // extraction folder.
  if (foldersExist && folder.size() >= dir.size()) linkFreeFolder_ = folder;
  return t.Path;
}

// ---- multi-volume sets -------------------------------------------------------------

std::string TZipCommon::NextVolume() {
  if (!volumes_.Prepared()) volumes_.Prepare(archiveFile_, arcType_);
  // RequiredEvent has already reported 25270, so the exception is raised directly rather than
  // through FatalError, which would report a second time.
  if (!RequiredEvent(static_cast<bool>(OnNextVolume), "OnNextVolume"))
    throw E_RAISE(cancel_ ? E_CANCELED : E_REQUIREDEVENT, "OnNextVolume");
  std::string name = volumes_.Next();
  if (name.empty()) FatalError(25251);  // "Maximum volumes 999"
  bool cancel = false;
  OnNextVolume(*this, name, volumes_.Volumes(), vro::FileExists(name), cancel);
  if (cancel) {
    // The flag is set directly rather than through SetCancel, so the single 25443 report comes
    // from FatalError.
    cancel_ = true;
    FatalError(E_CANCELED);
  }
  VolumeName = name;
  return name;
}
