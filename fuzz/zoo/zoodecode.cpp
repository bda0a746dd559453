// ZOO on arbitrary data: an input with a ZOO archive header is walked as the reader walks it
// (forward-only entry chain, names, every member's method into a capped sink); any other
// input is a raw LZW stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroError.h"
#include "engine/zoo/vroZooHeader.h"
#include "engine/zoo/vroZooLzw.h"

namespace {

constexpr uint64_t kCap = 1u << 20;

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

void Decode(uint8_t method, const uint8_t* p, size_t n, uint64_t size) {
  vro::MemorySource in(p, n);
  NullSink null;
  vro::BoundedSink out(null, size);
  try {
    if (method == 0) vro::StoredCopy(in, out, size);
    if (method == 1) vro::ZooLzwDecode(in, out);
    if (method == 2) vro::LzhDecode(vro::kLh5, in, out, size);
  } catch (const E_RAISE&) {
  }
  if (null.total > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemoryAccess in(data, size);
  vro::TZooArchive a;
  if (!vro::ReadZooArchive(in, 0, a)) {
    Decode(1, data, size, kCap);
    return 0;
  }
  uint64_t pos = a.FirstEntry;
  vro::TZooEntry z;
  while (vro::ReadZooEntry(in, pos, z) && static_cast<int32_t>(z.Next) > 0) {
    if (vro::ZooEntryPath(z).size() > 256 + 256 + 13) std::abort();
    if (z.Comment.size() > size) std::abort();
    if (!z.Deleted && z.DataOffset < size) {
      const size_t n = size_t(std::min<uint64_t>(z.PackedSize, size - z.DataOffset));
      Decode(z.Method, data + z.DataOffset, n, std::min<uint64_t>(z.OrigSize, kCap));
    }
    if (z.Next <= pos) break;  // the reader's rule: forward only
    pos = z.Next;
  }
  return 0;
}
