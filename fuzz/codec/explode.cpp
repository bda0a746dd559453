// Fuzzes the explode decoder. Input: 1 byte whose bits 1 and 2 are the general-purpose
// flags (8 KiB dictionary, literal tree), 2 bytes of output size, then the packed data.
#include "engine/codec/Explode.h"
#include "engine/core/vroError.h"
#include "fuzz/zipfuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto params = vro::ExplodeParams::FromFlags(data[0]);
  const uint64_t out = zipfuzz::SizeFrom(data + 1);
  vro::MemorySource in(data + 3, size - 3);
  zipfuzz::CountingSink sink(out);
  try {
    vro::Explode(in, sink, out, params);
    if (sink.total != out) std::abort();
  } catch (const E_RAISE&) {
  }
  return 0;
}
