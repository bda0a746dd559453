/*
 * Checks CRC-32, CRC-16 and Adler-32 against fixed check values and shows that CRC-32 can be
 * resumed by seeding it with the previous result. It also compares CRC-32 and Adler-32 with zlib.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/vroCRC.h"

TEST(Crc, KnownCheckValuesAndChaining) {
  const std::string s = "123456789";
  EXPECT_EQ(vro::Crc32(0, s.data(), s.size()), 0xCBF43926u);
  EXPECT_EQ(vro::Crc16(0, s.data(), s.size()), 0xBB3D);  // CRC-16/ARC
  // Adler-32 starts from 1, not 0, in both this call and zlib's.
  EXPECT_EQ(vro::Adler32(1, s.data(), s.size()), 0x091E01DEu);
  uint32_t chained = vro::Crc32(0, s.data(), 4);
  chained = vro::Crc32(chained, s.data() + 4, s.size() - 4);
  EXPECT_EQ(chained, 0xCBF43926u);
}

TEST(Crc, AgreesWithZlibOnLargeBuffers) {
  std::vector<uint8_t> buf(1 << 20);
  uint32_t x = 12345;
  // A linear congruential generator fills the buffer, keeping bits 16 to 23 of each state, so the
  // bytes repeat on every run.
  for (auto& b : buf) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  // Lengths are empty, one byte, odd, just past 4096, and the whole mebibyte.
  for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(4097), buf.size()}) {
    EXPECT_EQ(vro::Crc32(0, buf.data(), len), crc32(0, buf.data(), static_cast<uInt>(len))) << len;
    EXPECT_EQ(vro::Adler32(1, buf.data(), len), adler32(1, buf.data(), static_cast<uInt>(len))) << len;
  }
}
