#include "engine/zip/vroZipCheck.h"

#include <cstdio>

#include "engine/core/vroDetect.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroRandomAccess.h"

namespace {

// A tar inside Unix compress is unpacked through a temporary file by its reader; the checker
// tests such an archive as the one compressed member it is instead, so that it stays off
// the disk. (A tar inside gzip is streamed and is tested member by member.)
bool IsUnixCompress(const std::string& path) {
  vro::FileAccess f;
  uint8_t b[2] = {};
  return f.Open(path) && f.ReadExact(0, b, 2) && b[0] == 0x1F && b[1] == 0x9D;
}

}  // namespace

int32_t TZipCheck::CheckArchive() {
  *CancelFlag() = false;
  const TArcType type = ArchiveFile().empty() ? atNA : DetectArchiveType(*this, ArchiveFile());
  if (!CanDecompress(type)) {
    ReportError(E_BADARCTYPE, {}, ArchiveFile());
    return 0;
  }
  if (!RequiredEvent(static_cast<bool>(OnStatus), "OnStatus")) return 0;
  std::unique_ptr<TCustomDClass> reader = CreateDecompressor(type);
  if (!reader) {
    ReportError(E_BADARCTYPE, {}, ArchiveFile());
    return 0;
  }
  TCustomDClass& r = *reader;
  r.SetArchiveFile(ArchiveFile());
  r.FileSpec = FileSpec.empty() ? std::vector<std::string>{"*.*"} : FileSpec;
  r.Password = Password;
  r.Passwords = Passwords;
  r.PasswordAttempts = PasswordAttempts;
  r.RecurseDirs = RecurseDirs;
  r.TranslateOemChar = TranslateOemChar;
  r.CreateStoredDirs = false;
  r.UseStoredDirs = false;
  r.SetTempDir(TempDir());

  r.OnBegin = [this](TZipCommon&, const std::string& f, int32_t n, bool& go) {
    if (OnBegin) OnBegin(*this, f, n, go);
    if (Cancel()) go = false;
  };
  r.OnEnd = [this](TZipCommon&, const std::string& f, bool pass) {
    OnStatus(*this, f, pass);
    if (OnEnd) OnEnd(*this, f, pass);
  };
  r.OnActivate = [this](TZipCommon&) {
    if (OnActivate) OnActivate(*this);
  };
  r.OnDeactivate = [this](TZipCommon&) {
    if (OnDeactivate) OnDeactivate(*this);
  };
  r.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string& v,
                     int32_t code) {
    if (OnError) OnError(*this, f, x, v, code);
  };
  if (OnGetPassword)
    r.OnGetPassword = [this](TZipCommon&, const std::string& f, std::string& p, bool& again) {
      OnGetPassword(*this, f, p, again);
    };
  r.OnProgress = [this](TZipCommon& s, uint8_t a, uint8_t b) {
    if (OnProgress) OnProgress(*this, a, b);
    if (Cancel()) s.SetCancel(true);
  };
  if (OnCorruptZipHeader)
    r.OnCorruptZipHeader = [this](TZipCommon&, uint8_t flags, bool& stop) {
      OnCorruptZipHeader(*this, flags, stop);
    };
  const bool compress = IsUnixCompress(ArchiveFile());
  r.OnNestedTarFile = [this, compress](TZipCommon&, const std::string& f, bool& untar) {
    untar = !compress;
    if (OnNestedTarFile && !compress) OnNestedTarFile(*this, f, untar);
  };
  if (OnChangeArchive)
    r.OnChangeArchive = [this](TZipCommon&, const std::string& a, TArcType t) {
      OnChangeArchive(*this, a, t);
    };
  const int32_t tested = r.Test();
  Passwords = r.Passwords;  // passwords that proved right are kept for the next run
  return tested;
}
