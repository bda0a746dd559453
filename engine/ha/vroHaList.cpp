// The lister's HA routine.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"
#include "engine/ha/vroHaHeader.h"

using vro::TEntry;
using vro::ArchiveStartOf;

void TVireo::ListHa() {
  // The first member header follows the 4-byte archive header, counted from where the archive
  // starts inside the file.
  uint64_t pos = ArchiveStartOf(*this) + vro::kHaArchiveHeader;
  vro::THaHeader h;
  while (!Cancel() && vro::ReadHaHeader(*file_, pos, h)) {
    TEntry e;
    const bool folder = h.Method == vro::kHaMethodDir;
    std::string path = h.Path;
    // Stored 0xFF separators become backslashes, and a separator is put between path and name, so
    // path "a" and name "c" give "a\c".
    std::replace(path.begin(), path.end(), '\xFF', '\\');
    if (!path.empty() && path.back() != '\\') path += '\\';
    e.FileName = ConvertName(path + h.Name);
    e.FileDateTime = vro::UnixToDateTime(h.UnixTime);
    e.VersionMadeBy = e.VersionNeeded = h.Version;
    e.PackedSize = h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc32;
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Method;
    e.MethodName = vro::MethodName(atHA, q);
    e.ExternalAttr = e.InternalAttr = 32;
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), folder)) return;
    // Each header's successor starts right after its packed data, and Advance stops on a link that
    // does not move forward or that leaves the file.
    const uint64_t next = h.DataOffset + h.PackedSize;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
