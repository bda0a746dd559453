// ARC's run-length step: 0x90 n repeats the previous byte to n copies in all; 0x90 0 is a
// literal 0x90 (which does not become the byte a later run repeats, as in ARC itself).
#include "engine/arc/vroArcDecode.h"

namespace vro {

void ArcRleSink::Write(const uint8_t* buf, size_t n) {
  constexpr uint8_t kMarker = 0x90;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = buf[i];
    if (repeat_) {
      repeat_ = false;
      if (!c) {
        Put(kMarker);
        continue;
      }
      for (unsigned k = 1; k < c; ++k) Put(last_);
    } else if (c == kMarker) {
      repeat_ = true;
    } else {
      Put(last_ = c);
    }
  }
}

void ArcRleSink::Flush() {
  if (fill_) out_.Write(buf_, fill_);
  fill_ = 0;
}

}  // namespace vro
