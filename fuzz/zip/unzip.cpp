// Fuzzes the zip reader end to end: directory, local headers, every decoder and the
// extraction driver, writing into a small memory block so no input can demand much output.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/zip/vroUnZip.h"

namespace {

std::string ScratchFile() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/vro_fuzz_unzip_" + std::to_string(getpid()) + ".zip";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFile();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  static std::vector<uint8_t> cap(1 << 20);
  TUnZip z;
  z.SetArchiveFile(path);
  z.SetArcType(atZip);
  z.FileSpec = {"*.*"};
  z.Password = "pw";  // lets inputs reach the deciphering path
  z.PasswordAttempts = 0;
  z.OutputMode = eoMemory;
  z.OutMemory = cap.data();
  z.OutMemorySize = cap.size();
  z.Extract();
  return 0;
}
