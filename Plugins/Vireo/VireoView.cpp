// Viewing a member: a copy in a private folder, opened with its program; an edited copy is
// offered back to the archive. The private folder goes when the viewing ends, except when
// it still holds something the user may want: an edited copy not stored back, a copy a
// program may still have open (no process to wait for, or the wait was stopped), or an
// inner tar the shell opens as an archive.
#include <filesystem>

#include "Plugins/Vireo/VireoCompressedFile.h"
#include "Plugins/Vireo/VireoRun.h"
#include "Plugins/Vireo/VireoText.h"
#include "common/ComTypes.h"
#include "common/FileSystem.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFileOps.h"

namespace {

bool EndsWithTar(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tar";
}

// The program may still hold the copy: deleting it now would pull it from under the user.
bool ProgramMayHoldCopy(TStartOutcome o) {
  return o == TStartOutcome::HandedOver || o == TStartOutcome::WaitCancelled || o == TStartOutcome::NoWait;
}

}  // namespace

int32_t TVireoCompressedFile::ViewFile(BSTR MemberName) {
  const std::string member = plat::FromBSTR(MemberName);
  Guarded([&] { DoView(member); });
  return 0;
}

void TVireoCompressedFile::DoView(std::string member) {
  // A trailing ":" asks for a view without the progress window; a colon anywhere else is
  // part of the name.
  const bool quiet = !member.empty() && member.back() == ':';
  if (quiet) member.pop_back();
  if (member.empty() || archiveName_.empty() || !vro::FileExists(archiveName_)) {
    FailFatal(E_FILENOTFOUND, member, archiveName_);
    return;
  }
  if (!CanDecompress(arcType_)) {
    FailFatal(0, {}, kDecompressionNotSupported);
    Windows().Inform(kDecompressionNotSupported);
    return;
  }
  TBgZipRun run;
  run.Starter = starter_;
  BindReport(run);
  BindNextVolume(run);
  BindPassword(run);
  run.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  run.OnExtractEnd = [this](TZipCommon&, const std::string& file, bool pass) { NoteMemberEnd(file, pass); };
  if (!quiet) {
    Windows().ShowProgress(kExtractingForViewing);
    progressShown_ = true;
    // Cancel stops the run: the extraction, then the wait for the program.
    Windows().SetProgressComponent(&run);
    run.OnExtractProgress = [this](TZipCommon& s, uint8_t, uint8_t byArchive) {
      Windows().SetProgress(s.CurrentFile, byArchive);
    };
  }
  run.SetArchiveFile(archiveName_);
  run.FileSpec = {member};
  TRunResult res = run.Execute(member);
  if (progressShown_) {
    progressShown_ = false;
    Windows().SetProgressComponent(nullptr);
    Windows().CloseProgress();
  }
  report_.Processed = res.Extracted;
  if (res.File.empty()) {
    if (!run.Cancel()) FailFatal(0, member, "the member was not extracted for viewing");
    return;
  }
  if (res.Outcome == TStartOutcome::NotStarted) Fail(0, member, "no program could be started for " + res.File);
  if (ProgramMayHoldCopy(res.Outcome) || EndsWithTar(res.File)) run.KeepFolder();
  if (res.After.Exists && res.After != res.Before &&
      (Windows().Confirm(kEditDetected, false) != TConfirmAnswer::Yes ||
       !StoreEditedCopy(res.File, member, res.Password)))
    run.KeepFolder();  // the user's edit is never thrown away
  vro::WipeString(res.Password);
}

// Puts the edited copy back in place of the member, as AddFiles does with the member's
// folder as the destination, encrypted with the password that opened the member (a member
// that was encrypted never comes back in the clear). Only a copy that still bears the
// member's own name can stand for it; anything else stays where it is and is named to the
// user.
bool TVireoCompressedFile::StoreEditedCopy(const std::string& file, const std::string& member,
                                           const std::string& password) {
  const size_t cut = member.rfind('\\');
  const std::string folder = cut == std::string::npos ? std::string() : member.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? member : member.substr(cut + 1);
  if (plat::BaseName(file) == name) {
    DoAdd({file}, folder, password, "Add files to ", TAddKind::Files);
    if (!report_.Fatal) return true;
  }
  const std::string text = "The edited copy was kept at " + file + ": it could not be stored back into the archive";
  FailFatal(0, member, text);
  Windows().Inform(text);
  return false;
}
