// Fuzzes the gzip member walker: headers of every flag, inflate, trailers, concatenation.
#include "engine/codec/Gzip.h"
#include "fuzz/targz_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemorySource in(data, size);
  targzfuzz::BoundedSink sink;
  try {
    const vro::GzipStreamInfo info = vro::GzipDecompress(in, sink);
    uint64_t packed = info.TrailingBytes;
    for (const auto& m : info.Members) packed += m.PackedSize;
    if (packed != size || info.Unpacked != sink.total) __builtin_trap();
  } catch (const E_RAISE&) {
  }
  return 0;
}
