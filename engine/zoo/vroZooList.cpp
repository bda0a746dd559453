// The lister's ZOO routine.
#include <cstdint>
#include <string>

#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"
#include "engine/zoo/vroZooHeader.h"

using vro::TEntry;
using vro::ArchiveStartOf;

// Emits one listing entry per undeleted member by following the same entry chain as the extractor.
// It stops on cancel, an unreadable entry, the closing entry (Next 0), a false from Member, or
// when Advance rejects the next position.
void TVireo::ListZoo() {
  const uint64_t start = ArchiveStartOf(*this);
  vro::TZooArchive a;
  if (!vro::ReadZooArchive(*file_, start, a)) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  uint64_t pos = start + a.FirstEntry;
  vro::TZooEntry z;
  while (!Cancel() && vro::ReadZooEntry(*file_, pos, z) && z.Next > 0) {
    if (!z.Deleted) {
      TEntry e;
      e.FileName = ConvertName(vro::ZooEntryPath(z));
      e.FileDateTime = vro::DosToDateTime(z.DosDateTime);
      e.VersionMadeBy = z.Major;
      e.VersionNeeded = z.Minor;
      e.PackedSize = z.PackedSize;
      e.UnpackedSize = z.OrigSize;
      e.FileCRC = z.Crc16;
      e.MethodCode = z.Method;
      vro::TMethodQuery q;
      q.Code = z.Method;
      e.MethodName = vro::MethodName(arcType_, q);
      e.ExternalAttr = 32;
      e.InternalAttr = 32;
      // Records the entry's absolute position in the archive file.
      e.HeaderOffset = static_cast<int64_t>(pos);
      if (!Member(std::move(e), false)) return;
    }
    const uint64_t next = start + z.Next;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
