// An ARJ archive walk on arbitrary data: find the main header, read every header with its
// extended headers, decode every member (garbled ones with a fixed password; original sizes
// capped so one input stays quick). Invariants: headers lie inside the data in order, names
// convert, no decoder writes past the size it was asked for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/arj/vroArjGarble.h"
#include "engine/arj/vroArjHeader.h"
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
  vro::MemoryAccess in(data, size);
  const int64_t start = vro::FindArjStart(in, size);
  if (start < 0) return 0;
  uint64_t pos = static_cast<uint64_t>(start);
  for (int headers = 0; headers < 1000; ++headers) {
    vro::TArjHeader h;
    if (vro::ReadArjHeader(in, pos, h) != vro::ArjHeaderRead::Ok) break;
    if (h.DataOffset <= pos || h.DataOffset > size || h.NextOffset < h.DataOffset) std::abort();
    if (h.Name.size() > vro::kArjMaxBasicHeader) std::abort();
    (void)vro::ArjNameToUtf8(h.Name, headers & 1);
    (void)vro::ArjMemberDate(h);
    if (h.FileType != vro::kArjMain && h.FileType != vro::kArjFolder) {
      const uint64_t avail = h.DataOffset + h.PackedSize <= size ? h.PackedSize : size - h.DataOffset;
      vro::MemorySource raw(data + h.DataOffset, static_cast<size_t>(avail));
      vro::ArjGarbleSource garbled(raw, "fuzz", h.PasswordModifier);
      vro::ByteSource& src = (h.Flags & vro::kArjGarbled) ? static_cast<vro::ByteSource&>(garbled) : raw;
      NullSink out;
      const uint64_t want = h.OrigSize < (1u << 20) ? h.OrigSize : (1u << 20);
      try {
        vro::ArjDecodeMethod(h.Method, src, out, want);
        if (out.total != want) std::abort();  // a decode that returns produced it all
      } catch (const E_RAISE&) {
      }
      if (out.total > want) std::abort();
    }
    if (h.NextOffset <= pos || h.NextOffset >= size) break;
    pos = h.NextOffset;
  }
  return 0;
}
