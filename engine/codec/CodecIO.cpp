/*
 * BoundedSink's write: forwards bytes within its budget, and on overflow passes only the part that
 * fits, then throws.
 */
#include "engine/codec/CodecIO.h"

#include "engine/core/vroError.h"

namespace vro {

void BoundedSink::Write(const uint8_t* buf, size_t n) {
  if (n > left_) {
    out_.Write(buf, static_cast<size_t>(left_));
    left_ = 0;
    throw E_RAISE(E_CORRUPTINPUT, "more data than the member's size");
  }
  left_ -= n;
  out_.Write(buf, n);
}

}  // namespace vro
