// Unix compress (".Z"): the LZW decoder of compress 4.x, header included.
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"

namespace vro {

// True for the magic 1F 9D.
inline bool UnixCompressMagic(const uint8_t* p) { return p[0] == 0x1F && p[1] == 0x9D; }

// Decodes a whole .Z stream (magic, flag byte, codes) into `out`; returns the bytes written.
// Throws E_RAISE: 25114 no magic, 25139 reserved flag bits, 25140 a maximum code width
// outside 9..16 or a code beyond the next free one, 25176 input shorter than the header.
uint64_t UnixDecompress(ByteSource& in, ByteSink& out);

// The codes alone, as other formats borrowed them (ARC's crunched method 8 with 12 bits,
// its squashed method 9 with 13): widths from 9 up to `maxBits`, code 256 clearing the
// table in block mode. Same errors as above.
uint64_t UnixLzwDecode(ByteSource& in, ByteSink& out, int maxBits, bool blockMode);

}  // namespace vro
