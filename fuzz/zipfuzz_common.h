// Shared pieces of the zip decoder fuzz targets: a sink that only counts (and checks the
// declared size is never exceeded), and the parameter bytes at the front of each input.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "engine/codec/CodecIO.h"

namespace zipfuzz {

class CountingSink final : public vro::ByteSink {
 public:
  explicit CountingSink(uint64_t cap) : cap_(cap) {}
  void Write(const uint8_t*, size_t n) override {
    total += n;
    if (total > cap_) std::abort();  // a decoder wrote past the declared size
  }
  uint64_t total = 0;

 private:
  uint64_t cap_;
};

// Output size from two bytes: up to 128 KiB, so a run stays fast.
inline uint64_t SizeFrom(const uint8_t* p) { return (uint64_t(p[0]) | uint64_t(p[1]) << 8) * 2; }

}  // namespace zipfuzz
