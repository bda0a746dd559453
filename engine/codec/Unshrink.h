// Zip method 1 (shrunk): dynamic LZW with 9 to 13 bit codes and partial clearing.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

// Decodes exactly `unpackedSize` bytes from `in` to `out`. Corrupt data raises
// "Bad block" (25116) or "Stack overflow" (25305); input that ends too early raises
// "Unexpected end of file" (25176).
void Unshrink(ByteSource& in, ByteSink& out, uint64_t unpackedSize);

}  // namespace vro
