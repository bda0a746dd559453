// The lister's RAR routine (RAR 1.5-4 and RAR 5 blocks).
#include <cstdint>

#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"
#include "engine/rar/vroRarHeader.h"

using vro::TEntry;
using vro::WithSeparators;
using vro::ArchiveStartOf;

// Blocks start right after the marker. Any other start is reported as a bad header.
void TVireo::ListRar() {
  const uint64_t start = ArchiveStartOf(*this);
  size_t marker = 0;
  switch (vro::RarMarker(*file_, start, marker)) {
    case vro::TRarFormat::Rar4: return ListRar4(start + marker);
    case vro::TRarFormat::Rar5: return ListRar5(start + marker);
    default: ReportError(E_BADHEADER, {}, archiveFile_);
  }
}

namespace {
void FillRarEntry(const vro::TRarBlock& b, TArcType type, TEntry& e) {
  e.FileDateTime = b.HasUnixTime ? vro::UnixToDateTime(b.UnixTime) : vro::DosToDateTime(b.DosDateTime);
  e.VersionMadeBy = b.UnpackVersion;
  e.PackedSize = b.PackedSize;
  e.UnpackedSize = b.OrigSize;
  e.FileCRC = b.Crc32;
  e.Encrypted = b.Encrypted;
  e.MethodCode = b.Method;
  vro::TMethodQuery q;
  // RAR 5 methods 0..5 are moved to '0'..'5' so both generations query the same names; method 3
  // becomes 0x33.
  q.Code = b.Method < 0x30 ? b.Method + uint32_t('0') : b.Method;
  q.Folder = b.Folder;
  e.MethodName = vro::MethodName(type, q);
  // Unix hosts store the mode: folder or file only.
  const bool unixHost = b.HostOS == 3 || (b.HasUnixTime && b.HostOS == 1);
  const uint32_t attr = unixHost ? (b.Folder ? 16u : 32u) : (b.Attr & 0xFFFF);
  e.ExternalAttr = attr;
  e.InternalAttr = static_cast<uint16_t>(attr);
}
}  // namespace

void TVireo::ListRar4(uint64_t pos) {
  vro::TRarBlock b;
  uint64_t split = 0;  // packed bytes of the earlier parts of a split member
  while (!Cancel() && vro::ReadRar4Block(*file_, pos, b)) {
    const uint64_t headerPos = pos;
    uint64_t next = b.NextOffset;
    if (b.Type == vro::kRar4Main && (b.MainFlags & vro::kRar4MainEncryptedHeaders)) {
      ReportError(E_NOPASSWORD, "encrypted headers", archiveFile_);
      return;
    }
    if (b.Type == vro::kRar4End) {
      // Flag 0x01 of the end block marks a following volume; without it listing stops.
      if (!(b.Flags & 0x01)) return;  // no further volume
    }
    // Blocks flagged kRar4Skip are passed over.
    if (b.Member && !(b.Flags & vro::kRar4Skip)) {
      // A part continued in the next volume adds its packed size to `split`. Listing resumes after
      // the next volume's first block, so the entry comes from the last part with the summed size
      // and that part's header offset.
      if (b.SplitAfter) {
        split += b.PackedSize;
        if (!NextVolumeFile()) return;
        size_t marker = 0;
        vro::TRarBlock main;
        if (vro::RarMarker(*file_, 0, marker) != vro::TRarFormat::Rar4 ||
            !vro::ReadRar4Block(*file_, marker, main)) {
          ReportError(E_READFILE, {}, VolumeName);
          return;
        }
        pos = main.NextOffset;
        continue;
      }
      TEntry e;
      e.FileName = b.NameIsUtf8 ? WithSeparators(b.Name) : ConvertLocaleName(b.Name);
      FillRarEntry(b, arcType_, e);
      e.PackedSize += split;
      split = 0;
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), b.Folder)) return;
    }
    if (!Advance(pos, next)) return;
    pos = next;
  }
}

// Follows ListRar4, except that any end block stops listing and names are always UTF-8.
void TVireo::ListRar5(uint64_t pos) {
  vro::TRarBlock b;
  uint64_t split = 0;
  while (!Cancel() && vro::ReadRar5Block(*file_, pos, b)) {
    const uint64_t headerPos = pos;
    if (b.Type == vro::kRar5Encryption) {
      ReportError(E_NOPASSWORD, "encrypted headers", archiveFile_);
      return;
    }
    if (b.Type == vro::kRar5End) return;
    if (b.Member) {
      if (b.SplitAfter) {
        split += b.PackedSize;
        if (!NextVolumeFile()) return;
        size_t marker = 0;
        vro::TRarBlock main;
        if (vro::RarMarker(*file_, 0, marker) != vro::TRarFormat::Rar5 ||
            !vro::ReadRar5Block(*file_, marker, main)) {
          ReportError(E_READFILE, {}, VolumeName);
          return;
        }
        pos = main.NextOffset;
        continue;
      }
      TEntry e;
      e.FileName = WithSeparators(b.Name);
      FillRarEntry(b, arcType_, e);
      e.PackedSize += split;
      split = 0;
      e.HeaderOffset = static_cast<int64_t>(headerPos);
      if (!Member(std::move(e), b.Folder)) return;
    }
    if (!Advance(pos, b.NextOffset)) return;
    pos = b.NextOffset;
  }
}
