/*
 * Decodes ZOO's LZW method into a sink. LsbCodes pulls codes of the current width from a 64 KiB
 * input buffer. ZooLzwDecode keeps a prefix/suffix dictionary of up to 8192 codes and expands each
 * code onto a stack in reverse order. The expanded string is appended to an output buffer that is
 * flushed to the sink in chunks. One dictionary entry is added per code.
 */
#include "engine/zoo/vroZooLzw.h"

#include <vector>

#include "engine/core/vroError.h"

namespace vro {

namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
constexpr int kMaxBits = 13;
constexpr uint32_t kTableSize = 1u << kMaxBits;

class LsbCodes {
 public:
  explicit LsbCodes(ByteSource& in) : in_(in), buf_(65536) {}
  // New bytes go above the bits already held. For 9 bits from an empty accumulator, two bytes are
  // loaded (16 bits), 9 are taken and 7 remain. Get returns false only when the source yields no
  // bytes before enough bits are held.
  bool Get(int bits, uint32_t& code) {
    while (count_ < bits) {
      if (at_ == avail_) {
        avail_ = in_.Read(buf_.data(), buf_.size());
        at_ = 0;
        if (!avail_) return false;
      }
      acc_ |= uint32_t(buf_[at_++]) << count_;
      count_ += 8;
    }
    code = acc_ & ((1u << bits) - 1);
    acc_ >>= bits;
    count_ -= bits;
    return true;
  }

 private:
  ByteSource& in_;
  std::vector<uint8_t> buf_;
  size_t at_ = 0, avail_ = 0;
  uint32_t acc_ = 0;
  int count_ = 0;
};

}  // namespace

void ZooLzwDecode(ByteSource& in, ByteSink& out) {
  std::vector<uint16_t> prefix(kTableSize, 0);
  std::vector<uint8_t> suffix(kTableSize, 0);
  std::vector<uint8_t> stack(kTableSize + 1);
  std::vector<uint8_t> obuf;
  obuf.reserve(1 << 16);
  LsbCodes codes(in);

  int bits = 9;
  uint32_t maxCode = 512;
  uint32_t freeCode = kFirstFree;
  uint32_t old = 0;
  uint8_t first = 0;
  for (;;) {
    uint32_t code;
    if (!codes.Get(bits, code)) throw E_RAISE(E_UNEXPECTEDEOF);
    if (code == kEnd) break;
    if (code == kClear) {
      bits = 9;
      maxCode = 512;
      freeCode = kFirstFree;
      if (!codes.Get(bits, code)) throw E_RAISE(E_UNEXPECTEDEOF);
      if (code == kEnd) break;
      // Right after a clear no dictionary entries exist, so only a literal can follow.
      if (code > 255) throw E_RAISE(E_CORRUPTINPUT, "a code after a clear");
      old = code;
      first = static_cast<uint8_t>(code);
      obuf.push_back(first);
      continue;
    }
    // A code equal to freeCode is the string being defined by that very code, and it is allowed
    // only while the table still has room.
    if (code > freeCode || (code == freeCode && freeCode >= kTableSize))
      throw E_RAISE(E_CORRUPTINPUT, "code beyond the next free one");
    const uint32_t inCode = code;
    size_t sp = stack.size();
    // For example, if old expands to "ab", a code equal to freeCode gives "aba".
    if (code == freeCode) {
      stack[--sp] = first;  // the string being defined by this very code
      code = old;
    }
    while (code > 255) {
      // The stack holds kTableSize + 1 bytes, which bounds any string the chain can produce.
      if (sp == 0) throw E_RAISE(E_CORRUPTINPUT, "string too long");
      stack[--sp] = suffix[code];
      code = prefix[code];
    }
    if (sp == 0) throw E_RAISE(E_CORRUPTINPUT, "string too long");
    stack[--sp] = first = static_cast<uint8_t>(code);
    obuf.insert(obuf.end(), stack.begin() + static_cast<std::ptrdiff_t>(sp), stack.end());
    // The buffer is flushed once at least 57344 bytes (65536 − 8192) are held.
    if (obuf.size() >= (1 << 16) - kTableSize) {
      out.Write(obuf.data(), obuf.size());
      obuf.clear();
    }
    // Once 8192 entries exist the dictionary stops growing until a clear.
    if (freeCode < kTableSize) {
      prefix[freeCode] = static_cast<uint16_t>(old);
      suffix[freeCode] = first;
      ++freeCode;
      // The width grows as freeCode reaches 512, 1024, 2048 and 4096, ending at 13 bits.
      if (freeCode >= maxCode && bits < kMaxBits) {
        ++bits;
        maxCode <<= 1;
      }
    }
    old = inCode;
  }
  // Writes whatever is still buffered after the end code.
  if (!obuf.empty()) out.Write(obuf.data(), obuf.size());
}

}  // namespace vro
