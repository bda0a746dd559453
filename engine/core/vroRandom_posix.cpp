/*
 * Fills the buffer from getrandom in a loop, because a call may return fewer bytes than asked or
 * be interrupted by a signal.
 */
#include "engine/core/vroRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "engine/core/vroError.h"

namespace vro {

void SecureRandomBytes(uint8_t* buf, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(buf, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw E_RAISE(25355, "getrandom");
    }
    buf += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace vro
