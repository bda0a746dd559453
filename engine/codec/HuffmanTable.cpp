/*
 * Builds the two-level decode table from code lengths: counts the lengths, checks the code space,
 * assigns canonical codes and stores each bit-reversed, since the bit reader delivers bits
 * least-significant first.
 */
#include "engine/codec/HuffmanTable.h"

namespace vro {
namespace {
uint32_t Reverse(uint32_t code, unsigned len) {
  uint32_t r = 0;
  for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}
}  // namespace

HuffmanTable::Shape HuffmanTable::Build(const uint8_t* lengths, unsigned n, unsigned rootBits, Allow allow) {
  unsigned count[kMaxBits + 1] = {};
  // Lengths above kMaxBits are parked in count[0], which is cleared, and then reported as
  // over-subscribed.
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i] <= kMaxBits ? lengths[i] : 0];
  count[0] = 0;
  for (unsigned i = 0; i < n; ++i)
    if (lengths[i] > kMaxBits) return Shape::OverSubscribed;

  // left is the unused code space at each length; lengths {1,2,2} give 2-1=1, then 2-2=0, so
  // Complete.
  int32_t left = 1;
  unsigned maxLen = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - static_cast<int32_t>(count[len]);
    if (left < 0) return Shape::OverSubscribed;
    if (count[len]) maxLen = len;
  }
  const Shape shape = left ? Shape::Incomplete : Shape::Complete;
  single_ = allow == Allow::SingleCode && maxLen <= 1;
  if (!Accepts(shape)) return shape;

  // Root width is rootBits capped at the longest code, at least 1; rootBits 10 with maxLen 7 gives
  // 7.
  root_ = rootBits < maxLen ? rootBits : (maxLen ? maxLen : 1);
  rootMask_ = (1u << root_) - 1;
  t_.assign(size_t(1) << root_, Entry(kNone, 0, 0));

  uint32_t next[kMaxBits + 2] = {};
  for (unsigned len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const unsigned subBits = maxLen > root_ ? maxLen - root_ : 0;
  for (unsigned sym = 0; sym < n; ++sym) {
    const unsigned len = lengths[sym];
    if (!len) continue;
    const uint32_t rev = Reverse(next[len]++, len);
    if (len <= root_) {
      for (uint32_t i = rev; i <= rootMask_; i += 1u << len) t_[i] = Entry(kSym, len, sym);
      continue;
    }
    uint32_t& head = t_[rev & rootMask_];
    if ((head >> 24) != kSub) {
      const uint32_t off = static_cast<uint32_t>(t_.size());
      head = Entry(kSub, subBits, off);
      t_.resize(off + (size_t(1) << subBits), Entry(kNone, 0, 0));
    }
    // Read back through t_ because the resize may have moved the storage that head referred to.
    const uint32_t base = t_[rev & rootMask_] & 0xFFFF;
    for (uint32_t i = rev >> root_; i < (1u << subBits); i += 1u << (len - root_))
      t_[base + i] = Entry(kSym, len, sym);
  }
  return shape;
}

}  // namespace vro
