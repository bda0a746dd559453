// Zip methods 2-5 (reduced with compression factor 1-4): follower-set expansion followed
// by a run/match expansion around the DLE byte 0x90.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

// Decodes exactly `unpackedSize` bytes; factor = method - 1 (1..4). Corrupt data (a
// follower set longer than 32 bytes, an index outside its set) raises "Bad block"
// (25116); input that ends too early raises "Unexpected end of file" (25176).
void Unreduce(ByteSource& in, ByteSink& out, uint64_t unpackedSize, int factor);

}  // namespace vro
