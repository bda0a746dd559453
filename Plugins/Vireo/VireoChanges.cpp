// The operations that change an archive or run an outside program. They need the engine's
// writers, archive editor and self-extractor maker; until those are part of the engine each
// call is refused and says so in the report (nothing is touched).
#include "Plugins/Vireo/VireoCompressedFile.h"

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

int32_t TVireoCompressedFile::MakeSelfExtractor(BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::ViewFile(BSTR) {
  Guarded([&] { FailFatal(0, {}, "viewing is not part of this build yet"); });
  return 0;
}
