// The lister's uuencode, xxencode and Base64 routine.
#include <cstdint>

#include "engine/codec/UUDecode.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::AccessSource;
using vro::CountingSink;
using vro::ArchiveStartOf;

// One member per encoded file of the text, with its decoded size; the encodings carry no
// date or check value, so the date is the file's own and the CRC 0.
void TVireo::ListUU() {
  AccessSource src(*file_, ArchiveStartOf(*this));
  vro::UUDecoder dec(src, ArcType() == atB64 ? B64Decode : uudecode, MaxHeaderLines);
  const TDateTime date = vro::FileModifiedDate(archiveFile_);
  vro::UUFileInfo f;
  try {
    while (!Cancel() && ++headers_ < MaxHeaders && dec.FindNext(f)) {
      CountingSink sink;
      bool whole = true;
      try {
        dec.Decode(sink);
      } catch (const E_RAISE& x) {
        ReportError(x.ECode, x.Detail, f.Name);
        whole = false;
      }
      TEntry e;
      e.FileName = ConvertLocaleName(f.Name);
      e.PackedSize = static_cast<uint64_t>(ArchiveSize);
      e.UnpackedSize = sink.Count;
      e.FileDateTime = date;
      e.ExternalAttr = e.InternalAttr = 32;
      e.HeaderOffset = 0;
      if (!Member(std::move(e), false, false) || !whole) return;
    }
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, archiveFile_);
  }
}
