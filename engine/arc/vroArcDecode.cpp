// The ARC and PAK methods put together from their steps.
#include "engine/arc/vroArcDecode.h"

#include "engine/codec/LzhDecoder.h"
#include "engine/codec/UnixCompress.h"
#include "engine/core/vroError.h"

namespace vro {

bool ArcMethodSupported(uint8_t type) { return type >= 1 && type <= 9; }

// Every path writes through `out`, which caps the member at `size` bytes. Methods ending in the
// run-length step go through `rle` and reach the final Flush; the others return from the switch
// and skip it.
void ArcDecodeMethod(uint8_t type, ByteSource& in, ByteSink& sink, uint64_t size) {
  BoundedSink out(sink, size);
  ArcRleSink rle(out);
  switch (type) {
    case 1:
    case 2:
      return StoredCopy(in, out, size);
    case 3: {
      // Type 3 is packed only by the run-length step, so the raw input streams through `rle` in 64
      // KiB blocks until Read returns 0.
      uint8_t buf[65536];
      while (const size_t got = in.Read(buf, sizeof buf)) rle.Write(buf, got);
      break;
    }
    case 4:
      ArcUnsqueeze(in, rle);
      break;
    case 5:
      return ArcUncrunch(in, out, false);
    case 6:
    case 7:
      ArcUncrunch(in, rle, type == 7);
      break;
    case 8: {
      uint8_t bits = 0;
      // Type 8 starts with one byte giving the LZW code width, and only 12 is accepted.
      if (in.Read(&bits, 1) != 1) throw E_RAISE(E_UNEXPECTEDEOF);
      if (bits != 12) throw E_RAISE(25134);  // "Incorrect number of bits"
      UnixLzwDecode(in, rle, 12, true);
      break;
    }
    case 9:
      UnixLzwDecode(in, out, 13, true);
      return;
    default:
      throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
  rle.Flush();
}

size_t ArcXorSource::Read(uint8_t* buf, size_t n) {
  const size_t got = in_.Read(buf, n);
  if (key_.empty()) return got;
  for (size_t i = 0; i < got; ++i) {
    uint8_t k = static_cast<uint8_t>(key_[at_]);
    if (k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 'a' + 'A');
    buf[i] ^= k;
    // `at_` persists across Read calls, so the key keeps cycling over block boundaries: with key
    // "ab", bytes are XORed with 'A', 'B', 'A' and so on, however the reads split.
    if (++at_ == key_.size()) at_ = 0;
  }
  return got;
}

}  // namespace vro
