// ARC's squeezed method: a Huffman tree stored as nodes of two signed 16-bit children (a
// negative child -(v+1) is the leaf of byte v, 256 being the end symbol), then the codes,
// least significant bit of each byte first.
#include <vector>

#include "engine/arc/vroArcDecode.h"
#include "engine/core/vroError.h"

namespace vro {

namespace {

constexpr int kMaxNodes = 256;
constexpr int kEndSymbol = 256;

// Reads exactly n bytes; false when the input ends first.
bool ReadAll(ByteSource& in, uint8_t* p, size_t n) {
  while (n) {
    const size_t got = in.Read(p, n);
    if (!got) return false;
    p += got, n -= got;
  }
  return true;
}

}  // namespace

void ArcUnsqueeze(ByteSource& in, ByteSink& out) {
  uint8_t head[2];
  if (!ReadAll(in, head, 2)) throw E_RAISE(E_UNEXPECTEDEOF);
  const int count = head[0] | head[1] << 8;
  if (count > kMaxNodes) throw E_RAISE(E_BADTREE);
  if (count == 0) return;  // nothing was squeezed: an empty member
  std::vector<uint8_t> raw(size_t(count) * 4);
  if (!ReadAll(in, raw.data(), raw.size())) throw E_RAISE(E_UNEXPECTEDEOF);
  // Children: >= 0 a node index, < 0 a leaf. Checked here so the walk below never leaves
  // the table.
  std::vector<int16_t> child(size_t(count) * 2);
  for (size_t i = 0; i < child.size(); ++i) {
    const int16_t v = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    if (v >= count || v < -(kEndSymbol + 1)) throw E_RAISE(E_BADTREE);
    child[i] = v;
  }

  uint8_t buf[65536];
  size_t avail = 0, at = 0;
  uint8_t obuf[16384];
  size_t fill = 0;
  int node = 0;
  for (;;) {
    if (at == avail) {
      avail = in.Read(buf, sizeof buf);
      at = 0;
      if (!avail) break;  // no end symbol: the member's size check tells
    }
    unsigned byte = buf[at++];
    for (int b = 0; b < 8; ++b, byte >>= 1) {
      const int v = child[size_t(node) * 2 + (byte & 1)];
      if (v >= 0) {
        node = v;
        continue;
      }
      node = 0;
      const int sym = -(v + 1);
      if (sym == kEndSymbol) {
        if (fill) out.Write(obuf, fill);
        return;
      }
      obuf[fill++] = static_cast<uint8_t>(sym);
      if (fill == sizeof obuf) {
        out.Write(obuf, fill);
        fill = 0;
      }
    }
  }
  if (fill) out.Write(obuf, fill);
}

}  // namespace vro
