// The lister's ARC and PAK routine.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/arc/vroArcHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

// ListArc walks headers from the archive start. It keeps a stack of open folder names, which are
// joined with backslashes as the prefix of each member name.
void TVireo::ListArc() {
  uint64_t pos = ArchiveStartOf(*this);
  std::vector<std::string> folders;
  vro::TArcHeader h;
  while (!Cancel() && vro::ReadArcHeader(*file_, pos, h)) {
    // By default the next header follows the packed data; folder markers override this below
    // because their members follow the header directly.
    uint64_t next = h.DataOffset + h.PackedSize;
    // Type 0 ends the archive; types above 31 are unknown, so listing stops there.
    if (h.Type == vro::kArcEnd || h.Type > vro::kArcFolderEnd) return;
    if (h.Type == vro::kArcFolderEnd) {
      // A folder-end marker with no open folder ends the listing rather than popping an empty
      // stack.
      if (folders.empty()) return;
      folders.pop_back();
      next = h.DataOffset;
    } else {
      std::string prefix;
      for (const std::string& f : folders) prefix += f + "\\";
      const bool folder = h.Type == vro::kArcFolder;
      const bool info = h.Type >= 20 && h.Type < 30;  // comments and other records
      if (!info) {
        TEntry e;
        e.FileName = prefix + ConvertName(h.Name);
        e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
        e.PackedSize = folder ? 0 : h.PackedSize;
        e.UnpackedSize = folder ? 0 : h.OrigSize;
        e.FileCRC = h.Crc16;
        e.MethodCode = h.Type;
        vro::TMethodQuery q;
        q.Code = h.Type;
        q.Folder = folder;
        e.MethodName = vro::MethodName(arcType_, q);
        // 16 is the DOS directory attribute bit, 32 the archive bit.
        e.ExternalAttr = e.InternalAttr = folder ? 16 : 32;
        e.HeaderOffset = static_cast<int64_t>(pos);
        if (!Member(std::move(e), folder)) return;
      }
      if (folder) {
        folders.push_back(ConvertName(h.Name));
        next = h.DataOffset;  // the folder's members follow its header
        // Nesting deeper than 64 folders stops the listing.
        if (folders.size() > 64) return;
      }
    }
    // Listing stops as soon as Advance refuses the step.
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
