// Type detection on arbitrary data: whatever it answers, a valid type comes with a start
// inside the data.
#include <cstdint>
#include <cstdlib>

#include "engine/core/vroDetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemoryAccess in(data, size);
  const vro::TDetection d = vro::DetectArchive(in, (size & 1) ? "a.jar" : "a.zip");
  if (d.ArchiveSize != static_cast<int64_t>(size)) std::abort();
  const bool valid = !kInvalidArcTypes.Has(d.Type);
  if (valid && (d.ArchiveStart < 0 || d.ArchiveStart >= static_cast<int64_t>(size))) std::abort();
  return 0;
}
