// The lister's ARJ routine.
#include <cstdint>

#include "engine/arj/vroArjHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

void TVireo::ListArj() {
  vro::TArjHeader main;
  uint64_t pos = ArchiveStartOf(*this);
  if (!vro::ReadArjHeader(*file_, pos, main) || main.FileType != vro::kArjMain) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  const bool multiVolume = main.Flags & vro::kArjVolume;
  pos = main.NextOffset;
  vro::TArjHeader h;
  while (!Cancel() && vro::ReadArjHeader(*file_, pos, h)) {
    const uint64_t headerPos = pos;
    uint64_t next = h.NextOffset;
    uint64_t packed = h.PackedSize;
    uint64_t orig = h.OrigSize;
    const bool continued = multiVolume && (h.Flags & vro::kArjExtFile);
    vro::TArjHeader first = h;
    bool switched = false;
    // A member split over volumes is listed once with the sizes of all its parts.
    while (!Cancel() && (h.Flags & vro::kArjVolume)) {
      if (!NextVolumeFile()) return;
      switched = true;
      vro::TArjHeader vmain;
      if (!vro::ReadArjHeader(*file_, 0, vmain) || !vro::ReadArjHeader(*file_, vmain.NextOffset, h)) {
        ReportError(E_BADHEADER, {}, VolumeName);
        return;
      }
      packed += h.PackedSize;
      orig += h.OrigSize;

      next = h.NextOffset;
    }
    if (!continued && first.FileType != vro::kArjLabel) {
      TEntry e;
      e.FileName = ConvertLocaleName(first.Name);
      e.FileDateTime = vro::DosToDateTime(first.DosDateTime);
      e.VersionMadeBy = first.Version;
      e.VersionNeeded = first.MinVersion;
      e.PackedSize = packed;
      e.UnpackedSize = orig;
      e.FileCRC = first.Crc32;
      e.Encrypted = first.Flags & vro::kArjGarbled;
      e.MethodCode = first.Method;
      const bool folder = first.FileType == vro::kArjFolder;
      vro::TMethodQuery q;
      q.Code = first.Method;
      q.Folder = folder;
      e.MethodName = vro::MethodName(arcType_, q);
      // Unix hosts store the mode; only the folder bit is carried over then.
      const uint32_t attr = first.HostOS == 2 ? (folder ? 0x10u : 0x20u) : first.FileMode;
      e.ExternalAttr = attr;
      e.InternalAttr = static_cast<uint16_t>(attr);
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), folder)) return;
    }
    if (!Advance(switched ? 0 : pos, next)) return;
    pos = next;
  }
}
