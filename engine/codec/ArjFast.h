// ARJ's method 4 ("fastest"): LZSS without Huffman coding. Each item starts with a length
// code, a unary prefix of up to 7 one-bits choosing a width of 0..7 bits; code 0 is a
// literal byte of 8 bits, any other code n a match of n + 2 bytes whose distance follows as
// a unary prefix of up to 4 one-bits choosing a width of 9..13 bits. Bits are read most
// significant first. All state lives in the call, so decodes may run side by side.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

// Decodes exactly `size` bytes; throws E_RAISE on truncated input or a distance before the
// member's start.
void ArjFastDecode(ByteSource& in, ByteSink& out, uint64_t size);

// One ARJ member part of the given method (0 stored, 1-3 the LZH decoder with kArj, 4 the
// fast method); other methods raise E_UNSUPPORTEDMETHOD.
void ArjDecodeMethod(int method, ByteSource& in, ByteSink& out, uint64_t size);

}  // namespace vro
