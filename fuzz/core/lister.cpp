// The lister on arbitrary data: the input is written to a temporary file, its type
// detected, and every member header listed (headers and input size capped so one input
// stays quick).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/vroVireo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string path = "/tmp/orv_fuzz_lister_" + std::to_string(::getpid()) + ".bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TVireo v;
  v.ShowEmptyDirs = true;
  v.MaxHeaders = 5000;
  v.OnRead = [&](TZipCommon&, int32_t off, int32_t n) {
    // Reading the record in the event is what a host does. The offset is the low 32 bits
    // of a header position the archive states, so any value may come.
    if (v.Entry().FileName.size() > (1u << 20) || n < 0) std::abort();
  };
  // Volumes are never taken from the file system here.
  v.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = true; };
  v.OnCorruptZipHeader = [](TZipCommon&, uint8_t, bool& cancel) { cancel = false; };
  v.SetArchiveFile(path);
  v.Activate();
  std::remove(path.c_str());
  return 0;
}
