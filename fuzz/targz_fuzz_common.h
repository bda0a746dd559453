// Shared piece of the tar, gzip, .Z and uu fuzz targets: a sink that counts and stops a
// run whose output grows past a bound (highly packed input is legal, just slow to fuzz).
#pragma once
#include <cstdint>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroError.h"

namespace targzfuzz {

class BoundedSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override {
    total += n;
    if (total > kCap) throw E_RAISE(E_DISKFULL);
  }
  uint64_t total = 0;
  static constexpr uint64_t kCap = 16u << 20;
};

}  // namespace targzfuzz
