// Unpredictable bytes from the operating system's secure source (getrandom on Linux, rand_s
// on Windows). Used where predictability would weaken a cipher: the random bytes of zip
// encryption headers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vro {

// Fills buf with n bytes; throws E_RAISE(25355) when the source fails.
void SecureRandomBytes(uint8_t* buf, size_t n);

}  // namespace vro
