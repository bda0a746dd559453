// The source bytes of one member as a writer's encoder reads them: at most the member's
// size, its CRC on the way (TCrc16 or TCrc32), and progress reported once per byte however
// often the member is read (an encoder that gives up and a stored copy read it twice).
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroStreams.h"

namespace vro {

template <class TCrc>
class TMemberSource final : public ByteSource {
 public:
  // `reported` is shared by every read of the member.
  TMemberSource(TZipCommon& owner, TStream32& s, uint64_t size, int64_t& reported)
      : owner_(owner), s_(s), left_(size), reported_(reported) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = static_cast<size_t>(std::min<uint64_t>(n, left_));
    if (!n) return 0;
    const size_t got = static_cast<size_t>(s_.Read(buf, static_cast<int64_t>(n)));
    crc_.Update(buf, got);
    left_ -= got;
    done_ += static_cast<int64_t>(got);
    if (done_ > reported_) {
      owner_.AdvanceProgress(done_ - reported_);
      reported_ = done_;
    }
    return got;
  }
  auto Crc() const { return crc_.Value; }
  uint64_t Done() const { return static_cast<uint64_t>(done_); }

 private:
  TZipCommon& owner_;
  TStream32& s_;
  uint64_t left_;
  int64_t done_ = 0;
  int64_t& reported_;
  TCrc crc_;
};

}  // namespace vro
