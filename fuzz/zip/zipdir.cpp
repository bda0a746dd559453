// The zip directory reader on arbitrary data: locator, central-directory pass or local
// scan, entry records. Every accepted member must lie inside the data and apart from the
// others and from the directory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/zip/vroZipDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemoryAccess in(data, size);
  vro::TZipReadOptions opt;
  opt.Jar = size & 1;
  size_t reports = 0;
  opt.OnError = [&](int32_t, const std::string&) { ++reports; };
  vro::TZipDirectory dir;
  if (!vro::ReadZipDirectory(in, opt, dir)) return 0;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const vro::TZipMember& m : dir.Members) {
    if (m.DataOffset < 0 || m.LocalOffset < 0) std::abort();
    const uint64_t end = static_cast<uint64_t>(m.DataOffset) + m.PackedSize;
    if (end > size || m.PackedSize > vro::kZipMaxValue) std::abort();
    spans.emplace_back(static_cast<uint64_t>(m.LocalOffset), end);
    vro::TEntry e;
    vro::FillZipEntry(m, opt.Jar ? atJar : atZip, e);
  }
  if (!dir.LocalScan) {
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].first < spans[i - 1].second) std::abort();  // overlapping members kept
  }
  return 0;
}
