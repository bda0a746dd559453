#define _CRT_RAND_S
#include <stdlib.h>

#include "engine/core/vroRandom.h"
#include "engine/core/vroError.h"

namespace vro {

// rand_s draws from the system's RtlGenRandom, a cryptographically secure source.
void SecureRandomBytes(uint8_t* buf, size_t n) {
  while (n > 0) {
    unsigned int v = 0;
    if (rand_s(&v) != 0) throw E_RAISE(25355, "rand_s");
    for (int i = 0; i < 4 && n > 0; ++i, --n) *buf++ = static_cast<uint8_t>(v >> (8 * i));
  }
}

}  // namespace vro
