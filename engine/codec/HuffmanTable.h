// Decode tables for prefix codes given by their code lengths (Deflate's canonical Huffman
// codes, and implode's Shannon-Fano codes, which are their bitwise complement). Two
// levels: a root table indexed by the next `rootBits` input bits, and sub-tables for the
// longer codes, so decoding a symbol is one or two lookups, never a walk bit by bit.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/codec/LsbBitReader.h"

namespace vro {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxBits = 16;

  enum class Shape { Complete, Incomplete, OverSubscribed };
  // What Build accepts besides a complete code.
  enum class Allow {
    CompleteOnly,  // every code space filled
    SingleCode,    // also no code at all, or one code of one bit (Deflate's rule)
  };

  // Builds from lengths[0..n) (0 = symbol unused, at most kMaxBits). Returns the shape
  // of the code; the table is usable only when the shape was accepted by `allow`.
  Shape Build(const uint8_t* lengths, unsigned n, unsigned rootBits, Allow allow);
  bool Accepts(Shape s) const { return s == Shape::Complete || (s == Shape::Incomplete && single_); }

  // Decodes one symbol. With Invert the input bits are complemented first (implode).
  // A bit pattern that is no code (the unused half of a one-code table) raises 25121.
  template <bool Invert = false>
  unsigned Decode(LsbBitReader& br) const {
    br.Refill();
    uint64_t b = br.PeekAll();
    if constexpr (Invert) b = ~b;
    uint32_t e = t_[b & rootMask_];
    if ((e >> 24) == kSub) e = t_[(e & 0xFFFF) + ((b >> root_) & ((1u << ((e >> 16) & 0xFF)) - 1))];
    if ((e >> 24) != kSym) throw E_RAISE(E_INVALIDCODE);
    br.Drop((e >> 16) & 0xFF);
    return e & 0xFFFF;
  }

 private:
  enum : uint32_t { kSym = 0, kSub = 1, kNone = 2 };
  static uint32_t Entry(uint32_t kind, uint32_t len, uint32_t value) { return kind << 24 | len << 16 | value; }

  std::vector<uint32_t> t_;
  unsigned root_ = 0;
  uint32_t rootMask_ = 0;
  bool single_ = false;
};

}  // namespace vro
