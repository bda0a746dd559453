// Every gzip and .Z fixture decoded and compared with its manifest: content, and for gzip
// each concatenated member's header and trailer.
#include <gtest/gtest.h>

#include "engine/codec/Gzip.h"
#include "engine/codec/UnixCompress.h"
#include "engine/core/vroError.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

class GzipFixture : public testing::TestWithParam<const char*> {};

TEST_P(GzipFixture, DecodesEveryMemberAsTheManifestSays) {
  const std::string rel = GetParam();
  // Manifest and Fixture take the same path relative to the fixture folder.
  const auto manifest = Manifest(rel);
  const std::vector<uint8_t> raw = ReadFile(Fixture(rel));
  vro::MemorySource src(raw);
  vro::VectorSink out;
  const vro::GzipStreamInfo info = vro::GzipDecompress(src, out);

  // The first manifest member describes the whole decoded output. For multi-member files, that is
  // the concatenation of all members.
  const auto& member = manifest["members"][0];
  EXPECT_EQ(out.data.size(), member["size"].get<uint64_t>());
  EXPECT_EQ(Sha256Hex(out.data), member["sha256"].get<std::string>());
  EXPECT_EQ(Crc32Hex(out.data), member["crc32"].get<std::string>());
  // No fixture has bytes after its last gzip member.
  EXPECT_EQ(info.TrailingBytes, 0u);

  const auto& walk = manifest["gzip_members"];
  // The counts must match before the per-member loop indexes both lists.
  ASSERT_EQ(info.Members.size(), walk.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    const auto& m = info.Members[i];
    const auto& w = walk[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(m.Offset, w["offset"].get<uint64_t>());
    EXPECT_EQ(m.PackedSize, w["compressed_size"].get<uint64_t>());
    EXPECT_EQ(Hex32(m.Crc32), w["crc32"].get<std::string>());
    EXPECT_EQ(m.ISize, w["isize"].get<uint32_t>());
    // A null fname means the member has no FNAME field at all.
    if (w["fname"].is_null()) {
      EXPECT_FALSE(m.Header.HasName);
    } else {
      EXPECT_EQ(m.Header.Name, w["fname"].get<std::string>());
    }
    if (w["mtime"].is_null()) {
      // A null mtime is expected to leave MTime at 0.
      EXPECT_EQ(m.Header.MTime, 0u);
    } else {
      // MTime is compared as a UTC ISO string, matching the manifest's form.
      EXPECT_EQ(IsoUtc(m.Header.MTime), w["mtime"].get<std::string>());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, GzipFixture,
                         testing::Values("gz/7z_gzip.gz", "gz/big.dat.gz", "gz/empty.txt.gz", "gz/manual.txt.gz",
                                         "gz/multi_member.gz", "gz/pigz_zopfli.gz",
                                         "gz/pub_la_test_read_format_raw.data.gz"));

TEST(GzipFixtureDamaged, FlippedDeflateByteIsReported) {
  const std::vector<uint8_t> raw = ReadFile(Fixture("damaged/gz_flip.gz"));
  vro::MemorySource src(raw);
  vro::VectorSink out;
  try {
    vro::GzipDecompress(src, out);
    FAIL() << "damaged stream decoded without complaint";
  } catch (const E_RAISE& e) {
    // Where the flipped byte lands decides the code: inflate may reject the block, or the output
    // may decode and then fail the trailer check.
    EXPECT_TRUE(e.ECode == E_DECOMPRESS || e.ECode == E_CRCFAIL) << e.ECode;
  }
  // out keeps whatever was produced before the error, and that must not match the intact content.
  EXPECT_NE(Sha256Hex(out.data), Manifest("damaged/gz_flip.gz")["members"][0]["expected_sha256_if_intact"]);
}

class ZFixture : public testing::TestWithParam<const char*> {};

TEST_P(ZFixture, DecodesAsTheManifestSays) {
  const std::string rel = GetParam();
  const auto manifest = Manifest(rel);
  const std::vector<uint8_t> raw = ReadFile(Fixture(rel));
  vro::MemorySource src(raw);
  vro::VectorSink out;
  // The returned count must equal the bytes actually written to the sink.
  const uint64_t n = vro::UnixDecompress(src, out);
  const auto& member = manifest["members"][0];
  EXPECT_EQ(n, out.data.size());
  EXPECT_EQ(out.data.size(), member["size"].get<uint64_t>());
  EXPECT_EQ(Sha256Hex(out.data), member["sha256"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(All, ZFixture,
                         testing::Values("Z/big.dat.Z", "Z/manual.txt.Z", "Z/one.txt.Z",
                                         "Z/pub_la_test_read_format_raw.data.Z", "Z/readme_b11.Z"));

TEST(ZFixtureDamaged, NcompressNineBitToolBugIsCorruptInput) {
  const std::vector<uint8_t> raw = ReadFile(Fixture("damaged/compress_b9_toolbug.Z"));
  vro::MemorySource src(raw);
  vro::VectorSink out;
  try {
    vro::UnixDecompress(src, out);
    FAIL() << "decoded without complaint";
  } catch (const E_RAISE& e) {
    // This damaged file must give exactly E_CORRUPTINPUT, not a different error or a quiet partial
    // result.
    EXPECT_EQ(e.ECode, E_CORRUPTINPUT);
  }
}

}  // namespace
