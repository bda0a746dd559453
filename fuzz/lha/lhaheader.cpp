// An LHA archive walk on arbitrary data: find the start, read every header, decode every
// member (original sizes capped so one input stays quick). Every header read is also renamed
// in place: the new header must read back with the new name and the same member fields (a
// symbolic link is renamed as the writer does it, its target kept after a "|").
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroError.h"
#include "engine/lha/vroLhaHeader.h"

namespace {

class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

void CheckRename(const uint8_t* raw, const vro::TLhaHeader& h) {
  static const std::string kName = "fz\\renamed.bin";
  std::vector<uint8_t> b;
  try {
    const std::string stored = h.IsLink ? kName + "|" + h.LinkTarget : kName;
    b = vro::RenameLhaHeader(std::vector<uint8_t>(raw, raw + h.HeaderSize), stored);
  } catch (const E_RAISE& e) {
    if (e.ECode != E_BADFILENAME && e.ECode != E_BADHEADER) std::abort();
    return;
  }
  vro::MemorySource in(b);
  vro::TLhaHeader r;
  try {
    if (!vro::ReadLhaHeader(in, r)) std::abort();
  } catch (const E_RAISE&) {
    std::abort();
  }
  const std::string want = h.IsDir ? kName + "\\" : kName;
  if (r.Name != want || r.HeaderSize != b.size() || r.PackedSize != h.PackedSize ||
      r.OrigSize != h.OrigSize || r.Crc != h.Crc || r.MethodId != h.MethodId ||
      r.Level != h.Level || r.Time != h.Time || r.IsLink != h.IsLink ||
      r.LinkTarget != h.LinkTarget)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t start = vro::FindLhaStart(data, size);
  if (start < 0) return 0;
  vro::MemorySource in(data + start, size - static_cast<size_t>(start));
  size_t pos = static_cast<size_t>(start);  // where the next header starts
  for (int members = 0; members < 1000; ++members) {
    vro::TLhaHeader h;
    try {
      if (!vro::ReadLhaHeader(in, h)) break;
    } catch (const E_RAISE&) {
      break;
    }
    if (h.Name.size() > 65536) std::abort();
    CheckRename(data + pos, h);
    pos += h.HeaderSize + h.PackedSize;
    vro::LimitedSource member(in, h.PackedSize);
    NullSink out;
    const uint64_t want = h.OrigSize < (1u << 20) ? h.OrigSize : (1u << 20);
    try {
      vro::LzhDecodeMethod(h.Method, member, out, h.IsDir ? 0 : want);
    } catch (const E_RAISE&) {
    }
    if (out.total > want) std::abort();
    uint8_t skip[4096];
    while (member.Read(skip, sizeof skip)) {
    }
    if (member.Left()) break;
  }
  return 0;
}
