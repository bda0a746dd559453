/*
 * Checks the CRC-32, CRC-16 and Adler-32 routines against known check values, against zlib on a
 * pseudo-random megabyte, and against bit-at-a-time references at every short length and start
 * offset. The CRC routines take the previous result as their first argument, so splitting an input
 * and chaining the parts must give the one-pass value. TCrc32 objects must each keep their own
 * running value.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/core/vroCRC.h"

TEST(Crc, KnownCheckValuesAndChaining) {
  const std::string s = "123456789";
  EXPECT_EQ(vro::Crc32(0, s.data(), s.size()), 0xCBF43926u);
  EXPECT_EQ(vro::Crc16(0, s.data(), s.size()), 0xBB3D);  // CRC-16/ARC
  EXPECT_EQ(vro::Adler32(1, s.data(), s.size()), 0x091E01DEu);
  // The value over the first four bytes seeds the call over the remaining five.
  uint32_t chained = vro::Crc32(0, s.data(), 4);
  chained = vro::Crc32(chained, s.data() + 4, s.size() - 4);
  EXPECT_EQ(chained, 0xCBF43926u);
}

TEST(Crc, AgreesWithZlibOnLargeBuffers) {
  std::vector<uint8_t> buf(1 << 20);
  uint32_t x = 12345;
  // A fixed-seed generator makes the data the same on every run.
  for (auto& b : buf) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(4097), buf.size()}) {
    EXPECT_EQ(vro::Crc32(0, buf.data(), len), crc32(0, buf.data(), static_cast<uInt>(len))) << len;
    // The portable routine is compared on its own, so it stays covered whatever Crc32 itself uses.
    EXPECT_EQ(vro::detail::Crc32Portable(0, buf.data(), len), crc32(0, buf.data(), static_cast<uInt>(len))) << len;
    EXPECT_EQ(vro::Adler32(1, buf.data(), len), adler32(1, buf.data(), static_cast<uInt>(len))) << len;
  }
}

namespace {
// Bit-at-a-time references, independent of the table code under test.
uint32_t RefCrc32(const uint8_t* p, size_t n) {
  // Starts from all ones and inverts at the end, so it must agree with vro::Crc32 seeded with 0.
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}
uint16_t RefCrc16(const uint8_t* p, size_t n) {
  // Unlike RefCrc32, there is no initial or final inversion: the register starts at zero and is
  // returned as is.
  uint16_t c = 0;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}
}  // namespace

TEST(Crc, ThreeBytesAbc) {
  EXPECT_EQ(vro::Crc32(0, "abc", 3), 0x352441C2u);
  EXPECT_EQ(vro::Crc16(0, "abc", 3), 0x9738);
}

// Every length around the folding and slicing thresholds, at every alignment, chained at
// odd split points: the fast paths must give exactly the bitwise results.
TEST(Crc, FastPathsMatchBitwiseAtAllLengthsAndAlignments) {
  std::vector<uint8_t> buf(600);
  uint32_t x = 99;
  for (auto& b : buf) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
  for (size_t off = 0; off < 16; ++off) {
    // Lengths stop where off + len reaches 300, e.g. for off 15, len runs up to 285.
    for (size_t len = 0; len + off <= 300; ++len) {
      const uint8_t* p = buf.data() + off;
      ASSERT_EQ(vro::Crc32(0, p, len), RefCrc32(p, len)) << off << "/" << len;
      ASSERT_EQ(vro::Crc16(0, p, len), RefCrc16(p, len)) << off << "/" << len;
      // An uneven split, e.g. len 10 gives parts of 3 and 7; below len 3 the first part is empty.
      const size_t cut = len / 3;
      ASSERT_EQ(vro::Crc32(vro::Crc32(0, p, cut), p + cut, len - cut), RefCrc32(p, len));
      ASSERT_EQ(vro::Crc16(vro::Crc16(0, p, cut), p + cut, len - cut), RefCrc16(p, len));
    }
  }
}

TEST(Crc, AccumulatorsArePerObject) {
  vro::TCrc32 a, b;
  a.Update("abc", 3);
  b.Update("123456789", 9);
  EXPECT_EQ(a.Value, 0x352441C2u);
  EXPECT_EQ(b.Value, 0xCBF43926u);
}
