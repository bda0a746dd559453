// Output side of the zip decoders: a circular history window that is also the output
// buffer. Bytes are written into the window and handed to the sink whenever it wraps
// and at the end, so a member is never held whole in memory. The window counts down the
// member's declared unpacked size; decoders stop when Done().
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/codec/CodecIO.h"

namespace vro {

class OutWindow {
 public:
  // size must be a power of two. The window starts zero-filled: implode and reduce
  // streams may refer to bytes before the start, which read as zeros.
  OutWindow(ByteSink& sink, size_t size, uint64_t limit)
      : sink_(sink), win_(new uint8_t[size]()), size_(size), mask_(size - 1), left_(limit) {}
  OutWindow(const OutWindow&) = delete;
  OutWindow& operator=(const OutWindow&) = delete;

  bool Done() const { return left_ == 0; }
  uint64_t Left() const { return left_; }
  uint64_t Total() const { return total_; }

  // One byte; the caller checks Done() first.
  void Put(uint8_t b) {
    win_[pos_++] = b;
    --left_;
    ++total_;
    if (pos_ == size_) Flush();
  }

  // Bytes of a literal run (clamped to what is left).
  void Write(const uint8_t* p, size_t n) {
    n = static_cast<size_t>(std::min<uint64_t>(n, left_));
    left_ -= n;
    total_ += n;
    while (n) {
      const size_t k = std::min(n, size_ - pos_);
      std::memcpy(win_.get() + pos_, p, k);
      pos_ += k;
      p += k;
      n -= k;
      if (pos_ == size_) Flush();
    }
  }

  // A match: len bytes starting dist (1..window size) back; clamped to what is left.
  void Copy(size_t dist, size_t len) {
    len = static_cast<size_t>(std::min<uint64_t>(len, left_));
    left_ -= len;
    total_ += len;
    size_t src = (pos_ - dist) & mask_;
    if (pos_ + len < size_ && src + len <= size_) {  // the common case: nothing wraps
      uint8_t* d = win_.get() + pos_;
      const uint8_t* s = win_.get() + src;
      pos_ += len;
      if (dist >= len) {
        std::memmove(d, s, len);
      } else {
        for (size_t i = 0; i < len; ++i) d[i] = s[i];
      }
      return;
    }
    while (len) {
      const size_t k = std::min({len, size_ - pos_, size_ - src});
      uint8_t* d = win_.get() + pos_;
      const uint8_t* s = win_.get() + src;
      if (dist >= k) {
        std::memmove(d, s, k);
      } else {
        for (size_t i = 0; i < k; ++i) d[i] = s[i];  // overlapping: repeats the pattern
      }
      pos_ += k;
      src = (src + k) & mask_;
      len -= k;
      if (pos_ == size_) Flush();
    }
  }

  // Hands everything not yet written to the sink.
  void Flush() {
    if (pos_ > start_) sink_.Write(win_.get() + start_, pos_ - start_);
    if (pos_ == size_) pos_ = 0;
    start_ = pos_;
  }

 private:
  ByteSink& sink_;
  std::unique_ptr<uint8_t[]> win_;
  size_t size_, mask_;
  size_t pos_ = 0, start_ = 0;
  uint64_t left_;
  uint64_t total_ = 0;
};

}  // namespace vro
