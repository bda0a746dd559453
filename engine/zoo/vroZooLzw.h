// ZOO's LZW method (1): codes of 9 to 13 bits, least significant bit first; 256 clears the
// table and starts again at 9 bits, 257 ends the data.
#pragma once
#include "engine/codec/CodecIO.h"

namespace vro {

// Decodes one member from a clean table. Throws E_RAISE: 25140 for a code beyond the next
// free one, 25176 when the input ends before the end code.
void ZooLzwDecode(ByteSource& in, ByteSink& out);

}  // namespace vro
