// Bit-level helpers of the LZH coders: an MSB-first bit reader that never reads past the
// member's data, a canonical Huffman lookup table, and a staging buffer for output.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroError.h"

namespace vro::lzh {

// MSB-first bit reader. Past the end of the input it shifts in zero bits so the decoders
// can peek freely, but consuming any of those bits is an error ("Unexpected end of file").
class BitReader {
 public:
  explicit BitReader(ByteSource& in) : in_(in), buf_(kChunk + 8) { p_ = end_ = buf_.data(); }

  // Guarantees at least 48 bits in the window (enough for one literal/match symbol).
  void Ensure() {
    if (cnt_ < 48) Refill();
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(bits_ >> 48); }
  // n in 1..32.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void Skip(int n) {
    bits_ <<= n;
    cnt_ -= n;
  }
  // n in 0..24; refills on its own.
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (cnt_ < n) Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Call when the member is complete: fails if the data ran short somewhere.
  void Finish() const {
    if (pad_ * 8 > static_cast<uint64_t>(cnt_)) throw E_RAISE(E_UNEXPECTEDEOF);
  }

  void Refill() {
    if (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      w = __builtin_bswap64(w);
      bits_ |= w >> cnt_;
      p_ += (63 - cnt_) >> 3;
      cnt_ |= 56;
      return;
    }
    SlowRefill();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;

  void SlowRefill() {
    while (cnt_ <= 56) {
      uint8_t b = 0;
      if (p_ == end_ && !eof_) Load();
      if (p_ != end_) {
        b = *p_++;
      } else {
        ++pad_;
      }
      bits_ |= static_cast<uint64_t>(b) << (56 - cnt_);
      cnt_ += 8;
    }
    Finish();
  }
  void Load() {
    const size_t keep = static_cast<size_t>(end_ - p_);
    std::memmove(buf_.data(), p_, keep);
    size_t have = keep;
    while (have < kChunk) {
      const size_t got = in_.Read(buf_.data() + have, kChunk - have);
      if (!got) {
        eof_ = true;
        break;
      }
      have += got;
    }
    p_ = buf_.data();
    end_ = p_ + have;
  }

  ByteSource& in_;
  std::vector<uint8_t> buf_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t bits_ = 0;  // valid bits are the top cnt_ bits
  int cnt_ = 0;
  uint64_t pad_ = 0;  // zero bytes shifted in after the end of the input
  bool eof_ = false;
};

// Canonical Huffman code (codes assigned in order of length, then symbol, read MSB first)
// decoded by table lookup: a root table of rootBits, with sub-tables for longer codes.
class HuffTable {
 public:
  // Builds the table for lens[0..n) (lengths 0..16). Only complete codes are accepted.
  void Build(const uint8_t* lens, int n, int rootBits);
  // Every symbol is `sym` and costs no bits (a tree with one symbol).
  void SetSingle(int sym, int rootBits);
  // Needs 16 bits in the reader.
  int Decode(BitReader& br) const {
    const uint32_t v = br.Peek16();
    uint32_t e = t_[v >> (16 - root_)];
    if (e & kSub) {
      const int sb = e & 31;
      e = t_[(e >> 8) + ((v >> (16 - root_ - sb)) & ((1u << sb) - 1))];
      br.Skip(root_ + (e & 31));
    } else {
      br.Skip(e & 31);
    }
    return static_cast<int>(e >> 8);
  }

 private:
  static constexpr uint32_t kSub = 0x80;
  int root_ = 8;
  std::vector<uint32_t> t_;
};

// Output staging: bytes are collected and handed to the sink in large writes.
class OutBuffer {
 public:
  explicit OutBuffer(ByteSink& out) : out_(out), buf_(kSize) {}
  void Put(uint8_t b) {
    buf_[n_++] = b;
    if (n_ == kSize) Flush();
  }
  void Flush() {
    if (n_) out_.Write(buf_.data(), n_);
    n_ = 0;
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  ByteSink& out_;
  std::vector<uint8_t> buf_;
  size_t n_ = 0;
};

}  // namespace vro::lzh
