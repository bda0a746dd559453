// Zip method 6 (imploded): LZ77 with a 4 KiB or 8 KiB dictionary and two or three
// Shannon-Fano trees sent at the start of the data.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

struct ExplodeParams {
  bool Dict8K = false;       // general-purpose flag bit 1: 8 KiB dictionary, 7 low distance bits
  bool LiteralTree = false;  // flag bit 2: literals coded by a tree, minimum match 3 (else 2)

  static ExplodeParams FromFlags(uint16_t flags) { return {(flags & 2) != 0, (flags & 4) != 0}; }
};

// Decodes exactly `unpackedSize` bytes. A tree description with the wrong number of
// lengths raises 25152, an over-subscribed tree 25294, an incomplete one 25139, a
// code outside a tree 25121, and input that ends too early 25176.
void Explode(ByteSource& in, ByteSink& out, uint64_t unpackedSize, ExplodeParams params);

}  // namespace vro
