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

// A read buffer a decoder can work in directly (zlib's inflate, the gzip header reader):
// what it leaves over stays available to ordinary reads.
class BufferedSource final : public ByteSource {
 public:
  explicit BufferedSource(ByteSource& in, size_t size = 65536) : in_(in), buf_(size) {}
  size_t Read(uint8_t* p, size_t n) override {
    if (pos_ == end_ && !Fill()) return 0;
    n = std::min(n, end_ - pos_);
    std::memcpy(p, buf_.data() + pos_, n);
    Consume(n);
    return n;
  }
  // Refills an empty buffer; false at the end of the input.
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = in_.Read(buf_.data(), buf_.size());
    return end_ != 0;
  }
  // Makes at least n bytes (at most the buffer's size) available unless the input ends first.
  bool Ensure(size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
      const size_t got = in_.Read(buf_.data() + end_, buf_.size() - end_);
      if (!got) return false;
      end_ += got;
    }
    return true;
  }
  uint8_t* Data() { return buf_.data() + pos_; }
  size_t Available() const { return end_ - pos_; }
  void Consume(size_t n) { pos_ += n, consumed_ += n; }
  uint64_t Position() const { return consumed_; }
  // Discards the rest of the input; returns its length.
  uint64_t Drain() {
    uint64_t n = 0;
    while (Fill()) n += Available(), Consume(Available());
    return n;
  }

 private:
  ByteSource& in_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
};

// A sink that passes at most `size` bytes on (a member's original size): a decoder running
// away on damaged data stops at the first byte more (25140) instead of filling the disk.
class BoundedSink final : public ByteSink {
 public:
  BoundedSink(ByteSink& out, uint64_t size) : out_(out), left_(size) {}
  void Write(const uint8_t* buf, size_t n) override;
 private:
  ByteSink& out_;
  uint64_t left_;
};

// A sink that appends to a vector (tests, small members, fuzzing).
class VectorSink final : public ByteSink {
 public:
  void Write(const uint8_t* buf, size_t n) override { data.insert(data.end(), buf, buf + n); }
  std::vector<uint8_t> data;
};

}  // namespace vro
