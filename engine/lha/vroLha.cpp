#include "engine/lha/vroLha.h"

#include <algorithm>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "common/CodePage.h"
#include "engine/core/vroDates.h"

namespace {

// A self-extractor's program is searched for the first header within this many bytes.
constexpr int64_t kMaxStub = 1 << 20;

// A link's target for the report, in the encoding of the member names and with the "/"
// separators of the system that made the link.
std::string LinkTargetText(const vro::TLhaHeader& h, bool translateOem) {
  vro::TLhaHeader target = h;
  target.Name = h.LinkTarget;
  std::string t = vro::LhaNameToUtf8(target, translateOem);
  std::replace(t.begin(), t.end(), '\\', '/');
  return t;
}

}  // namespace

int64_t TUnLha::FindStart(TStream32& archive) {
  if (ArchiveStart >= 0) return ArchiveStart;
  const int64_t n = std::min(archive.Size(), kMaxStub + 4096);
  std::vector<uint8_t> head(static_cast<size_t>(n));
  archive.SetPosition(0);
  archive.ReadBuffer(head.data(), n);
  return vro::FindLhaStart(head.data(), head.size());
}

TMemberInfo TUnLha::MemberInfo(const vro::TLhaHeader& h) const {
  TMemberInfo m;
  m.Name = vro::LhaNameToUtf8(h, TranslateOemChar);
  m.PackedSize = h.PackedSize;
  m.UnpackedSize = h.IsDir ? 0 : h.OrigSize;
  m.CRC = h.Crc;
  m.CrcBits = 16;
  m.Date = vro::LhaMemberDate(h);
  m.Attr = h.Attr | (h.IsDir ? 0x10 : 0);
  if (h.UnixMode && ((*h.UnixMode & 0170000) == 0100000 || (*h.UnixMode & 0170000) == 0))
    m.UnixMode = *h.UnixMode & 0777;
  return m;
}

void TUnLha::ExtractMembers(TStream32* archive) {
  if (!archive) return;
  const int64_t start = FindStart(*archive);
  if (start < 0) {
    ReportError(E_BADHEADER);
    return;
  }
  const int64_t size = archive->Size();
  archive->SetPosition(start);
  for (;;) {
    vro::TLhaHeader h;
    try {
      vro::TStreamSource src(*archive);
      if (!vro::ReadLhaHeader(src, h)) break;
    } catch (const E_RAISE& e) {
      if (e.ECode == E_CANCELED) throw;
      ReportError(e.ECode);  // a damaged header ends the listing; earlier members stand
      break;
    }
    const int64_t dataPos = archive->Position();
    const TMemberInfo m = MemberInfo(h);
    const bool truncated = h.PackedSize > static_cast<uint64_t>(size - dataPos);
    const bool selected = IsMemberSelected(m.Name);
    if (selected && h.IsLink) {
      // As tar's links: never made, so nothing is ever written through one.
      ReportError(E_SKIPPED, "symbolic link to " + LinkTargetText(h, TranslateOemChar), m.Name);
    } else if (selected) {
      if (h.Method == vro::LzhMethod::Unknown || h.Method == vro::LzhMethod::Unsupported) {
        ReportError(E_UNSUPPORTEDMETHOD, h.MethodId, m.Name);  // this member only
      } else {
        ProcessMember(m, [&](vro::ByteSink& out) {
          archive->SetPosition(dataPos);
          vro::TStreamSource src(*archive);
          vro::LimitedSource data(src, h.PackedSize);
          vro::LzhDecodeMethod(h.Method, data, out, m.UnpackedSize);
        });
      }
    }
    if (truncated) {
      if (!selected) ReportError(E_UNEXPECTEDEOF, {}, m.Name);  // selected: its decode said so
      break;
    }
    archive->SetPosition(dataPos + static_cast<int64_t>(h.PackedSize));
  }
}
