// The lister's ARJ routine.
#include <zlib.h>

#include <cstdint>

#include "engine/arj/vroArjHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

// ListArj reads the main header, then lists each member header in turn. It joins the parts of a
// member split across volumes into one entry.
void TVireo::ListArj() {
  using vro::ArjHeaderRead;
  vro::TArjHeader main;
  uint64_t pos = ArchiveStartOf(*this);
  // Without a main header at the archive start nothing can be listed, so the error is reported
  // once.
  if (vro::ReadArjHeader(*file_, pos, main) != ArjHeaderRead::Ok || main.FileType != vro::kArjMain) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  const bool multiVolume = main.Flags & vro::kArjVolume;
  pos = main.NextOffset;
  vro::TArjHeader h;
  for (;;) {
    if (Cancel()) return;
    const ArjHeaderRead read = vro::ReadArjHeader(*file_, pos, h);
    // A bad header is reported and also ends the listing; End just stops quietly.
    if (read == ArjHeaderRead::Bad) ReportError(E_BADHEADER, {}, VolumeName);
    if (read != ArjHeaderRead::Ok) return;
    const uint64_t headerPos = pos;
    uint64_t next = h.NextOffset;
    uint64_t packed = h.PackedSize;
    uint64_t orig = h.OrigSize;
    uint32_t crc = h.Crc32;
    // In a volume set, a member flagged as continued from the previous volume is the tail of an
    // earlier member and gets no entry of its own.
    const bool continued = multiVolume && (h.Flags & vro::kArjExtFile);
    // `first` keeps the opening part's header, because `h` is overwritten by each later part.
    vro::TArjHeader first = h;
    bool switched = false;
    // A member split over volumes is listed once with the sizes of all its parts.
    while (!Cancel() && (h.Flags & vro::kArjVolume)) {
      if (!NextVolumeFile()) return;
      switched = true;
      vro::TArjHeader vmain;
      // Each new volume opens with its own main header at offset 0, and the member's next part is
      // the header right after it.
      if (vro::ReadArjHeader(*file_, 0, vmain) != ArjHeaderRead::Ok ||
          vro::ReadArjHeader(*file_, vmain.NextOffset, h) != ArjHeaderRead::Ok) {
        ReportError(E_BADHEADER, {}, VolumeName);
        return;
      }
      packed += h.PackedSize;
      orig += h.OrigSize;
      // Each part stores the CRC of its own bytes; together they give the whole file's.
      crc = static_cast<uint32_t>(crc32_combine(crc, h.Crc32, static_cast<z_off_t>(h.OrigSize)));

      next = h.NextOffset;
    }
    // Members needing a newer ARJ version are reported instead of listed, and volume labels are
    // skipped.
    if (!continued && first.MinVersion > vro::kArjMaxMinVersion) {
      ReportError(25402, {}, vro::ArjNameToUtf8(first.Name, TranslateOemChar));  // "Version error"
    } else if (!continued && first.FileType != vro::kArjLabel) {
      TEntry e;
      e.FileName = vro::ArjNameToUtf8(first.Name, TranslateOemChar);
      e.FileDateTime = vro::ArjMemberDate(first);
      e.VersionMadeBy = first.Version;
      e.VersionNeeded = first.MinVersion;
      e.PackedSize = packed;
      e.UnpackedSize = orig;
      e.FileCRC = crc;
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
    // After a volume switch `next` lies in the new file, so 0 is passed in place of the old
    // position.
    if (!Advance(switched ? 0 : pos, next)) return;
    pos = next;
  }
}
