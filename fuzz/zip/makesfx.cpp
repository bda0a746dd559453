// The self-extractor maker's offset shift on arbitrary data: planning walks an untrusted
// directory and its records. Every planned write must lie inside the archive, and a shifted
// archive must still be found as a zip with its directory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/zip/vroMakeSFX.h"
#include "engine/zip/vroZipDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t shift = (static_cast<uint64_t>(data[0]) << 8 | data[1]) % (vro::kSfxMaxStub + 1);
  data += 2;
  size -= 2;
  vro::MemoryAccess in(data, size);
  std::vector<vro::TZipPatch> patches;
  if (vro::PlanZipOffsetShift(in, shift, patches) != 0) {
    if (!patches.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> program(shift + size);
  if (size) std::memcpy(program.data() + shift, data, size);
  for (const vro::TZipPatch& p : patches) {
    if (p.Offset > size || p.Bytes.size() > size - p.Offset) std::abort();
    std::memcpy(program.data() + shift + p.Offset, p.Bytes.data(), p.Bytes.size());
  }
  vro::MemoryAccess out(program);
  vro::TZipLocation loc;
  if (vro::LocateZipDirectory(out, {}, loc) < 0 || !(loc.HeadFlags & vro::hfCentral)) std::abort();
  return 0;
}
