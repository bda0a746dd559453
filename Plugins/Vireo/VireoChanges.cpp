// The operations that change an archive or run an outside program. They need the engine's
// writers, archive editor and self-extractor maker; until those are part of the engine each
// call is refused and says so in the report (nothing is touched).
#include "Plugins/Vireo/VireoCompressedFile.h"

#include <filesystem>

#include "common/Platform.h"
#include "engine/vroError.h"
#include "engine/vroMakeSFX.h"

namespace {
constexpr char kNoWriter[] = "archive writers are not part of this build yet";
}  // namespace

int32_t TVireoCompressedFile::DeleteFiles(BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddFiles(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddFolder(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddItems(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

void TVireoCompressedFile::RenameFile(BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
}

int32_t TVireoCompressedFile::SetComment(int32_t, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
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

int32_t TVireoCompressedFile::ViewFile(BSTR) {
  Guarded([&] { FailFatal(0, {}, "viewing is not part of this build yet"); });
  return 0;
}
