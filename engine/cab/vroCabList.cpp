// The lister's cabinet routine, across the cabinets of a set.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/CodePage.h"
#include "engine/cab/vroCabHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::WithSeparators;
using vro::ArchiveStartOf;

// Lists each cabinet of a set in turn, following NextCabinet within the archive's own directory,
// for at most kMaxVolumes cabinets.
void TVireo::ListCab() {
  uint64_t start = ArchiveStartOf(*this);
  for (int volume = 0; volume < vro::kMaxVolumes && !Cancel(); ++volume) {
    vro::TCabinet cab;
    bool truncated = false;
    if (!vro::ReadCabinet(*file_, start, cab, &truncated)) {
      ReportError(E_BADHEADER, {}, VolumeName);
      return;
    }
    // Entries after the truncation are lost, but those already read are still listed.
    if (truncated) ReportError(E_BADHEADER, {}, VolumeName);
    for (const vro::TCabFile& f : cab.Files) {
      TEntry e;
      const bool utf8 = f.Attr & vro::kCabAttrUtf8;
      e.FileName = utf8 ? WithSeparators(f.Name) : ConvertName(f.Name);
      e.FileDateTime = vro::DosToDateTime(f.DosDateTime);
      e.PackedSize = e.UnpackedSize = f.Size;
      // A file continued into the next cabinet lies in the last folder, and one from the previous
      // cabinet lies in folder 0. For example, with 3 folders kCabToNext maps to folder 2.
      const uint16_t folderIndex =
          f.Folder == vro::kCabToNext ? uint16_t(cab.FolderCount ? cab.FolderCount - 1 : 0)
                                      : f.Folder >= vro::kCabFromPrev ? 0 : f.Folder;
      // An index beyond the folders read gives method 0.
      const uint16_t method = folderIndex < cab.FolderMethods.size() ? cab.FolderMethods[folderIndex] : 0;
      e.MethodCode = method;
      vro::TMethodQuery q;
      q.Code = method;
      e.MethodName = vro::MethodName(arcType_, q);
      e.ExternalAttr = f.Attr & 0x3F;
      e.InternalAttr = f.Attr & 0x3F;
      e.HeaderOffset = static_cast<int64_t>(f.HeaderOffset);
      // A file continued from the previous cabinet was listed there already.
      if (volume > 0 && (f.Folder == vro::kCabFromPrev || f.Folder == vro::kCabPrevAndNext)) {
        // Such a file is passed to OnReadFile but is not listed a second time.
        if (OnReadFile) OnReadFile(*this, e.FileName);
        continue;
      }
      if (!Member(std::move(e), f.Attr & 0x10)) return;
    }
    // The set ends at a cabinet with no next-cabinet flag or an empty next name.
    if (!(cab.Flags & vro::kCabNextCabinet) || cab.NextCabinet.empty()) return;
    const std::string nextName =
        (std::filesystem::path(archiveFile_).parent_path() / cab.NextCabinet).string();
    // The listing stops instead of looping when the next name leads back to the first archive or
    // to the current volume.
    if (plat::FromUtf8(nextName, plat::cpAnsiLatin1) == plat::FromUtf8(archiveFile_, plat::cpAnsiLatin1) ||
        nextName == VolumeName)
      return;
    if (!NextVolumeFile(cab.NextCabinet)) return;
    // Later cabinets are read from their own start, not from ArchiveStart.
    start = 0;
  }
}
