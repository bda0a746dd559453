// Static-Huffman LZH encoder (-lh5-, -lh6-, -lh7-; the BH writer uses it too): LZSS with
// hash-chain match search and one-step lazy evaluation, blocks of Huffman-coded symbols in
// the layout LHA 2.x writes.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

struct LzhEncodeParams {
  int DictBits = 13;     // window 2^DictBits; distances stay below it
  int PosSetBits = 4;    // width of the position-tree count
  int NumPosCodes = 14;  // position codes written (DictBits + 1)
  int MaxChain = 256;    // hash-chain steps per search: speed against ratio
};

inline constexpr LzhEncodeParams kLh5Enc{13, 4, 14, 256};
inline constexpr LzhEncodeParams kLh6Enc{15, 5, 16, 256};
inline constexpr LzhEncodeParams kLh7Enc{16, 5, 17, 256};

struct LzhEncodeResult {
  bool Fits = true;     // false: output passed the limit and encoding stopped early
  uint64_t InSize = 0;  // bytes consumed
  uint64_t OutSize = 0; // bytes written
};

// Encodes all of `in` into `out`. Stops as soon as the output exceeds `limit` bytes (the
// caller then stores the data instead); what was written by then is to be discarded.
LzhEncodeResult LzhEncode(const LzhEncodeParams& p, ByteSource& in, ByteSink& out,
                          uint64_t limit = UINT64_MAX);

}  // namespace vro
