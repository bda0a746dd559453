/*
 * Expands zip reduced data in two layers. The follower sets are read once from the head of the
 * stream and turn bits into bytes, each coded against the byte before it. The loop then reads
 * those bytes as literals, an escaped 0x90, or a length and distance that are copied back through
 * an OutWindow. Decoding stops once unpackedSize bytes are out.
 */
#include "engine/codec/Unreduce.h"

#include <memory>

#include "engine/codec/LsbBitReader.h"
#include "engine/codec/OutWindow.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr uint8_t kDle = 0x90;
constexpr unsigned kMaxFollowers = 32;

// Bits of an index into a follower set of n bytes.
constexpr uint8_t IndexBits(unsigned n) {
  // A count of 0 is never indexed, because Next reads a plain byte for an empty set.
  return n <= 2 ? 1 : n <= 4 ? 2 : n <= 8 ? 3 : n <= 16 ? 4 : 5;
}

struct FollowerSets {
  uint8_t count[256];
  uint8_t bits[256];
  uint8_t byte[256][kMaxFollowers];

  void Read(LsbBitReader& br) {
    // The sets are stored from byte 255 down to byte 0, each as a 6-bit count followed by that
    // many bytes.
    for (int c = 255; c >= 0; --c) {
      const unsigned n = br.Bits(6);
      if (n > kMaxFollowers) throw E_RAISE(E_BADBLOCK);
      count[c] = static_cast<uint8_t>(n);
      bits[c] = IndexBits(n);
      for (unsigned i = 0; i < n; ++i) byte[c][i] = static_cast<uint8_t>(br.Bits(8));
    }
  }

  // The next byte of the follower-coded stream after `last`.
  uint8_t Next(LsbBitReader& br, uint8_t last) const {
    const unsigned n = count[last];
    if (n == 0) return static_cast<uint8_t>(br.Bits(8));
    br.Refill();
    if (br.Peek(1)) {
      br.Drop(1);
      return static_cast<uint8_t>(br.Bits(8));
    }
    br.Drop(1);
    const unsigned i = br.Bits(bits[last]);
    if (i >= n) throw E_RAISE(E_BADBLOCK);
    return byte[last][i];
  }
};

}  // namespace

void Unreduce(ByteSource& in, ByteSink& out, uint64_t unpackedSize, int factor) {
  if (factor < 1 || factor > 4) throw E_RAISE(E_UNSUPPORTEDMETHOD);
  OutWindow win(out, 32768, unpackedSize);  // matches reach at most 4096 bytes back
  if (win.Done()) return;
  LsbBitReader br(in);
  auto sets = std::make_unique<FollowerSets>();
  sets->Read(br);

  const unsigned lenMask = 0xFFu >> factor;  // 0x7F, 0x3F, 0x1F, 0x0F
  uint8_t last = 0;
  // Every byte, including those of a match, becomes the context of the next, so the follower chain
  // runs through the whole stream.
  auto next = [&] { return last = sets->Next(br, last); };
  while (!win.Done()) {
    const uint8_t c = next();
    if (c != kDle) {
      win.Put(c);
      continue;
    }
    const uint8_t v = next();
    if (v == 0) {
      win.Put(kDle);
      continue;
    }
    unsigned len = v & lenMask;
    if (len == lenMask) len += next();
    // With factor 2 and v = 0x45, len is 5 and the copy is 8 bytes, from 256 plus the next byte
    // plus 1 back.
    const unsigned dist = ((v >> (8 - factor)) << 8) + next() + 1;
    win.Copy(dist, len + 3);
  }
  win.Flush();
}

}  // namespace vro
