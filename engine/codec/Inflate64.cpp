/*
 * Decodes Deflate and Deflate64 in one Inflater class: Run reads each block header and dispatches
 * to Stored, or to Fixed or Dynamic to build the literal/length and distance tables followed by
 * Codes, which decodes symbols into an OutWindow. The window caps output at the unpacked size.
 * Decoding stops at the last block or when the window is full; Rest then hands back input that was
 * read ahead.
 */
#include "engine/codec/Inflate64.h"

#include <cstring>

#include "engine/codec/HuffmanTable.h"
#include "engine/codec/LsbBitReader.h"
#include "engine/codec/OutWindow.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr unsigned kLitCodes = 288;   // 286 and 287 take part in the fixed code only
constexpr unsigned kDistCodes = 32;   // 30 and 31 are valid in Deflate64 only
constexpr unsigned kLitRoot = 10;
constexpr unsigned kDistRoot = 8;

// Length symbols 257..285 map to index sym-257; symbol 265 is index 8, base 11 with one extra bit,
// so 11 or 12. Index 28 is 258 in plain Deflate.
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Entries 30 and 31 reach 32769..65536 with 14 extra bits, usable only in Deflate64's 64 KiB
// window.
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Order in which the 3-bit lengths of the code-length code are sent; lengths not sent stay 0.
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void Fail(int32_t code) { throw E_RAISE(code); }

void CheckShape(HuffmanTable::Shape s, const HuffmanTable& t) {
  if (t.Accepts(s)) return;
  Fail(s == HuffmanTable::Shape::OverSubscribed ? E_BADHUFFMAN : E_INCOMPLETESET);
}

class Inflater {
 public:
  Inflater(ByteSource& in, ByteSink& out, uint64_t size, InflateVariant v)
      : br_(in),
        win_(out, v == InflateVariant::Deflate64 ? 65536 : 32768, size),
        d64_(v == InflateVariant::Deflate64),
        maxDist_(d64_ ? 65536 : 32768),
        distCodes_(d64_ ? 32 : 30) {}

  uint64_t Run() {
    bool last = false;
    while (!last && !win_.Done()) {
      // Block header: a final-block bit, then two type bits; type 3 is invalid.
      last = br_.Bits(1) != 0;
      switch (br_.Bits(2)) {
        case 0: Stored(); break;
        case 1: Fixed(); Codes(); break;
        case 2: Dynamic(); Codes(); break;
        default: Fail(E_BADBLOCK);
      }
    }
    win_.Flush();
    return win_.Total();
  }

  std::vector<uint8_t> Rest() {
    br_.AlignToByte();
    return br_.TakeRest();
  }

 private:
  void Stored() {
    br_.AlignToByte();
    const uint32_t len = br_.Bits(16);
    // The 16-bit length is followed by its ones' complement.
    if ((br_.Bits(16) ^ 0xFFFF) != len) Fail(E_BADBLOCK);
    uint8_t buf[4096];
    for (uint32_t left = len; left && !win_.Done();) {
      const uint32_t k = left < sizeof buf ? left : sizeof buf;
      br_.ReadBytes(buf, k);
      win_.Write(buf, k);
      left -= k;
    }
  }

  void Fixed() {
    uint8_t l[kLitCodes + kDistCodes];
    // Fixed code: symbols 0-143 get 8 bits, 144-255 9, 256-279 7, 280-287 8, and all 32 distances
    // 5; both sets fill their code space exactly.
    std::memset(l, 8, 144);
    std::memset(l + 144, 9, 112);
    std::memset(l + 256, 7, 24);
    std::memset(l + 280, 8, 8);
    std::memset(l + kLitCodes, 5, kDistCodes);
    lit_.Build(l, kLitCodes, kLitRoot, HuffmanTable::Allow::CompleteOnly);
    dist_.Build(l + kLitCodes, kDistCodes, kDistRoot, HuffmanTable::Allow::CompleteOnly);
  }

  void Dynamic() {
    const unsigned nlit = br_.Bits(5) + 257;
    const unsigned ndist = br_.Bits(5) + 1;
    const unsigned ncl = br_.Bits(4) + 4;
    // Deflate64 may use all 32 distance codes, plain Deflate only 30.
    if (nlit > 286 || ndist > distCodes_) Fail(E_BADLENGTHS);

    uint8_t cl[19] = {};
    for (unsigned i = 0; i < ncl; ++i) cl[kClOrder[i]] = static_cast<uint8_t>(br_.Bits(3));
    HuffmanTable clTable;
    CheckShape(clTable.Build(cl, 19, 7, HuffmanTable::Allow::CompleteOnly), clTable);

    uint8_t l[kLitCodes + kDistCodes] = {};
    const unsigned total = nlit + ndist;
    // Literal and distance lengths are read as one run, so a repeat may cross from one set into
    // the other.
    for (unsigned i = 0; i < total;) {
      const unsigned sym = clTable.Decode(br_);
      if (sym < 16) {
        l[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      unsigned rep;
      uint8_t val = 0;
      if (sym == 16) {
        if (i == 0) Fail(E_BADLENGTHS);  // nothing to repeat
        val = l[i - 1];
        rep = 3 + br_.Bits(2);
      } else if (sym == 17) {
        rep = 3 + br_.Bits(3);
      } else {
        // Symbol 18 repeats zero 11..138 times; 7 extra bits of 127 give 138.
        rep = 11 + br_.Bits(7);
      }
      if (i + rep > total) Fail(E_BADLENGTHS);
      std::memset(l + i, val, rep);
      i += rep;
    }
    if (l[256] == 0) Fail(E_BADLENGTHS);  // no end-of-block code
    CheckShape(lit_.Build(l, nlit, kLitRoot, HuffmanTable::Allow::SingleCode), lit_);
    CheckShape(dist_.Build(l + nlit, ndist, kDistRoot, HuffmanTable::Allow::SingleCode), dist_);
  }

  void Codes() {
    while (!win_.Done()) {
      const unsigned sym = lit_.Decode(br_);
      if (sym < 256) {
        win_.Put(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      const unsigned li = sym - 257;
      // Symbols 286 and 287 exist only in the fixed code and carry no length.
      if (li >= 29) Fail(E_INVALIDCODE);
      unsigned len;
      if (d64_ && li == 28) {
        // In Deflate64 the last length code takes 16 extra bits, giving lengths 3..65538.
        len = 3 + br_.Bits(16);
      } else {
        len = kLenBase[li] + (kLenExtra[li] ? br_.Bits(kLenExtra[li]) : 0);
      }
      const unsigned dc = dist_.Decode(br_);
      // In plain Deflate, codes 30 and 31 can decode from the fixed table but are rejected here.
      if (dc >= distCodes_) Fail(E_INVALIDCODE);
      const uint32_t dist = kDistBase[dc] + (kDistExtra[dc] ? br_.Bits(kDistExtra[dc]) : 0);
      // A distance may not exceed the window or reach before the first byte produced.
      if (dist > maxDist_ || dist > win_.Total()) Fail(E_CORRUPTINPUT);
      win_.Copy(dist, len);
    }
  }

  LsbBitReader br_;
  OutWindow win_;
  HuffmanTable lit_, dist_;
  const bool d64_;
  const uint32_t maxDist_;
  const unsigned distCodes_;
};

}  // namespace

uint64_t Inflate64(ByteSource& in, ByteSink& out, uint64_t unpackedSize, InflateVariant variant) {
  return Inflater(in, out, unpackedSize, variant).Run();
}

InflateResult InflateStream(ByteSource& in, ByteSink& out, InflateVariant variant, uint64_t unpackedSize) {
  Inflater inf(in, out, unpackedSize, variant);
  InflateResult r;
  r.Produced = inf.Run();
  // Must follow Run: it aligns the reader after the last block and returns the bytes buffered past
  // it.
  r.Rest = inf.Rest();
  return r;
}

}  // namespace vro
