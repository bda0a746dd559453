// The self-extractor stubs' C decoders (Plugins/Vireo/sfx/sfx_lzh.c) on arbitrary data: the
// first byte picks the decoder (static Huffman with each LHA/ARJ window, -lh1-, ARJ fast),
// the next three the original size; the rest is the packed stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include "Plugins/Vireo/sfx/sfx_lzh.c"
}

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
};

unsigned Read(void* ctx, unsigned char* buf, unsigned n) {
  auto* in = static_cast<Input*>(ctx);
  const size_t k = n < in->n ? n : in->n;
  std::memcpy(buf, in->p, k);
  in->p += k;
  in->n -= k;
  return static_cast<unsigned>(k);
}

int Write(void*, const unsigned char*, unsigned) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const int kDict[] = {12, 13, 15, 16};
  const int pick = data[0] % 6;
  const unsigned long long out = data[1] | (data[2] << 8) | (data[3] << 16);
  Input in{data + 4, size - 4};
  auto z = std::make_unique<SfxLzh>();
  z->io = {Read, Write, &in};
  if (pick < 4)
    SfxLzhDecode(z.get(), SFX_LZH_STATIC, kDict[pick], pick < 2 ? 4 : 5, out);
  else
    SfxLzhDecode(z.get(), pick == 4 ? SFX_LZH_LH1 : SFX_LZH_ARJ_FAST, 0, 0, out);
  return 0;
}
