// Fuzzes the tar reader: headers, numbers, checksums, long-name and pax records, skipping.
#include "engine/tar/vroTarHeader.h"
#include "fuzz/targz_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemorySource in(data, size);
  vro::TarReader r(in);
  targzfuzz::BoundedSink sink;
  vro::TarEntry e;
  try {
    while (r.Next(e)) {
      if (e.DataOffset > size || e.HeaderOffset > e.DataOffset) __builtin_trap();
      r.ReadData(&sink);
    }
  } catch (const E_RAISE&) {
  }
  if (r.Position() > size) __builtin_trap();
  return 0;
}
