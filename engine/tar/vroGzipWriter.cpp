/*
 * Compresses each selected file into its own gzip file in one output folder. RunOperation resets
 * the count and the cancel flag, rejects the delete and read switches, resolves the folder through
 * OutputFolder, collects the scanned files that are not folders, and passes each one not excluded
 * to CompressOne. CompressOne derives the target name with TargetName and refuses any target that
 * resolves to the source. It settles an existing target through SettleExisting, then streams the
 * source through ProgressSource into the gzip codec and commits a temporary output stream.
 * ProgressSource ties the codec's reads to this object's progress and cancel state.
 */
#include "engine/tar/vroGzipWriter.h"

#include <filesystem>
#include <vector>

#include "engine/codec/Gzip.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"
#include "engine/core/vroText.h"

namespace {

// Keeps the trailing separator, so "a/b.txt" gives "a/"; a path with no separator gives an empty
// string.
std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// With no separator, npos + 1 wraps to 0 and the whole path is returned.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Two names of one file (links and "." steps included) compare equal.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // equivalent reports an error when either path does not exist yet, such as a target not yet
  // written. The weakly canonical comparison still works for such paths.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// A TStream32 read as a codec source that also advances the operation's progress.
class ProgressSource final : public vro::ByteSource {
 public:
  ProgressSource(TStream32& s, TZipCommon& owner) : s_(s), owner_(owner) {}
  // Cancellation is checked before every read and surfaces as an E_CANCELED exception, which
  // CompressOne catches and reports.
  size_t Read(uint8_t* buf, size_t n) override {
    if (owner_.Cancel()) throw E_RAISE(E_CANCELED);
    const int64_t got = s_.Read(buf, static_cast<int64_t>(n));
    if (got > 0) owner_.AdvanceProgress(got);
    // A zero or negative read becomes 0, which the codec takes as the end of the input.
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  TStream32& s_;
  TZipCommon& owner_;
};

}  // namespace

TGZip::TGZip() {
  DefaultExt = ".gz";
  ConfirmOverwrites = true;
  DeflateType = dtDeflateN;
}

// For "a.txt", exUnderScore gives "a.tx_", exAppendGZ gives "a.txt.gz", and exNone gives "a.txt".
std::string TGZip::TargetName(const std::string& sourceName) const {
  switch (Extension) {
    case exUnderScore: {
      if (sourceName.empty()) return "_";
      std::string n = sourceName;
      n.back() = '_';
      return n;
    }
    case exNone:
      return sourceName;  // the caller appends DefaultExt when this is the source itself
    case exAppendGZ:
    default:
      return sourceName + DefaultExt;
  }
}

std::string TGZip::OutputFolder() const {
  std::string folder = OutputDir;
  if (folder.empty()) folder = FolderOf(ArchiveFile());
  if (folder.empty()) return vro::CurrentFolder();
  // Ensures that folder + name in CompressOne forms a path.
  if (!vro::IsSeparator(folder.back())) folder += vro::PlatformSeparator();
  return folder;
}

int32_t TGZip::RunOperation() {
  Count = 0;
  *CancelFlag() = false;
  // These switches are rejected before anything is scanned or opened.
  if (Switch == swDelete || Switch == swRead) {
    ReportError(E_BADARCTYPE);
    return 0;
  }
  if (!PrepareStoredNames()) return 0;
  const std::string folder = OutputFolder();
  if (!vro::DirectoryExists(folder)) {
    ReportError(25158, folder);  // "Invalid directory"
    return 0;
  }
  if (OnActivate) OnActivate(*this);
  if (OnElapsedTime) Timer.Start();
  std::vector<TFoundFile> found;
  const int64_t total = ScanFiles([&found](const TFoundFile& f) {
    if (!f.Folder) found.push_back(f);
  });
  BeginProgress(total);
  // An empty selection is only reported: the loop then does nothing and the method returns 0 after
  // the timer and events.
  if (found.empty()) ReportError(E_NOTHINGTODO);
  for (const TFoundFile& f : found) {
    if (Cancel()) break;
    if (IsFileExcluded(f.Path, false)) continue;
    CurrentFile = f.Path;
    if (CompressOne(f, folder)) ++Count;
  }
  Timer.Stop();
  if (OnDeactivate) OnDeactivate(*this);
  ReportElapsedTime();
  return Count;
}

// Returns true to write to target, which may have been renamed. Without confirmation, an existing
// file is overwritten only in omOverwrite mode. With confirmation, the handler is asked at most
// 100 times.
bool TGZip::SettleExisting(std::string& target, const std::string& source) {
  if (!vro::PathExists(target)) return true;
  if (!ConfirmOverwrites) return OverwriteMode == omOverwrite;
  for (int asked = 0; asked < 100; ++asked) {
    if (!RequiredEvent(static_cast<bool>(OnFileExists), "OnFileExists")) return false;
    std::string newName;
    TOverwriteMode mode = omOverwrite;
    OnFileExists(*this, target, newName, mode);
    if (mode != omOverwrite || Cancel()) return false;
    // An empty answer or the same name means overwrite the current target.
    if (newName.empty() || vro::SameText(newName, target)) return true;
    target = newName;
    if (SameFile(target, source)) return false;  // refused by the caller's check
    if (!vro::PathExists(target)) return true;
  }
  return false;
}

bool TGZip::CompressOne(const TFoundFile& f, const std::string& folder) {
  const std::string name = NameOf(f.Path);
  // "x.tx_" stays as it is: its underscore form is its own name.
  if (Extension == exUnderScore && !name.empty() && name.back() == '_') {
    ReportError(E_SAMENAME, "already ends in \"_\"", f.Path);
    return false;
  }
  std::string target = folder + TargetName(name);
  // With exNone and the output folder equal to the source's folder, "a.txt" would overwrite
  // itself, so it becomes "a.txt.gz".
  if (Extension == exNone && SameFile(target, f.Path)) target += DefaultExt;
  if (SameFile(target, f.Path)) {
    ReportError(E_SAMENAME, target, f.Path);
    return false;
  }
  if (!SettleExisting(target, f.Path)) return false;
  // Checked again because SettleExisting may have swapped in a name chosen by the handler.
  if (SameFile(target, f.Path) || vro::DirectoryExists(target)) {
    ReportError(E_SAMENAME, target, f.Path);
    return false;
  }
  try {
    TFileStream32 src(f.Path, fmOpenRead | fmShareDenyWrite);
    BeginFileProgress(static_cast<int64_t>(f.Size));
    TTempFileStream out(target);
    out.SetCancelFlag(CancelFlag());
    ProgressSource from(src, *this);
    vro::TStreamSink to(out);
    // The gzip header's MTIME field takes 32 bits, so the Unix time is truncated to uint32_t.
    const int64_t mtime = vro::DateTimeToUnix(DateToApply(f.Date));
    // The & 3 keeps the index within 0..3.
    vro::GzipCompress(from, to, name, static_cast<uint32_t>(mtime), vro::kDeflateLevels[DeflateType & 3]);
    src.Close();
    return out.Commit();
  } catch (const E_RAISE& x) {
    // A full disk also stops the whole operation; the error is still reported against the source.
    if (x.ECode == E_DISKFULL) FatalError(x.ECode, x.Detail, target);
    ReportError(x.ECode == E_CANCELED ? E_CANCELED : x.ECode, x.Detail, f.Path);
    return false;
  }
}
