// Static-Huffman LZH decoding (-lh4- .. -lh7- and the formats that borrowed it).
#include "engine/codec/LzhDecoder.h"

#include <algorithm>
#include <array>

#include "engine/codec/LzhBits.h"
#include "engine/core/vroError.h"

namespace vro {
namespace lzh {

// Every root slot maps to sym with a code length of zero, the form a one-symbol tree takes.
void HuffTable::SetSingle(int sym, int rootBits) {
  root_ = rootBits;
  t_.assign(size_t(1) << rootBits, static_cast<uint32_t>(sym) << 8);
}

// Builds a canonical-code table: root entries hold (symbol << 8) | length for codes up to rootBits
// long, while a longer code's root slot holds its sub-table's offset, kSub and the sub-table width
// in the low five bits.
void HuffTable::Build(const uint8_t* lens, int n, int rootBits) {
  int count[17] = {};
  for (int i = 0; i < n; ++i) {
    if (lens[i] > 16) throw E_RAISE(E_BADTREE);
    ++count[lens[i]];
  }
  // The lengths must form a complete code: each length l adds 2^(16-l), and the sum must be
  // exactly 2^16, as for {1,2,2}: 0x8000 + 0x4000 + 0x4000. All-zero lengths sum to 0 and are
  // rejected.
  uint32_t kraft = 0;
  for (int l = 1; l <= 16; ++l) kraft += static_cast<uint32_t>(count[l]) << (16 - l);
  if (kraft != 0x10000) throw E_RAISE(E_BADTREE);

  uint32_t next[18] = {};
  // next[l] is the first canonical code of length l; for {1,2,2}, next[1] = 0 and next[2] = 2,
  // giving codes 0, 10 and 11.
  for (int l = 1; l <= 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  std::array<uint32_t, 512> code{};
  std::array<uint8_t, 1 << 12> subBits{};  // longest tail below each root entry
  root_ = rootBits;
  const uint32_t rootSize = 1u << rootBits;
  t_.assign(rootSize, 0);
  for (int s = 0; s < n; ++s) {
    const int l = lens[s];
    if (!l) continue;
    code[s] = next[l]++;
    // A short code fills every root slot that starts with it: with rootBits 8, the 2-bit code 10
    // fills slots 128..191.
    if (l <= rootBits) {
      const uint32_t first = code[s] << (rootBits - l);
      std::fill_n(t_.begin() + first, size_t(1) << (rootBits - l), (uint32_t(s) << 8) | l);
    } else {
      // Only the widest tail under each root prefix is kept, so each sub-table is sized for the
      // longest code sharing that prefix.
      uint8_t& sb = subBits[code[s] >> (l - rootBits)];
      sb = std::max<uint8_t>(sb, static_cast<uint8_t>(l - rootBits));
    }
  }
  uint32_t off = rootSize;
  for (uint32_t p = 0; p < rootSize; ++p) {
    if (!subBits[p]) continue;
    t_[p] = (off << 8) | kSub | subBits[p];
    off += 1u << subBits[p];
  }
  t_.resize(off, 0);
  for (int s = 0; s < n; ++s) {
    const int l = lens[s];
    if (l <= rootBits) continue;
    const int tail = l - rootBits;
    const uint32_t p = code[s] >> tail;
    const int sb = t_[p] & 31;
    // The tail goes to the top of the sub-table index and is repeated over the slots that shorter
    // tails leave free: a 2-bit tail in a 4-bit sub-table fills 4 slots from offset + (tail << 2).
    const uint32_t first = (t_[p] >> 8) + ((code[s] & ((1u << tail) - 1)) << (sb - tail));
    std::fill_n(t_.begin() + first, size_t(1) << (sb - tail), (uint32_t(s) << 8) | tail);
  }
}

}  // namespace lzh

namespace {

using lzh::BitReader;
using lzh::HuffTable;

constexpr int kNC = 510;  // 256 literals + match lengths 3..256
constexpr int kNT = 19;   // code-length alphabet
constexpr int kTBits = 5;
constexpr int kCBits = 9;

class StaticDecoder {
 public:
  StaticDecoder(const LzhParams& p, ByteSource& in, ByteSink& out)
      : np_(p.DictBits + 1), pbits_(p.PosSetBits), br_(in), out_(out), win_(kWin) {}

  void Run(uint64_t size) {
    uint64_t left = size;
    uint32_t blockLeft = 0;
    uint32_t pos = 0;
    uint64_t produced = 0;
    while (left) {
      if (!blockLeft) {
        blockLeft = br_.Get(16);
        if (!blockLeft) throw E_RAISE(E_BADBLOCK);
        ReadTrees();
      }
      --blockLeft;
      br_.Ensure();
      const int c = ct_.Decode(br_);
      // Symbol c from 256 up is a match of c - 253 bytes, so 256 means 3 and 509 means 256.
      if (c < 256) {
        win_[pos++] = static_cast<uint8_t>(c);
        if (pos == kWin) Flush(pos);
        --left;
        ++produced;
        continue;
      }
      const int pc = pt_.Decode(br_);
      uint32_t dist = static_cast<uint32_t>(pc);
      // Position codes 0 and 1 are the value itself; a code pc above 1 means 2^(pc-1) plus pc-1
      // extra bits, so pc = 5 covers 16..31. The match starts dist + 1 bytes back.
      if (pc > 1) {
        const int extra = pc - 1;
        dist = (1u << extra) | br_.Peek(extra);
        br_.Skip(extra);
      }
      if (dist >= produced) throw E_RAISE(E_CORRUPTINPUT);  // before the member's start
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(c - 253, left));
      Copy(pos, dist, n);
      left -= n;
      produced += n;
    }
    br_.Finish();
    Flush(pos);
  }

 private:
  static constexpr uint32_t kWin = 1u << 16;  // ring; holds every window up to 64 KiB

  void Flush(uint32_t& pos) {
    if (pos) out_.Write(win_.data(), pos);
    pos = 0;
  }

  void Copy(uint32_t& pos, uint32_t dist, uint32_t n) {
    uint32_t src = (pos - dist - 1) & (kWin - 1);
    uint8_t* w = win_.data();
    // With no wrap on either side, memcpy is used only when the source ends before pos; an
    // overlapping source is copied byte by byte so that it repeats the bytes just written.
    if (src + n <= kWin && pos + n < kWin) {
      if (src < pos && dist + 1 >= n) {
        std::memcpy(w + pos, w + src, n);
      } else {
        for (uint32_t i = 0; i < n; ++i) w[pos + i] = w[src + i];
      }
      pos += n;
      return;
    }
    for (uint32_t i = 0; i < n; ++i) {
      w[pos++] = w[src];
      src = (src + 1) & (kWin - 1);
      if (pos == kWin) Flush(pos);
    }
  }

  // One length of the code-length or position tree: 3 bits, or 7 and a unary tail.
  int ReadPtLength() {
    br_.Ensure();
    const uint32_t v = br_.Peek16();
    int c = static_cast<int>(v >> 13);
    if (c == 7) {
      // A 7 grows by one for each following 1 bit, and the closing 0 is consumed too, so Skip(c -
      // 3) covers the whole field: bits 111 10 give 8 and skip 5.
      for (uint32_t mask = 1u << 12; v & mask; mask >>= 1) ++c;
      if (c > 16) throw E_RAISE(E_BADTREE);
      br_.Skip(c - 3);
    } else {
      br_.Skip(3);
    }
    return c;
  }

  // A count of zero is followed by the only symbol, read with the same width. After the first
  // special lengths, two bits tell how many lengths to leave zero; -1 turns this off. Lengths past
  // n stay zero.
  void ReadPtLen(HuffTable& t, int nn, int nbit, int special) {
    const int n = static_cast<int>(br_.Get(nbit));
    if (n == 0) {
      const int c = static_cast<int>(br_.Get(nbit));
      if (c >= nn) throw E_RAISE(E_BADTREE);
      t.SetSingle(c, 8);
      return;
    }
    if (n > nn) throw E_RAISE(E_BADTREE);
    uint8_t len[32] = {};
    int i = 0;
    while (i < n) {
      len[i++] = static_cast<uint8_t>(ReadPtLength());
      if (i == special) {
        i += static_cast<int>(br_.Get(2));
        if (i > nn) throw E_RAISE(E_BADTREE);
      }
    }
    t.Build(len, nn, 8);
  }

  void ReadCLen() {
    const int n = static_cast<int>(br_.Get(kCBits));
    if (n == 0) {
      const int c = static_cast<int>(br_.Get(kCBits));
      if (c >= kNC) throw E_RAISE(E_BADTREE);
      ct_.SetSingle(c, 12);
      return;
    }
    if (n > kNC) throw E_RAISE(E_BADTREE);
    uint8_t len[kNC] = {};
    int i = 0;
    while (i < n) {
      br_.Ensure();
      int c = pt_.Decode(br_);
      // Tree symbols above 2 are lengths plus two; 0 is one zero length, 1 is 3..18 zeros from 4
      // bits, and 2 is 20..531 zeros from 9 bits.
      if (c > 2) {
        len[i++] = static_cast<uint8_t>(c - 2);
        continue;
      }
      const int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(br_.Get(4)) + 3
                                            : static_cast<int>(br_.Get(kCBits)) + 20;
      if (i + zeros > kNC) throw E_RAISE(E_BADTREE);
      i += zeros;
    }
    ct_.Build(len, kNC, 12);
  }

  // pt_ holds the code-length tree while ReadCLen runs and is then rebuilt as the position tree,
  // so this order is fixed.
  void ReadTrees() {
    ReadPtLen(pt_, kNT, kTBits, 3);
    ReadCLen();
    ReadPtLen(pt_, np_, pbits_, -1);
  }

  const int np_;
  const int pbits_;
  BitReader br_;
  ByteSink& out_;
  std::vector<uint8_t> win_;
  HuffTable ct_, pt_;
};

}  // namespace

void LzhDecode(const LzhParams& p, ByteSource& in, ByteSink& out, uint64_t size) {
  if (p.DictBits < 8 || p.DictBits > 16 || p.PosSetBits < 1 || p.PosSetBits > 8)
    throw E_RAISE(E_DECOMPRESS);
  if (!size) return;
  StaticDecoder(p, in, out).Run(size);
}

// A read that returns nothing before size bytes are copied raises E_UNEXPECTEDEOF.
void StoredCopy(ByteSource& in, ByteSink& out, uint64_t size) {
  std::vector<uint8_t> buf(std::min<uint64_t>(size, 1 << 16));
  while (size) {
    const size_t got = in.Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(size, buf.size())));
    if (!got) throw E_RAISE(E_UNEXPECTEDEOF);
    out.Write(buf.data(), got);
    size -= got;
  }
}

// Only five-character ids of the form -xyz- qualify: "-lh5-" is found in the table, "-lh8-" is
// Unsupported by its prefix, and "-pm2-" is Unknown.
LzhMethod LzhMethodFromId(std::string_view id) {
  if (id.size() != 5 || id[0] != '-' || id[4] != '-') return LzhMethod::Unknown;
  const std::string_view m = id.substr(1, 3);
  struct Entry {
    const char* id;
    LzhMethod m;
  };
  static constexpr Entry kKnown[] = {
      {"lh0", LzhMethod::Lh0}, {"lh1", LzhMethod::Lh1}, {"lh4", LzhMethod::Lh4},
      {"lh5", LzhMethod::Lh5}, {"lh6", LzhMethod::Lh6}, {"lh7", LzhMethod::Lh7},
      {"lhd", LzhMethod::Lhd}, {"lz4", LzhMethod::Lz4}, {"lz5", LzhMethod::Lz5},
      {"lzs", LzhMethod::Lzs}, {"lh2", LzhMethod::Lh2}, {"lh3", LzhMethod::Lh3},
  };
  for (const Entry& e : kKnown)
    if (m == e.id) return e.m;
  // Other LHA/LArc ids (-lh8-, -lhx-, -lz7- ...) are real but not decoded here.
  if (m[0] == 'l' && (m[1] == 'h' || m[1] == 'z')) return LzhMethod::Unsupported;
  return LzhMethod::Unknown;
}

void LzhDecodeMethod(LzhMethod m, ByteSource& in, ByteSink& out, uint64_t size) {
  switch (m) {
    case LzhMethod::Lh0:
    case LzhMethod::Lz4: return StoredCopy(in, out, size);
    case LzhMethod::Lh1: return Lh1Decode(in, out, size);
    case LzhMethod::Lh2: return Lh2Decode(in, out, size);
    case LzhMethod::Lh3: return Lh3Decode(in, out, size);
    case LzhMethod::Lh4: return LzhDecode(kLh4, in, out, size);
    case LzhMethod::Lh5: return LzhDecode(kLh5, in, out, size);
    case LzhMethod::Lh6: return LzhDecode(kLh6, in, out, size);
    case LzhMethod::Lh7: return LzhDecode(kLh7, in, out, size);
    case LzhMethod::Lzs: return LzsDecode(in, out, size);
    case LzhMethod::Lz5: return Lz5Decode(in, out, size);
    case LzhMethod::Lhd: return;
    default: throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
}

}  // namespace vro
