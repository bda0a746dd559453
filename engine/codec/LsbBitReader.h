// Bit reader for the zip decoders (shrink, reduce, implode, deflate): bits are taken
// least-significant first. Input is pulled from the ByteSource in 32 KiB blocks and kept
// in a 64-bit accumulator, so a decoder peeks up to 32 bits and consumes what it used.
// Past the end of the input the accumulator is padded with zero bits; peeking into the
// padding is harmless (a table lookup near the end needs it), consuming it raises
// "Unexpected end of file", so no decoder can loop on exhausted input.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroError.h"

namespace vro {

class LsbBitReader {
 public:
  static constexpr size_t kBufSize = 32768;

  explicit LsbBitReader(ByteSource& src) : src_(src), buf_(new uint8_t[kBufSize + 8]) {}

  // Makes at least 32 bits available (real or padding).
  void Refill() {
    if (count_ > 32) return;
    if (len_ - pos_ >= 8) {
      uint64_t v;
      std::memcpy(&v, buf_.get() + pos_, 8);  // little-endian hosts only (x86, ARM)
      bits_ |= v << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    SlowRefill();
  }

  // The next n (<= 32) bits, without consuming them. Call Refill() first.
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1)); }
  uint64_t PeekAll() const { return bits_; }

  void Drop(unsigned n) {
    if (n > count_ - pad_) Overrun();
    bits_ >>= n;
    count_ -= n;
  }

  // Reads n (<= 32) bits.
  uint32_t Bits(unsigned n) {
    Refill();
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }

  // Skips to the next byte boundary of the input.
  void AlignToByte() { Drop((count_ - pad_) & 7); }

  // After AlignToByte(): the input bytes read from the source but not consumed, in
  // order (what follows a Deflate stream, e.g. a gzip trailer). The reader is spent.
  std::vector<uint8_t> TakeRest() {
    std::vector<uint8_t> rest;
    for (unsigned n = (count_ - pad_) / 8; n; --n) {
      rest.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
    }
    rest.insert(rest.end(), buf_.get() + pos_, buf_.get() + len_);
    bits_ = 0;
    count_ = pad_ = 0;
    pos_ = len_;
    return rest;
  }

  // True when every real input bit has been consumed and the source is exhausted.
  bool AtEnd() {
    Refill();
    return count_ == pad_;
  }

  // Reads n whole bytes after AlignToByte(); raises at the end of the input.
  void ReadBytes(uint8_t* out, size_t n) {
    while (n && count_ - pad_ >= 8) {
      *out++ = static_cast<uint8_t>(bits_);
      Drop(8);
      --n;
    }
    if (n && count_ == 0) bits_ = 0;  // drop look-ahead bits of the byte read below
    while (n) {
      if (pos_ == len_ && !Fill()) Overrun();
      const size_t k = std::min(n, len_ - pos_);
      std::memcpy(out, buf_.get() + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
    }
  }

 private:
  [[noreturn]] static void Overrun() { throw E_RAISE(E_UNEXPECTEDEOF); }

  bool Fill() {
    if (eof_) return false;
    pos_ = 0;
    len_ = src_.Read(buf_.get(), kBufSize);
    if (len_ == 0) eof_ = true;
    return len_ != 0;
  }

  void SlowRefill() {
    while (count_ <= 56) {
      if (pos_ == len_ && !Fill()) {
        // Pad with zero bytes; only padding may be peeked, never consumed.
        pad_ += 64 - count_;
        count_ = 64;
        return;
      }
      bits_ |= uint64_t(buf_[pos_++]) << count_;
      count_ += 8;
    }
  }

  ByteSource& src_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  uint64_t bits_ = 0;
  unsigned count_ = 0;  // bits held in bits_, padding included
  unsigned pad_ = 0;    // trailing padding bits among them
};

}  // namespace vro
