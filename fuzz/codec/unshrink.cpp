// Fuzzes the unshrink decoder. Input: 2 bytes of output size, then the packed data.
#include "engine/codec/Unshrink.h"
#include "engine/core/vroError.h"
#include "fuzz/zipfuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t out = zipfuzz::SizeFrom(data);
  vro::MemorySource in(data + 2, size - 2);
  zipfuzz::CountingSink sink(out);
  try {
    vro::Unshrink(in, sink, out);
    if (sink.total != out) std::abort();  // success means the whole declared size
  } catch (const E_RAISE&) {
  }
  return 0;
}
