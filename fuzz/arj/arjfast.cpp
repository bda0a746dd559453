// ARJ's method 4 decoder on arbitrary data: bytes 0-1 give the original size (up to 64 KiB
// times 4), the rest is the packed stream. Invariants: a decode that returns produced
// exactly the size asked for; one that throws never produced more.
#include <cstdint>
#include <cstdlib>

#include "engine/codec/ArjFast.h"
#include "engine/core/vroError.h"

namespace {

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t want = (static_cast<uint64_t>(data[0]) | static_cast<uint64_t>(data[1]) << 8) * 4;
  vro::MemorySource in(data + 2, size - 2);
  NullSink out;
  try {
    vro::ArjFastDecode(in, out, want);
    if (out.total != want) std::abort();
  } catch (const E_RAISE&) {
  }
  if (out.total > want) std::abort();
  return 0;
}
