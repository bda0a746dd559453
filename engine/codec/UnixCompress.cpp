#include "engine/codec/UnixCompress.h"

#include <vector>

#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr int kInitBits = 9;
constexpr int kMaxBits = 16;
constexpr uint32_t kClear = 256;
constexpr uint8_t kBlockMode = 0x80;
constexpr uint8_t kReservedFlags = 0x60;

// LSB-first code reader. compress writes codes in groups of eight, each group n_bits
// bytes long; when the width changes or the table is cleared, the writer pads the group
// it was in, so the reader skips to the group's end as well.
class CodeReader {
 public:
  explicit CodeReader(ByteSource& in) : in_(in), buf_(65536) {}
  // False when fewer than `bits` bits remain.
  bool Get(int bits, uint32_t& code) {
    while (count_ < bits) {
      if (pos_ == end_ && !Refill()) return false;
      acc_ |= static_cast<uint64_t>(buf_[pos_++]) << count_;
      count_ += 8;
    }
    code = static_cast<uint32_t>(acc_ & ((uint64_t{1} << bits) - 1));  // bits may be 32 while skipping padding
    acc_ >>= bits;
    count_ -= bits;
    ++inGroup_;
    return true;
  }
  // Skips the rest of the current group of eight `bits`-wide codes.
  void Align(int bits) {
    if (inGroup_ % 8) {
      int skip = (8 - inGroup_ % 8) * bits;
      while (skip > 0) {
        const int step = std::min(skip, 32);
        uint32_t ignored;
        if (!Get(step, ignored)) break;  // the stream ends inside the padding
        skip -= step;
      }
    }
    inGroup_ = 0;
  }

 private:
  bool Refill() {
    pos_ = 0;
    end_ = in_.Read(buf_.data(), buf_.size());
    return end_ != 0;
  }
  ByteSource& in_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
  uint32_t inGroup_ = 0;
};

}  // namespace

uint64_t UnixDecompress(ByteSource& in, ByteSink& out) {
  uint8_t head[3];
  size_t have = 0;
  while (have < 3) {
    const size_t got = in.Read(head + have, 3 - have);
    if (!got) throw E_RAISE(E_UNEXPECTEDEOF, ".Z header");
    have += got;
  }
  if (!UnixCompressMagic(head)) throw E_RAISE(E_BADHEADER, "no compress magic");
  if (head[2] & kReservedFlags) throw E_RAISE(E_INCOMPLETESET);
  const int maxBits = head[2] & 0x1F;
  if (maxBits < kInitBits || maxBits > kMaxBits) throw E_RAISE(E_CORRUPTINPUT, "code width " + std::to_string(maxBits));
  return UnixLzwDecode(in, out, maxBits, head[2] & kBlockMode);
}

uint64_t UnixLzwDecode(ByteSource& in, ByteSink& out, int maxBits, bool blockMode) {
  if (maxBits < kInitBits || maxBits > kMaxBits) throw E_RAISE(E_CORRUPTINPUT, "code width " + std::to_string(maxBits));
  const uint32_t maxMaxCode = 1u << maxBits;

  std::vector<uint16_t> prefix(maxMaxCode, 0);
  std::vector<uint8_t> suffix(maxMaxCode, 0);
  for (uint32_t i = 0; i < 256; ++i) suffix[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> stack(maxMaxCode + 1);
  std::vector<uint8_t> obuf;
  obuf.reserve(65536);
  uint64_t total = 0;
  auto flush = [&] {
    out.Write(obuf.data(), obuf.size());
    total += obuf.size();
    obuf.clear();
  };

  CodeReader codes(in);
  int nBits = kInitBits;
  uint32_t maxCode = (1u << nBits) - 1;
  uint32_t freeEnt = blockMode ? 257 : 256;
  int32_t oldCode = -1;
  uint8_t finChar = 0;
  for (;;) {
    if (freeEnt > maxCode) {
      // The same width rule as compress's own decoder, including its quirk that the width
      // grows past the header's maximum for 9-bit streams (their writer never does).
      codes.Align(nBits);
      ++nBits;
      maxCode = nBits == maxBits ? maxMaxCode : (1u << nBits) - 1;
    }
    uint32_t code;
    if (!codes.Get(nBits, code)) break;
    if (oldCode == -1) {
      if (code >= 256) throw E_RAISE(E_CORRUPTINPUT, "first code");
      finChar = static_cast<uint8_t>(code);
      oldCode = static_cast<int32_t>(code);
      obuf.push_back(finChar);
      continue;
    }
    if (code == kClear && blockMode) {
      codes.Align(nBits);
      freeEnt = 256;  // the next code defines an entry nobody can reach; 257 follows
      nBits = kInitBits;
      maxCode = (1u << nBits) - 1;
      continue;
    }
    const uint32_t inCode = code;
    size_t sp = stack.size();
    if (code >= freeEnt) {
      if (code > freeEnt) throw E_RAISE(E_CORRUPTINPUT, "code beyond the next free one");
      stack[--sp] = finChar;  // KwKwK: the string being defined now
      code = static_cast<uint32_t>(oldCode);
    }
    while (code >= 256) {
      if (sp == 0) throw E_RAISE(E_CORRUPTINPUT, "string too long");
      stack[--sp] = suffix[code];
      code = prefix[code];
    }
    if (sp == 0) throw E_RAISE(E_CORRUPTINPUT, "string too long");
    stack[--sp] = finChar = suffix[code];
    obuf.insert(obuf.end(), stack.begin() + static_cast<std::ptrdiff_t>(sp), stack.end());
    if (obuf.size() >= 65536) flush();
    if (freeEnt < maxMaxCode) {
      prefix[freeEnt] = static_cast<uint16_t>(oldCode);
      suffix[freeEnt] = finChar;
      ++freeEnt;
    }
    oldCode = static_cast<int32_t>(inCode);
  }
  flush();
  return total;
}

}  // namespace vro
