// Fuzzes the .Z (LZW) decoder.
#include "engine/codec/UnixCompress.h"
#include "fuzz/targz_fuzz_common.h"

// Traps when the count UnixDecompress returns differs from what reached the sink; thrown E_RAISE
// errors are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemorySource in(data, size);
  targzfuzz::BoundedSink sink;
  try {
    if (vro::UnixDecompress(in, sink) != sink.total) __builtin_trap();
  } catch (const E_RAISE&) {
  }
  return 0;
}
