#include "engine/core/vroCRC.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VRO_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vro {
namespace {

// Slicing tables: T[0] is the classic byte table; T[k][b] is the CRC of byte b followed by
// k zero bytes, so k+1 bytes can be folded with one lookup each and no carried dependency.
template <typename T, T Poly, int Slices>
constexpr std::array<std::array<T, 256>, Slices> MakeTables() {
  std::array<std::array<T, 256>, Slices> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<T>((c >> 1) ^ Poly) : static_cast<T>(c >> 1);
    t[0][i] = c;
  }
  for (int s = 1; s < Slices; ++s)
    for (uint32_t i = 0; i < 256; ++i)
      t[s][i] = static_cast<T>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  return t;
}
constexpr auto kCrc32 = MakeTables<uint32_t, 0xEDB88320u, 16>();
constexpr auto kCrc16 = MakeTables<uint16_t, 0xA001u, 8>();

inline uint64_t Load64le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Slicing-by-16 on the inverted register.
uint32_t Crc32Slice(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = kCrc32;
  while (n >= 16) {
    const uint64_t a = Load64le(p) ^ crc;
    const uint64_t b = Load64le(p + 8);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
          t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
          t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
          t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    p += 16;
    n -= 16;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef VRO_CRC_CLMUL
// Carry-less multiplication folding (Intel, "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ", bit-reflected constants for 0xEDB88320). Works on the inverted
// register; n is a multiple of 16 and at least 64.
#define VRO_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
VRO_CLMUL_TARGET inline __m128i Load(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
// x * k (both 64-bit halves), folded onto the next 128 bits.
VRO_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

VRO_CLMUL_TARGET uint32_t Crc32Fold(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  while (n >= 16) {
    x1 = Fold(x1, k3k4, Load(p));
    p += 16;
    n -= 16;
  }
  // 128 -> 64 bits.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), t);
  // Barrett reduction to 32 bits.
  t = _mm_and_si128(x1, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) && (c & bit_SSE4_1);
}
// Asked on first use: a CRC computed while other files' statics are still being
// initialised must not see an unset flag.
bool HaveClmul() {
  static const bool has = HasClmul();
  return has;
}
#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
#ifdef VRO_CRC_CLMUL
  if (n >= 64 && HaveClmul()) {
    const size_t bulk = n & ~size_t(15);
    crc = Crc32Fold(crc, p, bulk);
    p += bulk;
    n -= bulk;
  }
#endif
  return ~Crc32Slice(crc, p, n);
}

uint32_t detail::Crc32Portable(uint32_t crc, const void* data, size_t n) {
  return ~Crc32Slice(~crc, static_cast<const uint8_t*>(data), n);
}

uint16_t Crc16(uint16_t crc, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  const auto& t = kCrc16;
  while (n >= 8) {
    const uint64_t a = Load64le(p) ^ crc;
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^
                                t[4][(a >> 24) & 0xFF] ^ t[3][(a >> 32) & 0xFF] ^ t[2][(a >> 40) & 0xFF] ^
                                t[1][(a >> 48) & 0xFF] ^ t[0][a >> 56]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>(t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
  return crc;
}

uint32_t Adler32(uint32_t adler, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n) {
    size_t chunk = n < 5552 ? n : 5552;  // largest run before the sums can overflow
    n -= chunk;
    while (chunk >= 8) {
      a += p[0]; b += a; a += p[1]; b += a; a += p[2]; b += a; a += p[3]; b += a;
      a += p[4]; b += a; a += p[5]; b += a; a += p[6]; b += a; a += p[7]; b += a;
      p += 8;
      chunk -= 8;
    }
    while (chunk--) { a += *p++; b += a; }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}
}  // namespace vro
