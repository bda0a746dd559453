#include "engine/arc/vroArc.h"

#include <string>
#include <vector>

#include "common/CodePage.h"
#include "engine/arc/vroArcDecode.h"
#include "engine/arc/vroArcHeader.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroError.h"

namespace {

// Folders (header type 30) nest no deeper than this.
constexpr size_t kMaxArcDepth = 64;
// Header types 20-29 hold comments and other records, not members.
bool IsInfoRecord(uint8_t type) { return type >= 20 && type < vro::kArcFolder; }

}  // namespace

// Decodes the member with the given password ("" for none) into `out`.
void TUnArc::Decode(TStream32& archive, const vro::TArcHeader& h, const std::string& password,
                    vro::ByteSink& out) {
  archive.SetPosition(static_cast<int64_t>(h.DataOffset));
  vro::TStreamSource src(archive);
  vro::LimitedSource data(src, h.PackedSize);
  vro::ArcXorSource plain(data, password);
  vro::ArcDecodeMethod(h.Type, plain, out, h.OrigSize);
}

bool TUnArc::Fits(TStream32& archive, const vro::TArcHeader& h, const std::string& password,
                  std::vector<uint8_t>* keep) {
  struct CheckSink final : vro::ByteSink {
    vro::TCrc16 crc;
    uint64_t count = 0;
    std::vector<uint8_t>* keep;
    void Write(const uint8_t* p, size_t n) override {
      crc.Update(p, n);
      count += n;
      if (keep) keep->insert(keep->end(), p, p + n);
    }
  } sink;
  sink.keep = keep;
  if (keep) keep->reserve(static_cast<size_t>(h.OrigSize));
  try {
    Decode(archive, h, password, sink);
  } catch (const E_RAISE& e) {
    if (e.ECode == E_CANCELED) throw;
    return false;
  }
  return sink.count == h.OrigSize && sink.crc.Value == h.Crc16;
}

void TUnArc::ExtractMember(TStream32& archive, const vro::TArcHeader& h, TMemberInfo m) {
  // ARC marks no member as protected. While a password is at hand, a member that fails its
  // check as it stands is taken for a protected one and goes through the password steps,
  // each password proven by a trial decode; a small member that passes is kept from that
  // trial, so it is decoded once.
  std::vector<uint8_t> plain;
  bool kept = false;
  if (!Password.empty() || !Passwords.empty() || OnGetPassword) {
    const bool keep = h.OrigSize <= kKeepLimit;
    if (Fits(archive, h, {}, keep ? &plain : nullptr)) {
      kept = keep;
    } else {
      plain.clear();
      m.Encrypted = true;
    }
  }
  ProcessMember(
      m,
      [&](vro::ByteSink& out) {
        if (kept) {
          out.Write(plain.data(), plain.size());
        } else {
          Decode(archive, h, m.Encrypted ? UsedPassword() : std::string(), out);
        }
      },
      [&](const std::string& password) { return Fits(archive, h, password, nullptr); });
}

void TUnArc::ExtractMembers(TStream32* archive) {
  if (!archive) return;
  vro::TStreamAccess access(*archive);
  const uint64_t size = access.Size();
  uint64_t pos = ArchiveStart > 0 ? static_cast<uint64_t>(ArchiveStart) : 0;
  std::string prefix;  // the open folders, each ending in "\"
  std::vector<size_t> depth;  // prefix length before each open folder
  for (;;) {
    vro::TArcHeader h;
    if (!vro::ReadArcHeader(access, pos, h)) {
      if (pos < size) ReportError(E_BADHEADER);  // a file that simply ends has no end marker
      return;
    }
    if (h.Type == vro::kArcEnd) return;
    if (h.Type == vro::kArcFolderEnd) {
      if (depth.empty()) return;
      prefix.resize(depth.back());
      depth.pop_back();
      pos = h.DataOffset;
      continue;
    }
    if (h.Type > vro::kArcFolderEnd) return;  // not a header ARC or PAK writes
    const std::string raw = TranslateOemChar ? plat::OemToUtf8(h.Name) : plat::AnsiToUtf8(h.Name);
    TMemberInfo m;
    m.Name = prefix + raw;
    m.Date = vro::DosToDateTime(h.DosDateTime);
    m.CRC = h.Crc16;
    m.CrcBits = 16;
    if (h.Type == vro::kArcFolder) {
      // The folder's members follow its header directly.
      if (depth.size() == kMaxArcDepth) {
        ReportError(E_TOODEEP, {}, m.Name);
        return;
      }
      m.Name += "\\";
      m.Attr = 0x10;
      m.CrcBits = 0;
      if (IsMemberSelected(m.Name)) ProcessMember(m, [](vro::ByteSink&) {});
      depth.push_back(prefix.size());
      prefix = m.Name;
      pos = h.DataOffset;
      continue;
    }
    const uint64_t next = h.DataOffset + h.PackedSize;
    bool decoded = false;  // a decode reports a cut-off member itself
    if (!IsInfoRecord(h.Type) && IsMemberSelected(m.Name)) {
      m.PackedSize = h.PackedSize;
      m.UnpackedSize = h.OrigSize;
      m.Attr = 0x20;
      if (!vro::ArcMethodSupported(h.Type)) {
        ReportError(E_UNSUPPORTEDMETHOD, "type " + std::to_string(h.Type), m.Name);
      } else {
        decoded = true;
        ExtractMember(*archive, h, m);
      }
    }
    if (next > size) {
      if (!decoded) ReportError(E_UNEXPECTEDEOF, {}, m.Name);
      return;
    }
    pos = next;
  }
}
