// The lister's LHA routine: one header after another from the archive start.
#include <cstdint>
#include <string>

#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"
#include "engine/lha/vroLhaHeader.h"

using vro::TEntry;
using vro::AccessSource;
using vro::WithSeparators;
using vro::ArchiveStartOf;

// Walks the headers one after another, handing each to Member, until ReadLhaHeader finds the end
// mark or Member, Advance or Cancel stops the walk.
void TVireo::ListLha() {
  uint64_t pos = ArchiveStartOf(*this);
  while (!Cancel()) {
    AccessSource src(*file_, pos);
    vro::TLhaHeader h;
    try {
      if (!vro::ReadLhaHeader(src, h)) return;
    } catch (const E_RAISE& x) {
      // A bad header ends the listing: the error names CurrentFile when fileCount_ is nonzero,
      // otherwise the archive.
      ReportError(x.ECode, {}, fileCount_ ? CurrentFile : archiveFile_);
      return;
    }
    TEntry e;
    std::string name = vro::LhaNameToUtf8(h, TranslateOemChar);
    // A folder's stored name ends in "\", which is dropped before the separators are converted.
    if (h.IsDir && !name.empty() && name.back() == '\\') name.pop_back();
    e.FileName = WithSeparators(name);
    e.FileDateTime = vro::LhaMemberDate(h);
    e.PackedSize = h.PackedSize;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = h.Crc;
    // MethodId[3] is the method character, e.g. '5' in "-lh5-".
    e.MethodCode = h.MethodId.size() > 3 ? static_cast<uint8_t>(h.MethodId[3]) : 0;
    vro::TMethodQuery q;
    q.Code = e.MethodCode;
    q.Folder = h.IsDir;
    e.MethodName = vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr;
    e.InternalAttr = 32;
    e.HeaderOffset = static_cast<int64_t>(pos);
    if (!Member(std::move(e), h.IsDir)) return;
    // The next header follows this header and its packed data: e.g. 1000 + 60 + 4000 = 5060.
    const uint64_t next = pos + h.HeaderSize + h.PackedSize;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
