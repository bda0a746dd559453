// The Deflate coder of the zip writer: zlib's raw Deflate at the DeflateType levels, and the
// member-data pump that feeds a source through it (or stores it) while counting and
// checksumming the plain bytes.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/core/vroStreams.h"
#include "engine/core/vroTypes.h"

namespace vro {

struct TDeflateSettings {
  int Level = 6;     // 0 stores
  int MemLevel = 8;
  int Strategy = 0;  // Z_DEFAULT_STRATEGY
};

// dtDeflateS stores; F, N and X are zlib levels 1, 6 and 9. The strongest setting also takes
// zlib's largest hash memory, which makes it at least as tight as Info-ZIP's "zip -9".
TDeflateSettings DeflateSettingsFor(TDeflateType type);

// Zip's general-purpose bits 1-2 for a deflated member of this type (S 6, F 4, N 0, X 2).
uint16_t DeflateFlagBits(TDeflateType type);

struct TPumpResult {
  uint64_t In = 0;   // plain bytes read from the source
  uint64_t Out = 0;  // bytes written to the destination
  uint32_t Crc = 0;  // CRC-32 of the plain bytes
};

// Reads src to its end in 32 KiB blocks and writes it deflated (Level > 0) or stored into
// dest, enciphered by `cipher` when given. `progress` is called after every block read.
TPumpResult PumpMemberData(TStream32& src, TStream32& dest, const TDeflateSettings& s,
                           TStreamCipher* cipher, const std::function<void(int64_t)>& progress);

}  // namespace vro
