// BH on arbitrary data: the header walk and every member's decoder (output capped, the
// password path reached with a fixed password), then the reader end to end on the extraction
// driver writing into a small memory block. Invariants: a header never points backwards, a
// decoder never writes past the member's size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bh/vroBh.h"
#include "engine/bh/vroBhHeader.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroError.h"

namespace {

class CappedSink final : public vro::ByteSink {
 public:
  explicit CappedSink(uint64_t cap) : cap_(cap) {}
  void Write(const uint8_t*, size_t n) override {
    total += n;
    if (total > cap_) std::abort();
  }
  uint64_t total = 0;

 private:
  uint64_t cap_;
};

std::string ScratchFile() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/vro_fuzz_bh_" + std::to_string(getpid()) + ".bh";
}

void Walk(const uint8_t* data, size_t size) {
  vro::MemoryAccess in(data, size);
  vro::TBhHeader h;
  uint64_t pos = 0;
  for (int members = 0; members < 1000 && vro::ReadBhHeader(in, pos, h); ++members) {
    if (h.DataOffset < pos + vro::kBhHeaderSize || h.Name.size() > vro::kBhMaxName) std::abort();
    const uint64_t end = std::min<uint64_t>(h.DataOffset + h.PackedSize, size);
    const uint64_t want = h.OrigSize < (1u << 18) ? h.OrigSize : (1u << 18);
    if (vro::IsBhMethodSupported(h.Method)) {
      vro::MemorySource src(data + h.DataOffset, static_cast<size_t>(end - h.DataOffset));
      CappedSink out(want);
      try {
        if (h.Encrypted()) {
          vro::TZipCryptoHeader eh{};
          if (src.Read(eh.data(), eh.size()) == eh.size()) {
            vro::TZipCrypto keys;
            if (keys.CheckPassword(eh, h.Flags, h.Crc32, h.DosDateTime, "pw")) {
              if (h.Version < vro::kBhCurrentKeysVersion) keys.InitKeys("pw");
              vro::ZipDecryptSource plain(src, keys);
              vro::DecodeBhData(h.Method, plain, out, want);
            }
          }
        } else {
          vro::DecodeBhData(h.Method, src, out, want);
        }
      } catch (const E_RAISE&) {
      }
    }
    pos = h.DataOffset + h.PackedSize;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk(data, size);
  static const std::string path = ScratchFile();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  static std::vector<uint8_t> cap(1 << 20);
  TUnBh r;
  r.SetArchiveFile(path);
  r.SetArcType(atBh);
  r.FileSpec = {"*.*"};
  r.Password = "pw";  // lets inputs reach the deciphering path
  r.PasswordAttempts = 0;
  r.OutputMode = eoMemory;
  r.OutMemory = cap.data();
  r.OutMemorySize = cap.size();
  r.Extract();
  return 0;
}
