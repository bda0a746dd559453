/*
 * Table-driven CRC-32, CRC-16 and Adler-32 over byte buffers. Each function takes the running
 * value and returns the new one, so a stream can be checked in chunks by passing back the previous
 * result. The two CRC tables are built at compile time by one template and used by the same
 * least-significant-bit-first update loop.
 */
#include "engine/vroCRC.h"

#include <array>

namespace vro {
namespace {
template <typename T, T Poly>
constexpr std::array<T, 256> MakeTable() {
  std::array<T, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    // Reflected bitwise division: shift right, and xor in the polynomial when the bit shifted out
    // was set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<T>((c >> 1) ^ Poly) : static_cast<T>(c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr auto kCrc32 = MakeTable<uint32_t, 0xEDB88320u>();
constexpr auto kCrc16 = MakeTable<uint16_t, 0xA001u>();
}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  // The value is inverted going in and coming out, so callers pass and receive the finished CRC,
  // with 0 to start.
  crc = ~crc;
  while (n--) crc = kCrc32[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint16_t Crc16(uint16_t crc, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n--) crc = static_cast<uint16_t>(kCrc16[(crc ^ *p++) & 0xFF] ^ (crc >> 8));
  return crc;
}

uint32_t Adler32(uint32_t adler, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  // The low half holds the byte sum a and the high half the running sum of sums b.
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n) {
    size_t chunk = n < 5552 ? n : 5552;  // largest run before the sums can overflow
    n -= chunk;
    while (chunk--) { a += *p++; b += a; }
    // Reducing once per chunk instead of per byte is exact because no sum has overflowed yet.
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}
}  // namespace vro
