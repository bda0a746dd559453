// LHA's early -lh2- (adaptive Huffman) and -lh3- (static Huffman) decoders on arbitrary
// data. Byte 0 picks the method, bytes 1-2 the original size. Invariant: exactly that size
// comes out, or an error is raised; never more.
#include <cstdint>
#include <cstdlib>

#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroError.h"

namespace {

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint64_t want = uint64_t(data[1]) << 8 | data[2];
  vro::MemorySource src(data + 3, size - 3);
  NullSink out;
  try {
    if (data[0] & 1) {
      vro::Lh3Decode(src, out, want);
    } else {
      vro::Lh2Decode(src, out, want);
    }
    if (out.total != want) std::abort();
  } catch (const E_RAISE&) {
  }
  if (out.total > want) std::abort();
  return 0;
}
