/*
 * Decodes ARJ method 4 and sends each ARJ method to its decoder. FastDecoder reads items through
 * an lzh::BitReader into a 64 KiB ring window. The window is written to the sink whenever it fills
 * and once more at the end. Both literals and matches go through the window, so a match can reach
 * back across a flush.
 */
#include "engine/codec/ArjFast.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/codec/LzhBits.h"
#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroError.h"

namespace vro {

namespace {

constexpr uint32_t kWin = 1u << 16;  // ring; the farthest distance is 15871
constexpr int kMaxLenPrefix = 7;
constexpr int kMaxPosPrefix = 4;
constexpr int kPosBase = 9;

class FastDecoder {
 public:
  FastDecoder(ByteSource& in, ByteSink& out) : br_(in), out_(out), win_(kWin) {}

  void Run(uint64_t size) {
    uint64_t left = size;
    uint64_t produced = 0;
    uint8_t* w = win_.data();
    while (left) {
      br_.Ensure();  // one item takes at most 7 + 7 + 4 + 13 bits
      const int n = Unary(kMaxLenPrefix);
      // Prefix n selects a range starting at 2^n - 1. For example, n=2 with extra bits 01 gives 3
      // + 1 = 4, a 6-byte match; n=0 means a literal.
      const uint32_t code = n ? ((1u << n) - 1) + Bits(n) : 0;
      if (code == 0) {
        w[pos_++] = static_cast<uint8_t>(Bits(8));
        if (pos_ == kWin) Flush();
        --left;
        ++produced;
        continue;
      }
      const int p = Unary(kMaxPosPrefix);
      // Distances use the same scheme on a 9-bit base. p=0 reads 9 bits (0..511), and p=4 starts
      // at 15 * 512 = 7680 and reads 13 bits.
      const uint32_t dist = (((1u << p) - 1) << kPosBase) + Bits(kPosBase + p);
      // The source lies dist + 1 bytes back, so dist must be below the number of bytes produced so
      // far.
      if (dist >= produced) throw E_RAISE(E_CORRUPTINPUT);  // before the member's start
      // A match longer than what remains is cut short, so exactly `size` bytes come out.
      const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(code + 2, left));
      Copy(dist, len);
      left -= len;
      produced += len;
    }
    br_.Finish();
    Flush();
  }

 private:
  // Leading one-bits, at most `max`; consumes them and the closing zero below `max`.
  int Unary(int max) {
    // Only the next 16 bits are looked at. At the cap no closing zero is consumed, so 7 ones
    // already decide the width.
    const int ones = std::min(std::countl_one(static_cast<uint16_t>(br_.Peek16())), max);
    br_.Skip(ones < max ? ones + 1 : max);
    return ones;
  }
  uint32_t Bits(int n) {
    const uint32_t v = br_.Peek(n);
    br_.Skip(n);
    return v;
  }
  void Flush() {
    if (pos_) out_.Write(win_.data(), pos_);
    pos_ = 0;
  }
  void Copy(uint32_t dist, uint32_t n) {
    uint8_t* w = win_.data();
    // The source wraps within the ring; the mask works because kWin is a power of two.
    uint32_t src = (pos_ - dist - 1) & (kWin - 1);
    // This fast path applies when neither region crosses the ring end. memcpy is used only when
    // source and target cannot overlap. Otherwise a forward byte loop repeats short periods, so
    // dist 0 copies one byte n times.
    if (src + n <= kWin && pos_ + n < kWin) {
      if (src < pos_ && dist + 1 >= n) {
        std::memcpy(w + pos_, w + src, n);
      } else {
        for (uint32_t i = 0; i < n; ++i) w[pos_ + i] = w[src + i];
      }
      pos_ += n;
      return;
    }
    // The slow path copies byte by byte, wrapping the source and flushing whenever the target
    // fills the ring.
    for (uint32_t i = 0; i < n; ++i) {
      w[pos_++] = w[src];
      src = (src + 1) & (kWin - 1);
      if (pos_ == kWin) Flush();
    }
  }

  lzh::BitReader br_;
  ByteSink& out_;
  std::vector<uint8_t> win_;
  uint32_t pos_ = 0;
};

}  // namespace

void ArjFastDecode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  FastDecoder(in, out).Run(size);
}

void ArjDecodeMethod(int method, ByteSource& in, ByteSink& out, uint64_t size) {
  switch (method) {
    case 0: return StoredCopy(in, out, size);
    case 1:
    case 2:
    case 3: return LzhDecode(kArj, in, out, size);
    case 4: return ArjFastDecode(in, out, size);
    default: throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
}

}  // namespace vro
