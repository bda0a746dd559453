// The lister's BH routine.
#include <cstdint>

#include "engine/bh/vroBhHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

void TVireo::ListBh() {
  // One entry is listed per valid header until a header fails to read or Cancel is set.
  uint64_t pos = ArchiveStartOf(*this);
  vro::TBhHeader h;
  while (!Cancel() && vro::ReadBhHeader(*file_, pos, h)) {
    const uint64_t next = h.DataOffset + h.PackedSize;
    if (h.NameTooLong) {  // not listed; the members behind it are
      if (!Advance(pos, next)) return;
      pos = next;
      continue;
    }
    TEntry e;
    e.FileName = ConvertName(h.Name);
    const bool folder = h.Attr & 0x10;
    // Unlike extraction, folder names are listed without a trailing backslash; the folder flag
    // goes to Member separately.
    if (folder && !e.FileName.empty() && e.FileName.back() == '\\') e.FileName.pop_back();
    e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
    e.VersionMadeBy = e.VersionNeeded = h.Version;
    // The listed packed size excludes the 12-byte encryption header when there is room for it. For
    // example, 112 stored bytes list as 100.
    e.PackedSize = h.Encrypted() && h.PackedSize >= 12 ? h.PackedSize - 12 : h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc32;
    e.Encrypted = h.Encrypted();
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Method;
    // Bit 0 of Flags is the encryption bit, so the method query gets the remaining bits shifted
    // down.
    q.Flags = h.Flags >> 1;
    e.MethodName = vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr;
    e.InternalAttr = static_cast<uint16_t>(h.Attr);
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), folder)) return;
    // A false return from Member or Advance ends the listing.
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
