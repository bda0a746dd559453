/*
 * Lists, tests or extracts the members of a ZOO archive by walking its directory chain from the
 * archive header. The header gives the first entry, and each entry gives the next one relative to
 * the archive start, along with the member's details and data offset. Members that are not deleted
 * and are selected go to ProcessMember with a callback that decodes them by method: stored, ZOO
 * LZW or LH5-style LZH.
 */
#include "engine/zoo/vroZoo.h"

#include <string>

#include "common/CodePage.h"
#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroDates.h"
#include "engine/zoo/vroZooHeader.h"
#include "engine/zoo/vroZooLzw.h"

namespace {

bool ZooMethodSupported(uint8_t method) { return method <= 2; }

void ZooDecodeMethod(uint8_t method, vro::ByteSource& in, vro::ByteSink& sink, uint64_t size) {
  switch (method) {
    case 0:
      return vro::StoredCopy(in, sink, size);
    case 1: {
      // ZooLzwDecode takes no size of its own, so its output goes through a BoundedSink built with
      // the member's original size.
      vro::BoundedSink out(sink, size);
      return vro::ZooLzwDecode(in, out);
    }
    case 2:
      return vro::LzhDecode(vro::kLh5, in, sink, size);
    default:
      throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
}

}  // namespace

void TUnZoo::ExtractMembers(TStream32* archive) {
  if (!archive) return;
  vro::TStreamAccess access(*archive);
  // A zero or negative ArchiveStart means offset 0; FirstEntry and every Next are added to this
  // start.
  const uint64_t start = ArchiveStart > 0 ? static_cast<uint64_t>(ArchiveStart) : 0;
  vro::TZooArchive a;
  if (!vro::ReadZooArchive(access, start, a)) {
    ReportError(E_BADHEADER);
    return;
  }
  uint64_t pos = start + a.FirstEntry;
  for (;;) {
    vro::TZooEntry z;
    if (!vro::ReadZooEntry(access, pos, z)) {
      ReportError(E_BADHEADER);
      return;
    }
    // Next is read as signed, so 0 or any value with the top bit set (such as 0x80000000) ends the
    // walk without an error.
    if (static_cast<int32_t>(z.Next) <= 0) return;  // the closing entry
    if (!z.Deleted) {
      const std::string path = vro::ZooEntryPath(z);
      TMemberInfo m;
      m.Name = TranslateOemChar ? plat::OemToUtf8(path) : plat::AnsiToUtf8(path);
      for (char& c : m.Name)
        if (c == '/') c = '\\';
      m.PackedSize = z.PackedSize;
      m.UnpackedSize = z.OrigSize;
      m.CRC = z.Crc16;
      m.CrcBits = 16;
      m.Date = vro::DosToDateTime(z.DosDateTime);
      m.Attr = 0x20;
      if (IsMemberSelected(m.Name)) {
        if (!ZooMethodSupported(z.Method)) {
          ReportError(E_UNSUPPORTEDMETHOD, "method " + std::to_string(z.Method), m.Name);
        } else {
          // The callback positions the stream itself, and LimitedSource stops reads at PackedSize,
          // so a decoder cannot run into the bytes that follow the member.
          ProcessMember(m, [&](vro::ByteSink& out) {
            archive->SetPosition(static_cast<int64_t>(z.DataOffset));
            vro::TStreamSource src(*archive);
            vro::LimitedSource data(src, z.PackedSize);
            ZooDecodeMethod(z.Method, data, out, z.OrigSize);
          });
        }
      }
    }
    // Only forward: a chain pointing back at itself or earlier would never end.
    const uint64_t next = start + z.Next;
    // For example, with start 0, an entry at 100 whose Next is 100 gives next 100, which is not
    // past pos, so the walk stops.
    if (next <= pos) {
      ReportError(E_BADHEADER, "entry chain does not move forward");
      return;
    }
    pos = next;
  }
}
