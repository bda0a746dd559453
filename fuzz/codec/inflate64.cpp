// Fuzzes the engine's inflater. Input: 1 byte choosing Deflate64 (bit 0 set) or plain
// Deflate, 2 bytes of output size, then the packed data. Plain Deflate is checked
// against zlib: whatever zlib decodes completely, the engine must decode identically.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "engine/codec/Inflate64.h"
#include "engine/core/vroError.h"
#include "fuzz/zipfuzz_common.h"

namespace {
bool ZlibInflate(const uint8_t* p, size_t n, size_t cap, std::vector<uint8_t>& out) {
  out.assign(cap + 1, 0);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool d64 = data[0] & 1;
  const uint64_t cap = zipfuzz::SizeFrom(data + 1);
  vro::MemorySource in(data + 3, size - 3);
  vro::VectorSink sink;
  bool ok = true;
  try {
    const uint64_t n = vro::Inflate64(in, sink, cap, d64 ? vro::InflateVariant::Deflate64 : vro::InflateVariant::Deflate);
    if (n != sink.data.size() || n > cap) std::abort();
  } catch (const E_RAISE&) {
    ok = false;
  }
  if (!d64) {
    std::vector<uint8_t> ref;
    if (ZlibInflate(data + 3, size - 3, cap, ref) && ref.size() <= cap) {
      if (!ok || ref != sink.data) std::abort();  // zlib decoded it; so must we, identically
    }
  }
  return 0;
}
