// The older LZH-family methods: LHarc's adaptive-Huffman -lh1-, LHA's early -lh2- (adaptive
// Huffman for lengths and positions) and -lh3- (static Huffman in blocks), and LArc's
// -lzs- / -lz5-.
// Their windows start with the fixed contents the original programs preset, so references
// into the "empty" window are legal and reproducible.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>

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

// ---- -lh2- ---------------------------------------------------------------------------
// Two adaptive Huffman trees in one node array, kept ordered by frequency with "blocks" of
// nodes of equal frequency (each block's leader is its lowest-index node): the length tree
// over 286 symbols (symbol 285 takes 8 more bits) and the position tree, which starts with
// the single position 0 and gains position p once p * 64 bytes have been produced. A
// position is its tree symbol times 64 plus 6 plain bits; the window is 8 KiB.
namespace {

class Lh2Trees {
 public:
  static constexpr int kNMax = 286;         // length-tree symbols
  static constexpr int kNChar = 314;        // position leaves are numbered from here
  static constexpr int kTreeC = kNChar * 2; // node range of the length tree
  static constexpr int kTreeP = 128 * 2;
  static constexpr int kTree = kTreeC + kTreeP;
  static constexpr int kRootC = 0, kRootP = kTreeC;
  static constexpr int kN1 = kNMax - 1;     // the symbol followed by 8 extra bits

  Lh2Trees() {
    // Length tree: leaves at the high indices, parents built downwards in pairs.
    for (int i = 0; i < kTreeC; ++i) {
      stock_[i] = static_cast<int16_t>(i);
      block_[i] = 0;
    }
    int i = 0, j = kNMax * 2 - 2;
    for (; i < kNMax; ++i, --j) {
      freq_[j] = 1;
      child_[j] = static_cast<int16_t>(~i);
      snode_[i] = static_cast<int16_t>(j);
      block_[j] = 1;
    }
    avail_ = 2;
    edge_[1] = kNMax - 1;
    i = kNMax * 2 - 2;
    while (j >= 0) {
      const unsigned f = freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i - 1]);
      child_[j] = static_cast<int16_t>(i);
      parent_[i] = parent_[i - 1] = static_cast<int16_t>(j);
      if (f == freq_[j + 1]) {
        edge_[block_[j] = block_[j + 1]] = static_cast<int16_t>(j);
      } else {
        edge_[block_[j] = NewBlock()] = static_cast<int16_t>(j);
      }
      i -= 2;
      --j;
    }
    // Position tree: a single leaf for position 0 at its root.
    freq_[kRootP] = 1;
    child_[kRootP] = static_cast<int16_t>(~kNChar);
    snode_[kNChar] = kRootP;
    edge_[block_[kRootP] = NewBlock()] = kRootP;
    mostP_ = kRootP;
  }

  int DecodeLength(BitReader& br) {
    int c = child_[kRootC];
    do c = Step(c, br);
    while (c > 0);
    c = ~c;
    if (c < 0 || c >= kNMax) throw E_RAISE(E_BADTREE);
    UpdateC(c);
    if (c == kN1) c += static_cast<int>(br.Get(8));
    return c;
  }

  uint32_t DecodePosition(BitReader& br, uint64_t produced) {
    while (produced > nextCount_) {
      NewPosition(static_cast<int>(nextCount_ / 64));
      nextCount_ += 64;
      if (nextCount_ >= kWindow) nextCount_ = UINT64_MAX;
    }
    int c = child_[kRootP];
    while (c > 0) c = Step(c, br);
    c = ~c - kNChar;
    if (c < 0 || c >= 128) throw E_RAISE(E_BADTREE);
    UpdateP(c);
    return (static_cast<uint32_t>(c) << 6) | br.Get(6);
  }

  static constexpr uint32_t kWindow = 1u << 13;

 private:
  // One bit down from the pair whose upper node is c.
  int Step(int c, BitReader& br) {
    if (++steps_ > kTree) throw E_RAISE(E_BADTREE);  // a well-formed tree is never this deep
    const int n = c - static_cast<int>(br.Get(1));
    if (n < 0 || n >= kTree) throw E_RAISE(E_BADTREE);
    const int next = child_[n];
    if (next <= 0) steps_ = 0;
    return next;
  }

  int16_t NewBlock() {
    if (avail_ >= kTree) throw E_RAISE(E_BADTREE);
    return stock_[avail_++];
  }
  void FreeBlock(int16_t b) {
    if (avail_ <= 0) throw E_RAISE(E_BADTREE);
    stock_[--avail_] = b;
  }

  // Halves the leaf frequencies of nodes [start, end) and rebuilds that tree.
  void Reconstruct(int start, int end) {
    int i, j, k, l;
    int16_t b = 0;
    for (i = j = start; i < end; ++i) {
      if ((k = child_[i]) < 0) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        child_[j] = static_cast<int16_t>(k);
        ++j;
      }
      if (edge_[b = block_[i]] == i) FreeBlock(b);
    }
    --j;
    i = end - 1;
    l = end - 2;
    while (i >= start) {
      while (i >= l) {
        freq_[i] = freq_[j];
        child_[i] = child_[j];
        --i, --j;
      }
      const unsigned f = static_cast<unsigned>(freq_[l]) + freq_[l + 1];
      for (k = start; f < freq_[k]; ++k) {
      }
      while (j >= k) {
        freq_[i] = freq_[j];
        child_[i] = child_[j];
        --i, --j;
      }
      freq_[i] = static_cast<uint16_t>(f);
      child_[i] = static_cast<int16_t>(l + 1);
      --i;
      l -= 2;
    }
    unsigned f = 0;
    for (i = start; i < end; ++i) {
      if ((j = child_[i]) < 0) {
        snode_[~j] = static_cast<int16_t>(i);
      } else {
        parent_[j] = parent_[j - 1] = static_cast<int16_t>(i);
      }
      const unsigned g = freq_[i];
      if (g == f) {
        block_[i] = b;
      } else {
        edge_[b = block_[i] = NewBlock()] = static_cast<int16_t>(i);
        f = g;
      }
    }
  }

  // Adds one to node p's frequency, moving it to the lead of its block first; returns the
  // node whose frequency is to go up next.
  int SwapInc(int p) {
    const int16_t b = block_[p];
    const int q = edge_[b];
    if (q != p) {  // swap with the block's leader
      const int r = child_[p], s = child_[q];
      child_[p] = static_cast<int16_t>(s);
      child_[q] = static_cast<int16_t>(r);
      if (r >= 0) {
        parent_[r] = parent_[r - 1] = static_cast<int16_t>(q);
      } else {
        snode_[~r] = static_cast<int16_t>(q);
      }
      if (s >= 0) {
        parent_[s] = parent_[s - 1] = static_cast<int16_t>(p);
      } else {
        snode_[~s] = static_cast<int16_t>(p);
      }
      p = q;
      Adjust(p, b);
    } else if (b == block_[p + 1]) {
      Adjust(p, b);
    } else if (++freq_[p] == freq_[p - 1]) {
      FreeBlock(b);  // the block empties
      block_[p] = block_[p - 1];
    }
    return parent_[p];
  }
  void Adjust(int p, int16_t b) {
    ++edge_[b];
    if (++freq_[p] == freq_[p - 1]) {
      block_[p] = block_[p - 1];
    } else {
      edge_[block_[p] = NewBlock()] = static_cast<int16_t>(p);
    }
  }

  void UpdateC(int c) {
    if (freq_[kRootC] == 0x8000) Reconstruct(0, kNMax * 2 - 1);
    ++freq_[kRootC];
    int q = snode_[c];
    do q = SwapInc(q);
    while (q != kRootC);
  }

  void UpdateP(int p) {
    if (totalP_ == 0x8000) {
      Reconstruct(kRootP, mostP_ + 1);
      totalP_ = freq_[kRootP];
      freq_[kRootP] = 0xFFFF;
    }
    int q = snode_[p + kNChar];
    while (q != kRootP) q = SwapInc(q);
    ++totalP_;
  }

  // Splits the last leaf of the position tree into itself and a new leaf for position p.
  void NewPosition(int p) {
    const int r = mostP_ + 1, q = r + 1;
    if (q >= kTree) throw E_RAISE(E_BADTREE);
    child_[r] = child_[mostP_];
    snode_[~child_[r]] = static_cast<int16_t>(r);
    child_[q] = static_cast<int16_t>(~(p + kNChar));
    child_[mostP_] = static_cast<int16_t>(q);
    freq_[r] = freq_[mostP_];
    freq_[q] = 0;
    block_[r] = block_[mostP_];
    if (mostP_ == kRootP) {
      freq_[kRootP] = 0xFFFF;
      ++edge_[block_[kRootP]];
    }
    parent_[r] = parent_[q] = static_cast<int16_t>(mostP_);
    mostP_ = q;
    snode_[p + kNChar] = static_cast<int16_t>(q);
    edge_[block_[q] = NewBlock()] = static_cast<int16_t>(q);
    UpdateP(p);
  }

  std::array<int16_t, kTree> child_{}, parent_{}, block_{}, edge_{}, stock_{};
  std::array<int16_t, kTree / 2> snode_{};
  std::array<uint16_t, kTree + 1> freq_{};
  int avail_ = 0;
  int mostP_ = 0;
  unsigned totalP_ = 0;
  uint64_t nextCount_ = 64;
  int steps_ = 0;
};

// ---- -lh3- ---------------------------------------------------------------------------
constexpr int kLh3NC = 286;  // length symbols; the last one takes 8 more bits
constexpr int kLh3NP = 128;  // position symbols (8 KiB / 64)

// The position code used when a block carries none.
void Lh3FixedPositionLengths(uint8_t* len) {
  static constexpr int kSteps[] = {1, 1, 3, 6, 13, 31, 78};
  int bits = 2;
  size_t next = 0;
  for (int i = 0; i < kLh3NP; ++i) {
    while (next < std::size(kSteps) && kSteps[next] == i) ++bits, ++next;
    len[i] = static_cast<uint8_t>(bits);
  }
}

// Copies one literal or match of the -lh2-/-lh3- symbol c (above 255: a match of c - 253
// bytes, whose position `pos` gives) into the window.
template <class PosFn>
void Lh23Symbol(int c, Ring& ring, uint64_t& size, uint64_t& produced, PosFn pos) {
  if (c < 256) {
    ring.Put(static_cast<uint8_t>(c));
    --size;
    ++produced;
    return;
  }
  const uint32_t dist = pos();
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(c - 253), size));
  ring.CopyFrom(ring.Pos() - dist - 1, n);
  size -= n;
  produced += n;
}

}  // namespace

void Lh2Decode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  BitReader br(in);
  auto trees = std::make_unique<Lh2Trees>();
  Ring ring(13, out);
  uint64_t produced = 0;
  while (size) {
    br.Ensure();
    const int c = trees->DecodeLength(br);
    Lh23Symbol(c, ring, size, produced, [&] { return trees->DecodePosition(br, produced); });
  }
  br.Finish();
  ring.Flush();
}

void Lh3Decode(ByteSource& in, ByteSink& out, uint64_t size) {
  if (!size) return;
  BitReader br(in);
  Ring ring(13, out);
  lzh::HuffTable ct, pt;
  uint32_t blockLeft = 0;
  uint64_t produced = 0;
  while (size) {
    if (!blockLeft) {
      blockLeft = br.Get(16);
      if (!blockLeft) blockLeft = 0x10000;  // a 16-bit count that wrapped
      uint8_t len[kLh3NC] = {};
      bool single = false;
      for (int i = 0; i < kLh3NC; ++i) {
        len[i] = br.Get(1) ? static_cast<uint8_t>(br.Get(4) + 1) : 0;
        if (i == 2 && len[0] == 1 && len[1] == 1 && len[2] == 1) {
          const int sym = static_cast<int>(br.Get(9));
          if (sym >= kLh3NC) throw E_RAISE(E_BADTREE);
          ct.SetSingle(sym, 12);
          single = true;
          break;
        }
      }
      if (!single) ct.Build(len, kLh3NC, 12);
      uint8_t plen[kLh3NP] = {};
      single = false;
      if (br.Get(1)) {
        for (int i = 0; i < kLh3NP; ++i) {
          plen[i] = static_cast<uint8_t>(br.Get(4));
          if (i == 2 && plen[0] == 1 && plen[1] == 1 && plen[2] == 1) {
            pt.SetSingle(static_cast<int>(br.Get(7)), 8);
            single = true;
            break;
          }
        }
      } else {
        Lh3FixedPositionLengths(plen);
      }
      if (!single) pt.Build(plen, kLh3NP, 8);
    }
    --blockLeft;
    br.Ensure();
    int c = ct.Decode(br);
    if (c == kLh3NC - 1) c += static_cast<int>(br.Get(8));
    Lh23Symbol(c, ring, size, produced, [&] {
      br.Ensure();
      const uint32_t p = static_cast<uint32_t>(pt.Decode(br));
      return (p << 6) | br.Get(6);
    });
  }
  br.Finish();
  ring.Flush();
}

}  // namespace vro
