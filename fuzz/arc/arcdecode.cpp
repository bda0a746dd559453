// ARC decoding on arbitrary data. An input that opens with the ARC marker is walked as an
// archive (header reader, then every member's method into a capped sink); any other input
// is a raw stream for one step, chosen by its first byte: squeeze, crunch (old or new hash),
// the run-length step, or the method dispatcher with a method from the second byte.
#include <cstdint>
#include <cstdlib>

#include "engine/arc/vroArcDecode.h"
#include "engine/arc/vroArcHeader.h"
#include "engine/core/vroError.h"

namespace {

constexpr uint64_t kCap = 1u << 20;

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const E_RAISE&) {
  }
}

void Walk(const uint8_t* data, size_t size) {
  vro::MemoryAccess in(data, size);
  uint64_t pos = 0;
  for (int headers = 0; headers < 1000; ++headers) {
    vro::TArcHeader h;
    if (!vro::ReadArcHeader(in, pos, h) || h.Type == vro::kArcEnd) return;
    if (h.Name.size() > 13 || h.DataOffset <= pos) std::abort();
    if (h.Type == vro::kArcFolder || h.Type == vro::kArcFolderEnd) {
      pos = h.DataOffset;
      continue;
    }
    if (h.DataOffset > size) return;
    const size_t avail = size_t(std::min<uint64_t>(h.PackedSize, size - h.DataOffset));
    vro::MemorySource member(data + h.DataOffset, avail);
    NullSink out;
    const uint64_t want = std::min<uint64_t>(h.OrigSize, kCap);
    if (vro::ArcMethodSupported(h.Type)) {
      const std::string key = (headers & 1) ? "key" : "";
      vro::ArcXorSource plain(member, key);
      Guarded([&] { vro::ArcDecodeMethod(h.Type, plain, out, want); });
      if (out.total > want) std::abort();
    }
    pos = h.DataOffset + h.PackedSize;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] == 0x1A) {
    Walk(data, size);
    return 0;
  }
  vro::MemorySource in(data + 2, size - 2);
  NullSink null;
  vro::BoundedSink out(null, kCap);
  switch (data[0] % 5) {
    case 0:
      Guarded([&] { vro::ArcUnsqueeze(in, out); });
      break;
    case 1:
    case 2:
      Guarded([&] { vro::ArcUncrunch(in, out, data[0] % 5 == 2); });
      break;
    case 3:
      Guarded([&] {
        vro::ArcRleSink rle(out);
        rle.Write(data + 2, size - 2);
        rle.Flush();
      });
      break;
    case 4:
      Guarded([&] { vro::ArcDecodeMethod(data[1] % 12, in, null, kCap); });
      break;
  }
  if (null.total > kCap) std::abort();
  return 0;
}
