// An LHA archive walk on arbitrary data: find the start, read every header, decode every
// member (original sizes capped so one input stays quick).
#include <cstdint>
#include <cstdlib>

#include "engine/codec/LzhDecoder.h"
#include "engine/vroError.h"
#include "engine/vroLhaHeader.h"

namespace {

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t start = vro::FindLhaStart(data, size);
  if (start < 0) return 0;
  vro::MemorySource in(data + start, size - static_cast<size_t>(start));
  for (int members = 0; members < 1000; ++members) {
    vro::TLhaHeader h;
    try {
      if (!vro::ReadLhaHeader(in, h)) break;
    } catch (const E_RAISE&) {
      break;
    }
    if (h.Name.size() > 65536) std::abort();
    vro::LimitedSource member(in, h.PackedSize);
    NullSink out;
    const uint64_t want = h.OrigSize < (1u << 20) ? h.OrigSize : (1u << 20);
    try {
      vro::LzhDecodeMethod(h.Method, member, out, h.IsDir ? 0 : want);
    } catch (const E_RAISE&) {
    }
    if (out.total > want) std::abort();
    uint8_t skip[4096];
    while (member.Read(skip, sizeof skip)) {
    }
    if (member.Left()) break;
  }
  return 0;
}
