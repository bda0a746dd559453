#include "engine/codec/Explode.h"

#include <memory>

#include "engine/codec/HuffmanTable.h"
#include "engine/codec/LsbBitReader.h"
#include "engine/codec/OutWindow.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

// Reads one tree: a byte holding the number of description bytes less one, then per
// byte the code length less one (low nibble) and how many symbols have it, less one.
// Shannon-Fano codes are the complement of the canonical codes of the same lengths, so
// the table is built as for Deflate and decoded with inverted input bits.
void ReadTree(LsbBitReader& br, unsigned n, unsigned rootBits, HuffmanTable& table) {
  uint8_t lengths[256];
  unsigned k = 0;
  for (unsigned bytes = br.Bits(8) + 1; bytes; --bytes) {
    const unsigned b = br.Bits(8);
    const unsigned len = (b & 0x0F) + 1;
    const unsigned cnt = (b >> 4) + 1;
    if (k + cnt > n) throw E_RAISE(E_BADTREE);
    for (unsigned i = 0; i < cnt; ++i) lengths[k++] = static_cast<uint8_t>(len);
  }
  if (k != n) throw E_RAISE(E_BADTREE);
  switch (table.Build(lengths, n, rootBits, HuffmanTable::Allow::CompleteOnly)) {
    case HuffmanTable::Shape::Complete: return;
    case HuffmanTable::Shape::OverSubscribed: throw E_RAISE(E_SHANNONFANO);
    case HuffmanTable::Shape::Incomplete: throw E_RAISE(E_INCOMPLETESET);
  }
}

}  // namespace

void Explode(ByteSource& in, ByteSink& out, uint64_t unpackedSize, ExplodeParams params) {
  OutWindow win(out, 32768, unpackedSize);  // dictionary of 8 KiB at most
  if (win.Done()) return;
  LsbBitReader br(in);
  HuffmanTable literals, lengths, distances;
  if (params.LiteralTree) ReadTree(br, 256, 10, literals);
  ReadTree(br, 64, 8, lengths);
  ReadTree(br, 64, 8, distances);

  const unsigned lowBits = params.Dict8K ? 7 : 6;
  const unsigned minMatch = params.LiteralTree ? 3 : 2;
  while (!win.Done()) {
    br.Refill();
    if (br.Peek(1)) {
      br.Drop(1);
      if (params.LiteralTree) {
        win.Put(static_cast<uint8_t>(literals.Decode<true>(br)));
      } else {
        win.Put(static_cast<uint8_t>(br.Bits(8)));
      }
      continue;
    }
    const unsigned low = br.Peek(lowBits + 1) >> 1;
    br.Drop(lowBits + 1);
    const unsigned dist = ((distances.Decode<true>(br) << lowBits) | low) + 1;
    unsigned len = lengths.Decode<true>(br);
    if (len == 63) len += br.Bits(8);
    win.Copy(dist, len + minMatch);
  }
  win.Flush();
}

}  // namespace vro
