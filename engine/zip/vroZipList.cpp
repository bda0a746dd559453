// The lister's zip routine: the central directory, split sets and spanned disks.
#include <cstdint>
#include <string>

#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zip/vroZipVolumes.h"

using vro::TEntry;

bool TVireo::OpenSplitVolumes(vro::TZipVolumeSet& set) {
  const uint32_t count = vro::SplitZipVolumeCount(*file_);
  if (count < 2 || count > static_cast<uint32_t>(vro::kMaxVolumes)) return false;
  for (uint32_t n = 1; n < count; ++n)
    if (!set.Add(vro::SplitZipVolumeName(archiveFile_, static_cast<int>(n)))) return false;
  return set.Add(archiveFile_);
}

void TVireo::ListZip() {
  vro::TZipReadOptions opt;
  opt.TranslateOemChar = TranslateOemChar;
  opt.Jar = arcType_ == atJar || arcType_ == atJarExe;
  opt.Spanned = arcType_ == atZipDS || arcType_ == atZipMV;
  opt.DiskSpannedLabels = arcType_ == atZipDS;
  opt.Cancel = CancelFlag();
  opt.OnError = [this](int32_t code, const std::string& name) {
    ReportError(code, {}, name.empty() ? archiveFile_ : name);
  };
  opt.OnCorruptZipHeader = [this](uint8_t flags) {
    if (!OnCorruptZipHeader) {
      ReportError(E_REQUIREDEVENT, "OnCorruptZipHeader");
      return false;
    }
    bool cancel = true;
    OnCorruptZipHeader(*this, flags, cancel);
    return cancel;
  };
  // A split set whose volumes all lie beside it is read whole, so every member is checked
  // against its local header; otherwise its directory alone is listed.
  vro::TZipVolumeSet volumes;
  vro::RandomAccess* in = file_.get();
  if (arcType_ == atZipMV && OpenSplitVolumes(volumes)) {
    in = &volumes;
    opt.DiskBases = volumes.Bases();
  }
  vro::TZipDirectory dir;
  if (!vro::ReadZipDirectory(*in, opt, dir)) {
    if (!dir.Location.EndRecordSeen) ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  countHint_ = dir.Members.size();
  const bool warnEach = !opt.Spanned && !dir.LocalScan && !(dir.Location.HeadFlags & vro::hfLocal);
  for (const vro::TZipMember& m : dir.Members) {
    TEntry e;
    vro::FillZipEntry(m, arcType_, e);
    // The 12-byte header of the traditional cipher is not member data.
    if (m.Encrypted && !m.Aes && !m.StrongEncryption && m.PackedSize >= 12) e.PackedSize = m.PackedSize - 12;
    if (dir.LocalScan) e.InternalAttr = 0, e.ExternalAttr = 0;
    if (m.ExternalAttr & 0x18) e.MethodName.clear();
    if (warnEach) ReportError(E_BADHEADER, {}, e.FileName);
    const bool folder = m.Folder;
    if (folder && !e.FileName.empty() && e.FileName.back() == '\\') e.FileName.pop_back();
    if (!Member(std::move(e), folder)) return;
  }
}
