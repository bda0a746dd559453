// Traditional PKWARE encryption: keys, header check (CRC or time check byte), header
// making with a caller's random source, and the on-the-fly filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codec/ZipCrypto.h"
#include "tests/engine/zip_test_util.h"

namespace {

std::vector<uint8_t> Archive(const char* name) {
  // Fixtures are read from the zip folder under ORV_FIXTURES.
  return ztest::ReadFile(std::string(ORV_FIXTURES) + "/zip/" + name);
}

// The encryption header is the first h.size() bytes of the member's data, which start at
// dataOffset.
vro::TZipCryptoHeader HeaderOf(const std::vector<uint8_t>& zip, const ztest::LocalMember& m) {
  vro::TZipCryptoHeader h;
  std::copy_n(zip.begin() + static_cast<long>(m.dataOffset), h.size(), h.begin());
  return h;
}

TEST(ZipCrypto, KeysFollowThePasswordBytes) {
  vro::TZipCrypto c;
  // An empty password leaves the keys at their initial values; each password byte then moves all
  // three.
  c.InitKeys("");
  EXPECT_EQ(c.Keys(), (std::array<uint32_t, 3>{0x12345678u, 0x23456789u, 0x34567890u}));
  c.InitKeys("secret");  // values from an independent implementation over zlib's CRC
  EXPECT_EQ(c.Keys(), (std::array<uint32_t, 3>{0xdda9e469u, 0x96212999u, 0xf9fc9651u}));
}

struct CheckCase {
  const char* archive;
  const char* password;
  bool dataDescriptor;  // flag bit 3: the check byte is the time's high byte
};

class ZipCryptoCheck : public ::testing::TestWithParam<CheckCase> {};

// Every encrypted member (flag bit 0) must accept the fixture's password and reject an empty and a
// wrong one.
TEST_P(ZipCryptoCheck, OnlyTheRightPasswordPasses) {
  const auto zip = Archive(GetParam().archive);
  int checked = 0;
  for (const auto& m : ztest::WalkLocalHeaders(zip)) {
    if (!(m.flags & 1)) continue;
    SCOPED_TRACE(m.name);
    // Checks that the fixture really has the data-descriptor setting the case claims.
    ASSERT_EQ((m.flags & 8) != 0, GetParam().dataDescriptor);
    const auto h = HeaderOf(zip, m);
    vro::TZipCrypto c;
    EXPECT_TRUE(c.CheckPassword(h, m.flags, m.crc, m.dosDateTime, GetParam().password));
    EXPECT_FALSE(c.CheckPassword(h, m.flags, m.crc, m.dosDateTime, ""));
    EXPECT_FALSE(c.CheckPassword(h, m.flags, m.crc, m.dosDateTime, "Secret!"));
    // Only members where the time's and the CRC's high bytes differ can show that bit 3 picks the
    // check byte.
    if (GetParam().dataDescriptor && (m.dosDateTime >> 8 & 0xFF) != (m.crc >> 24)) {
      // The CRC's high byte is not what such a header carries.
      EXPECT_FALSE(c.CheckPassword(h, m.flags & ~8, m.crc, m.dosDateTime, GetParam().password));
    }
    ++checked;
  }
  // Guards against a fixture with no encrypted member passing vacuously.
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZipCryptoCheck,
                         ::testing::Values(CheckCase{"zip_zipcrypto_deflate.zip", "secret", true},
                                           CheckCase{"zip_zipcrypto_store.zip", "secret", true},
                                           CheckCase{"zip_7z_deflate64_zipcrypto.zip", "secret", false},
                                           CheckCase{"pub_la_test_read_format_zip_traditional_encryption_data.zip",
                                                     "12345678", true}));

TEST(ZipCrypto, MadeHeaderChecksAndFiltersRoundTrip) {
  uint8_t counter = 0x41;
  // A counting source, so the random header bytes are known: 0x41, 0x42 and upward.
  const vro::TRandomBytes random = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = counter++;
  };
  const uint32_t crc = 0xA1B2C3D4;
  vro::TZipCrypto writer;
  const auto header = writer.MakeHeader("pässword", crc, random);

  vro::TZipCrypto reader;
  // Flags 0, so the check byte comes from the CRC. The reader and writer then go on to the filters
  // with the key state this call and MakeHeader leave.
  ASSERT_TRUE(reader.CheckPassword(header, 0, crc, 0, "pässword"));
  auto plain = header;
  // A separate instance decrypts the header, so the reader's state stays where CheckPassword left
  // it.
  vro::TZipCrypto again;
  again.InitKeys("pässword");
  again.Decrypt(plain.data(), plain.size());
  EXPECT_EQ(plain[0], 0x41);
  EXPECT_EQ(plain[9], 0x4A);
  EXPECT_EQ(plain[10], 0xB2);
  // Bytes 10 and 11 are the CRC's two high bytes, 0xB2 and 0xA1, in little-endian order; bytes
  // 0..9 are the consecutive random bytes.
  EXPECT_EQ(plain[11], 0xA1);

  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  vro::VectorSink packed;
  vro::ZipEncryptSink enc(packed, writer);
  // Splitting the write checks that the filter carries its key state across calls.
  enc.Write(data.data(), 33333);
  enc.Write(data.data() + 33333, data.size() - 33333);
  // The filter adds no bytes; each byte maps to one byte.
  ASSERT_EQ(packed.data.size(), data.size());
  EXPECT_NE(packed.data, data);

  vro::MemorySource src(packed.data);
  vro::ZipDecryptSource dec(src, reader);
  std::vector<uint8_t> back(data.size());
  size_t got = 0;
  // Reads in 4097-byte pieces, out of step with the write split, until Read returns 0.
  for (size_t n; (n = dec.Read(back.data() + got, std::min<size_t>(4097, back.size() - got))) != 0;) got += n;
  EXPECT_EQ(got, data.size());
  EXPECT_EQ(back, data);
}

}  // namespace
