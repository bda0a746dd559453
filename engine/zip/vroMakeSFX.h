// TMakeSFX: turns an archive into a self-extracting program, a stub program followed by the
// archive. Zip and jar archives have every directory offset moved by the stub's length so
// that any zip reader finds the members inside the program.
//
// The program is built in a temporary file beside the target and installed only when it is
// complete: a failure leaves no half-made program and never touches the archive.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vroBase.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroZipRecords.h"

namespace vro {

// Stubs are at most this long: the length travels as a 16-bit value.
inline constexpr uint64_t kSfxMaxStub = 65535;

// "Zip", "Jar", "Lha", "Ace", "Arj", "Bh" or "Rar"; empty for a type without a stub.
std::string SfxStubWord(TArcType type);
// "vro_" + the type word + ".SFX".
std::string SfxStubFileName(TArcType type);
// The archive's path with the extension ".exe"; the file name part in lower case.
std::string DefaultSfxTarget(const std::string& archive);
// True when both names lead to one file: the same file on disk, or canonical paths that
// differ at most in letter case.
bool SameFileName(const std::string& a, const std::string& b);

// Bytes to overwrite in a zip archive, at positions of the archive itself.
struct TZipPatch {
  uint64_t Offset = 0;
  std::vector<uint8_t> Bytes;
};

// Plans the rewrite of every directory offset (central headers' local-header offsets, the
// end record's directory offset, the zip64 end record and its locator) for the archive put
// `shift` bytes further into a file. Offsets come out absolute, so an archive whose own
// offsets were off by a leading stub is mended on the way. Returns 0, or the message number
// of the failure: no end record or directory (E_SFXNOEND), a directory that cannot be walked
// or a value that no longer fits its field (E_SFXSHIFT).
int32_t PlanZipOffsetShift(RandomAccess& in, uint64_t shift, std::vector<TZipPatch>& patches,
                           const TZipHeaderKeys& keys = kDefaultZipHeaderKeys);

}  // namespace vro

class TMakeSFX : public TZipCommon {
 public:
  // Detects the type; an empty TargetFile gets its default from the archive's name.
  void SetArchiveFile(const std::string& name) override;

  std::string TargetFile;
  // Folder of the stub programs; when it does not exist, the Windows folder.
  std::string SfxStubDir;
  // Asked when TargetFile exists; only omOverwrite lets the operation go on. (The frame's
  // reader-typed event of the same name is hidden: this one carries the file's date.)
  TOnFileExists OnFileExists;

  // Builds TargetFile. False on any failure (reported through OnError) or when the
  // overwrite question declined; the target is then as it was before.
  bool MakeSfx();

 private:
  std::string StubPath(const std::string& word) const;
  bool ConfirmOverwrite();
  void Build(const std::string& stub, uint64_t stubSize);
};
