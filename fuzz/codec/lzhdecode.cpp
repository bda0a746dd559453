// LZH decoders on arbitrary data. Byte 0 picks the method and window, bytes 1-2 the
// original size; with bit 7 of byte 0 set the rest is plain text for an encode-decode
// round trip instead, which must give the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/codec/LzhDecoder.h"
#include "engine/codec/LzhEncoder.h"
#include "engine/core/vroError.h"

namespace {

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

void RoundTrip(uint8_t sel, const uint8_t* p, size_t n) {
  static constexpr vro::LzhEncodeParams kEnc[] = {vro::kLh5Enc, vro::kLh6Enc, vro::kLh7Enc,
                                                 {14, 5, 15, 8}};
  static constexpr vro::LzhParams kDec[] = {vro::kLh5, vro::kLh6, vro::kLh7, vro::kLh6};
  const int k = sel % 4;
  vro::MemorySource src(p, n);
  vro::VectorSink packed;
  vro::LzhEncode(kEnc[k], src, packed);
  vro::MemorySource again(packed.data);
  vro::VectorSink out;
  vro::LzhDecode(kDec[k], again, out, n);
  if (out.data.size() != n || (n && std::memcmp(out.data.data(), p, n) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t sel = data[0];
  if (sel & 0x80) {
    RoundTrip(sel, data + 1, size - 1);
    return 0;
  }
  static constexpr vro::LzhMethod kMethods[] = {
      vro::LzhMethod::Lh4, vro::LzhMethod::Lh5, vro::LzhMethod::Lh6, vro::LzhMethod::Lh7,
      vro::LzhMethod::Lh1, vro::LzhMethod::Lzs, vro::LzhMethod::Lz5, vro::LzhMethod::Lh0};
  const uint64_t want = uint64_t(data[1]) << 8 | data[2];
  vro::MemorySource src(data + 3, size - 3);
  NullSink out;
  try {
    if ((sel & 0x0F) < 8) {
      vro::LzhDecodeMethod(kMethods[sel & 7], src, out, want);
    } else {
      // ARJ, BH and ZOO settings of the shared decoder.
      const vro::LzhParams p{12 + (sel & 3) + ((sel >> 4) & 1), 4 + ((sel >> 2) & 1)};
      vro::LzhDecode(p, src, out, want);
    }
    if (out.total != want) std::abort();
  } catch (const E_RAISE&) {
  }
  if (out.total > want) std::abort();
  return 0;
}
