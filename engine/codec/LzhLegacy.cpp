// The older LZH-family methods: LHarc's adaptive-Huffman -lh1- and LArc's -lzs- / -lz5-.
// Their windows start with the fixed contents the original programs preset, so references
// into the "empty" window are legal and reproducible.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/codec/LzhBits.h"
#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

using lzh::BitReader;
using lzh::OutBuffer;

// A ring of 2^bits bytes that mirrors every byte into the output.
class Ring {
 public:
  Ring(int bits, ByteSink& out) : mask_((1u << bits) - 1), buf_(mask_ + 1, ' '), out_(out) {}
  uint8_t* Data() { return buf_.data(); }
  void SetPos(uint32_t p) { pos_ = p & mask_; }
  uint32_t Pos() const { return pos_; }
  void Put(uint8_t b) {
    buf_[pos_] = b;
    pos_ = (pos_ + 1) & mask_;
    out_.Put(b);
  }
  // Copies n bytes starting at ring position src (which may overlap the write position).
  void CopyFrom(uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Put(buf_[(src + i) & mask_]);
  }
  void Flush() { out_.Flush(); }

 private:
  uint32_t mask_;
  std::vector<uint8_t> buf_;
  OutBuffer out_;
  uint32_t pos_ = 0;
};

// ---- -lh1- ---------------------------------------------------------------------------
// Adaptive Huffman over 314 symbols (256 literals, lengths 3..60), as in LHarc 1.x.
constexpr int kMaxMatch1 = 60;
constexpr int kNChar = 256 - 3 + 1 + kMaxMatch1;  // 314
constexpr int kT = kNChar * 2 - 1;                  // 627 nodes
constexpr int kR = kT - 1;                          // root
constexpr uint16_t kMaxFreq = 0x8000;

class AdaptiveHuff {
 public:
  AdaptiveHuff() {
    for (int i = 0; i < kNChar; ++i) {
      freq_[i] = 1;
      son_[i] = i + kT;
      prnt_[i + kT] = i;
    }
    for (int i = 0, j = kNChar; j <= kR; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      prnt_[i] = prnt_[i + 1] = j;
    }
    freq_[kT] = 0xFFFF;
    prnt_[kR] = 0;
  }

  int Decode(BitReader& br) {
    int c = son_[kR];
    while (c < kT) c = son_[c + static_cast<int>(br.Get(1))];
    c -= kT;
    Update(c);
    return c;
  }

 private:
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kT; ++i) {
      if (son_[i] >= kT) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, k, jj = kNChar; jj < kT; i += 2, ++jj) {
      const uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      for (k = jj - 1; f < freq_[k]; --k) {
      }
      ++k;
      std::memmove(&freq_[k + 1], &freq_[k], (jj - k) * sizeof(freq_[0]));
      freq_[k] = f;
      std::memmove(&son_[k + 1], &son_[k], (jj - k) * sizeof(son_[0]));
      son_[k] = i;
    }
    for (int i = 0; i < kT; ++i) {
      const int k = son_[i];
      prnt_[k] = i;
      if (k < kT) prnt_[k + 1] = i;
    }
  }

  void Update(int c) {
    if (freq_[kR] == kMaxFreq) Rebuild();
    c = prnt_[c + kT];
    do {
      const uint16_t k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = son_[c];
        prnt_[i] = l;
        if (i < kT) prnt_[i + 1] = l;
        const int j = son_[l];
        son_[l] = i;
        prnt_[j] = c;
        if (j < kT) prnt_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = prnt_[c]) != 0);
  }

  std::array<uint16_t, kT + 1> freq_{};
  std::array<int, kT + kNChar> prnt_{};
  std::array<int, kT> son_{};
};

// The upper 6 bits of an -lh1- position use a fixed code of 3 to 8 bits.
struct Lh1PosCode {
  std::array<uint8_t, 256> upper{}, len{};
  Lh1PosCode() {
    static constexpr int kCount[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    int sym = 0;
    uint32_t code = 0;
    for (int l = 3; l <= 8; ++l) {
      for (int k = 0; k < kCount[l]; ++k, ++sym, ++code) {
        const uint32_t first = code << (8 - l);
        for (uint32_t x = 0; x < (1u << (8 - l)); ++x) {
          upper[first + x] = static_cast<uint8_t>(sym);
          len[first + x] = static_cast<uint8_t>(l);
        }
      }
      code <<= 1;
    }
  }
};

}  // namespace

void Lh1Decode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  static const Lh1PosCode kPos;
  BitReader br(in);
  AdaptiveHuff huff;
  Ring ring(12, out);
  while (size) {
    br.Ensure();
    const int c = huff.Decode(br);
    if (c < 256) {
      ring.Put(static_cast<uint8_t>(c));
      --size;
      continue;
    }
    br.Ensure();
    const uint32_t first = br.Peek(8);
    br.Skip(kPos.len[first]);
    const uint32_t dist = (uint32_t(kPos.upper[first]) << 6) | br.Get(6);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(c - 253, size));
    ring.CopyFrom(ring.Pos() - dist - 1, n);
    size -= n;
  }
  br.Finish();
  ring.Flush();
}

// ---- -lzs- ---------------------------------------------------------------------------
void LzsDecode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  BitReader br(in);
  Ring ring(11, out);
  ring.SetPos(2048 - 17);
  while (size) {
    br.Ensure();
    if (br.Get(1)) {
      ring.Put(static_cast<uint8_t>(br.Get(8)));
      --size;
      continue;
    }
    const uint32_t src = br.Get(11);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(br.Get(4) + 2, size));
    ring.CopyFrom(src, n);
    size -= n;
  }
  br.Finish();
  ring.Flush();
}

// ---- -lz5- ---------------------------------------------------------------------------
void Lz5Decode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  BitReader br(in);
  Ring ring(12, out);
  uint8_t* p = ring.Data();
  for (int i = 0; i < 256; ++i) p = std::fill_n(p, 13, static_cast<uint8_t>(i));
  for (int i = 0; i < 256; ++i) *p++ = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; ++i) *p++ = static_cast<uint8_t>(255 - i);
  p = std::fill_n(p, 128, uint8_t(0));
  p = std::fill_n(p, 128 - 18, uint8_t(' '));
  std::fill_n(p, 18, uint8_t(0));
  ring.SetPos(4096 - 18);
  while (size) {
    br.Ensure();
    uint32_t flags = br.Get(8);
    for (int bit = 0; bit < 8 && size; ++bit, flags >>= 1) {
      br.Ensure();
      if (flags & 1) {
        ring.Put(static_cast<uint8_t>(br.Get(8)));
        --size;
        continue;
      }
      const uint32_t b1 = br.Get(8), b2 = br.Get(8);
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>((b2 & 0x0F) + 3, size));
      ring.CopyFrom(b1 | ((b2 & 0xF0) << 4), n);
      size -= n;
    }
  }
  br.Finish();
  ring.Flush();
}

}  // namespace vro
