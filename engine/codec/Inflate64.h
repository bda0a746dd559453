// The engine's own inflater: Deflate64 (zip method 9, PKWARE's enhanced deflating) and,
// with the standard tables and a 32 KiB window, plain Deflate (RFC 1951).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/codec/CodecIO.h"

namespace vro {

enum class InflateVariant { Deflate, Deflate64 };

constexpr uint64_t kSizeUnknown = ~uint64_t(0);

// Decodes until the last block ends or `unpackedSize` bytes have been produced, and
// returns the number of bytes produced (less than unpackedSize when the stream ends
// first; the caller's size and CRC checks report that). Corrupt data raises E_RAISE:
// bad block type or stored length 25116, bad code lengths 25248, over-subscribed
// tree 25120, incomplete tree 25139, invalid symbol 25121, distance before the start
// 25140, input that ends too early 25176.
uint64_t Inflate64(ByteSource& in, ByteSink& out, uint64_t unpackedSize = kSizeUnknown,
                   InflateVariant variant = InflateVariant::Deflate64);

// The same for a stream followed by more data in the same source (a gzip member's
// trailer and the next member): the input is read ahead in blocks, so the bytes read
// past the stream's last block are handed back in `rest`.
struct InflateResult {
  uint64_t Produced = 0;
  std::vector<uint8_t> Rest;
};
InflateResult InflateStream(ByteSource& in, ByteSink& out, InflateVariant variant,
                            uint64_t unpackedSize = kSizeUnknown);

}  // namespace vro
