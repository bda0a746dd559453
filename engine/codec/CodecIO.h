// Byte sources and sinks that the decoders and encoders work on. A decoder pulls packed
// bytes from a ByteSource (limited by its caller to the member's packed size) and pushes
// plain bytes to a ByteSink; the engine's drivers put CRC, progress and cancel checks in
// the sink, so the codecs stay free of them. Corrupt input is reported by throwing E_RAISE.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vro {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; returns the count read, 0 only at the end of the input.
  virtual size_t Read(uint8_t* buf, size_t n) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const uint8_t* buf, size_t n) = 0;
};

// A source over a caller's buffer.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  explicit MemorySource(const std::vector<uint8_t>& v) : p_(v.data()), n_(v.size()) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = std::min(n, n_ - pos_);
    if (n) std::memcpy(buf, p_ + pos_, n);
    pos_ += n;
    return n;
  }
 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// A source that passes at most `limit` bytes of another one (a member's packed size).
class LimitedSource final : public ByteSource {
 public:
  LimitedSource(ByteSource& in, uint64_t limit) : in_(in), left_(limit) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = static_cast<size_t>(std::min<uint64_t>(n, left_));
    if (!n) return 0;
    const size_t got = in_.Read(buf, n);
    left_ -= got;
    return got;
  }
  uint64_t Left() const { return left_; }
 private:
  ByteSource& in_;
  uint64_t left_;
};

// A sink that appends to a vector (tests, small members, fuzzing).
class VectorSink final : public ByteSink {
 public:
  void Write(const uint8_t* buf, size_t n) override { data.insert(data.end(), buf, buf + n); }
  std::vector<uint8_t> data;
};

}  // namespace vro
