// The lister's ACE routine.
#include <cstdint>
#include <string>

#include "engine/ace/vroAceHeader.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

// Walks the block chain from the first main header. Each whole file block becomes one listed
// entry, and a file split across volumes is followed from volume to volume.
void TVireo::ListAce() {
  uint64_t pos = ArchiveStartOf(*this);
  vro::TAceHeader h;
  if (!vro::IsAceMainHeader(*file_, pos) || !vro::ReadAceHeader(*file_, pos, h)) {
    ReportError(E_BADHEADER, {}, archiveFile_);
    return;
  }
  pos = h.NextOffset;
  uint64_t split = 0;
  while (!Cancel() && vro::ReadAceHeader(*file_, pos, h)) {
    if (h.Type != vro::kAceFile) {
      // A main header met inside the chain ends the listing.
      if (h.Type == vro::kAceMain) return;
      if (!Advance(pos, h.NextOffset)) return;
      pos = h.NextOffset;
      continue;
    }
    const uint64_t headerPos = pos;
    // A part that continues in the next volume is not listed yet. Its packed size is added to
    // split, and the walk resumes after the next volume's own main header.
    if (h.Flags & vro::kAceSplitAfter) {
      split += h.PackedSize;
      if (!NextVolumeFile()) return;
      vro::TAceHeader vmain;
      if (!vro::IsAceMainHeader(*file_, 0) || !vro::ReadAceHeader(*file_, 0, vmain)) {
        ReportError(E_BADHEADER, {}, VolumeName);
        return;
      }
      pos = vmain.NextOffset;
      continue;
    }
    TEntry e;
    e.FileName = ConvertName(h.Name);
    // 0x10 is the DOS folder attribute bit.
    const bool folder = h.Attr & 0x10;
    e.FileDateTime = vro::DosToDateTime(h.DosDateTime);
    // Parts of 1000 and 1500 packed bytes give the final part's entry a PackedSize of 2500.
    // Resetting split keeps that sum from reaching the next member.
    e.PackedSize = h.PackedSize + split;
    split = 0;
    e.UnpackedSize = h.OrigSize;
    e.FileCRC = ~h.Crc32;  // ACE keeps the CRC-32 without its final inversion
    e.Encrypted = h.Flags & vro::kAcePassword;
    e.MethodCode = h.Method;
    vro::TMethodQuery q;
    q.Code = h.Quality;
    e.MethodName = h.Method == 0 ? std::string("Stored") : vro::MethodName(arcType_, q);
    e.ExternalAttr = h.Attr & 0xFFFF;
    e.InternalAttr = static_cast<uint16_t>(h.Attr);
    // The offset is that of the final part's header within the current volume file.
    e.HeaderOffset = static_cast<int64_t>(headerPos);
    if (!Member(std::move(e), folder)) return;
    if (!Advance(pos, h.NextOffset)) return;
    pos = h.NextOffset;
  }
}
