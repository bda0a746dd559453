// TUnBh: lists, tests and extracts BH (BlakHole) archives (atBh and its self-extracting form
// atBhExe) on the extraction driver.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroExtract.h"

namespace vro {

// True for the methods DecodeBhData understands: 0 stored, 1 and 3 LZH, 2 and 8 Deflate.
bool IsBhMethodSupported(uint8_t method);

// Decodes one member's (deciphered) data into `out`, producing at most `size` bytes.
// Damaged data raises E_RAISE; data that ends early is caught by the caller's size check.
void DecodeBhData(uint8_t method, ByteSource& in, ByteSink& out, uint64_t size);

}  // namespace vro

class TUnBh : public TCustomDClass {
 public:
  TUnBh() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;
};
