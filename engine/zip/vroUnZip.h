// TUnZip and TUnJar: the zip readers. They enumerate the archive through its central
// directory (or its local headers when no directory is found), find each member's data
// through its local header, decipher traditionally encrypted members, decode every method
// the engine knows and hand the bytes to the extraction driver, which checks and stores them.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroExtract.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zip/vroZipVolumes.h"

namespace vro {

// True for the methods DecodeZipData understands: 0, 1, 2-5, 6, 8, 9.
bool IsZipMethodSupported(uint16_t method);

// Decodes one member's compressed bytes (already deciphered; `packed` ends at the member's
// compressed size) into `out`, producing at most `unpackedSize` bytes. Damaged data raises
// E_RAISE; data that ends early produces fewer bytes (the caller's size check reports it).
void DecodeZipData(ByteSource& packed, ByteSink& out, uint16_t method, uint16_t flags,
                   uint64_t unpackedSize);

// A byte range of an archive read in 32 KiB blocks; ends early when the archive does.
class ZipRangeSource final : public ByteSource {
 public:
  ZipRangeSource(RandomAccess& in, uint64_t offset, uint64_t length)
      : in_(in), pos_(offset), left_(length) {}
  size_t Read(uint8_t* buf, size_t n) override;

 private:
  RandomAccess& in_;
  uint64_t pos_;
  uint64_t left_;
};

}  // namespace vro

class TUnZip : public TCustomDClass {
 public:
  TUnZip() = default;
  // The key set of the enciphered-header variant; writers and readers must agree on it.
  vro::TZipHeaderKeys HeaderKeys = vro::kDefaultZipHeaderKeys;
  // The OEM code page of names stored without a UTF-8 marker (with TranslateOemChar).
  unsigned OemCodePage = 437;

 protected:
  void ExtractMembers(TStream32* archive) override;
  virtual bool IsJar() const { return false; }

 private:
  // Opens the volumes of a split set in order (each offered to OnNextVolume; the last is
  // the archive itself). False, with the error reported, when the set cannot be read.
  bool OpenVolumeSet(vro::RandomAccess& last, vro::TZipVolumeSet& set);
  void ExtractMember(vro::RandomAccess& in, const vro::TZipReadOptions& opt, vro::TZipMember& m);
  // A WinZip AES member (method 99, the real method in its 0x9901 block).
  void ExtractAesMember(vro::RandomAccess& in, const vro::TZipMember& m, const TMemberInfo& info);
  // Reports a member that is not extracted before the driver's steps (unsupported
  // method or encryption, unreadable local header) and accounts its bytes.
  void SkipMember(const vro::TZipMember& m, int32_t code, const std::string& detail, bool endFailed);
};

class TUnJar : public TUnZip {
 protected:
  bool IsJar() const override { return true; }
};
