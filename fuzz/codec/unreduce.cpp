// Fuzzes the unreduce decoder. Input: 1 byte choosing the factor (1-4), 2 bytes of
// output size, then the packed data.
#include "engine/codec/Unreduce.h"
#include "engine/core/vroError.h"
#include "fuzz/zipfuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int factor = 1 + (data[0] & 3);
  const uint64_t out = zipfuzz::SizeFrom(data + 1);
  vro::MemorySource in(data + 3, size - 3);
  zipfuzz::CountingSink sink(out);
  try {
    vro::Unreduce(in, sink, out, factor);
    if (sink.total != out) std::abort();
  } catch (const E_RAISE&) {
  }
  return 0;
}
