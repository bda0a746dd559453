// The lister's routine for Microsoft's GZ archives.
#include <cstdint>
#include <string>

#include "engine/core/vroBytes.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroVireo.h"

using vro::TEntry;
using vro::ArchiveStartOf;

// The directory records follow a chain of length-prefixed blocks whose first length sits
// in the file header; each record is 29 bytes, its name after it.
void TVireo::ListMsGz() {
  const uint64_t start = ArchiveStartOf(*this);
  uint8_t head[8];
  if (!file_->ReadExact(start, head, sizeof head)) return;
  uint64_t pos = start + 8 + vro::Get16(head + 6);
  uint8_t r[29];
  while (!Cancel() && file_->ReadExact(pos, r, sizeof r)) {
    const uint16_t length = vro::Get16(r + 22);
    const uint8_t nameLen = r[28];
    std::string name(nameLen, '\0');
    if (!file_->ReadExact(pos + sizeof r, name.data(), nameLen)) return;
    TEntry e;
    e.FileName = ConvertName(name);
    e.UnpackedSize = vro::Get32(r + 2);
    e.PackedSize = vro::Get32(r + 6);
    e.FileDateTime = vro::DosToDateTime((uint32_t(vro::Get16(r + 14)) << 16) | vro::Get16(r + 16));
    e.ExternalAttr = vro::Get32(r + 18) & 0xFF;
    e.InternalAttr = static_cast<uint16_t>(e.ExternalAttr);
    e.HeaderOffset = vro::Get32(r + 10);
    const bool folder = e.ExternalAttr & 0x10;
    if (!Member(std::move(e), folder)) return;
    const uint64_t next = pos + length - nameLen;
    if (!Advance(pos, next)) return;
    pos = next;
  }
}
