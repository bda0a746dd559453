// CRC-32 (reflected polynomial 0xEDB88320), CRC-16 (reflected polynomial 0xA001) and Adler-32.
// The functions chain like zlib's: start from 0 (1 for Adler-32) and pass the previous result.
// Accumulators are plain values owned by whoever streams the data, one per operation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vro {

uint32_t Crc32(uint32_t crc, const void* data, size_t n);
uint16_t Crc16(uint16_t crc, const void* data, size_t n);
uint32_t Adler32(uint32_t adler, const void* data, size_t n);

namespace detail {
// The table-only CRC-32 (no carry-less multiply): for tests and benchmarks of the fallback.
uint32_t Crc32Portable(uint32_t crc, const void* data, size_t n);
}  // namespace detail

struct TCrc32 {
  uint32_t Value = 0;
  void Update(const void* p, size_t n) { Value = Crc32(Value, p, n); }
};
struct TCrc16 {
  uint16_t Value = 0;
  void Update(const void* p, size_t n) { Value = Crc16(Value, p, n); }
};

}  // namespace vro
