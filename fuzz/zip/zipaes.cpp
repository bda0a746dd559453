// Fuzzes the AES member path of the zip reader: the 0x9901 block, salt, verifier, the
// authentication code over a member's range and the decoders behind the cipher. The
// candidates open the seed archives (7-Zip's, the fixtures'), so mutations reach past the
// verifier; output goes to a small memory block.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/zip/vroUnZip.h"

namespace {

std::string ScratchFile() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/vro_fuzz_zipaes_" + std::to_string(getpid()) + ".zip";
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
  z.Password = "pw";
  z.Passwords = {"secret", "test"};
  z.PasswordAttempts = 0;
  z.OutputMode = eoMemory;
  z.OutMemory = cap.data();
  z.OutMemorySize = cap.size();
  z.Extract();
  return 0;
}
