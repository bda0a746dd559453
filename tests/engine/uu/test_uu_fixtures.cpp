// Every uu/xx/Base64 fixture decoded and compared with its manifest.
#include <gtest/gtest.h>

#include "engine/codec/UUDecode.h"
#include "engine/core/vroError.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

// One fixture, as a path the Manifest and Fixture helpers take, and the decoding method every
// member in it must report.
struct Case {
  const char* Rel;
  TDecodeMethod Expected;
  // Lets gtest print a case as its path in test names and failure output.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.Rel; }
};

class UUFixture : public testing::TestWithParam<Case> {};

TEST_P(UUFixture, DecodesEveryFileAsTheManifestSays) {
  const std::string rel = GetParam().Rel;
  const auto manifest = Manifest(rel);
  const std::vector<uint8_t> raw = ReadFile(Fixture(rel));
  vro::MemorySource src(raw);
  vro::UUDecoder dec(src);
  std::vector<int32_t> reports;
  // Any report from the decoder fails the test: codes are collected here and the list must be
  // empty at the end.
  dec.OnReport = [&](int32_t code, const std::string&) { reports.push_back(code); };
  vro::UUFileInfo f;
  size_t i = 0;
  for (; dec.FindNext(f); ++i) {
    // More members than the manifest lists stops the test before it indexes past the end of the
    // list.
    ASSERT_LT(i, manifest["members"].size());
    const auto& m = manifest["members"][i];
    SCOPED_TRACE(f.Name);
    vro::VectorSink out;
    const uint64_t n = dec.Decode(out);
    EXPECT_EQ(n, out.data.size());
    EXPECT_TRUE(dec.Finished());
    EXPECT_EQ(f.Name, m["name"].get<std::string>());
    EXPECT_EQ(dec.Current().Method, GetParam().Expected);
    if (m.contains("mode")) {
      EXPECT_EQ(f.Mode, m["mode"].get<std::string>());
    }
    // A null size in the manifest leaves the size unchecked; the hashes are still compared.
    if (!m["size"].is_null()) {
      EXPECT_EQ(out.data.size(), m["size"].get<uint64_t>());
    }
    EXPECT_EQ(Sha256Hex(out.data), m["sha256"].get<std::string>());
    EXPECT_EQ(Crc32Hex(out.data), m["content_crc32"].get<std::string>());
  }
  // Fewer members than the manifest lists is caught here, after FindNext stops.
  EXPECT_EQ(i, manifest["members"].size());
  EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(All, UUFixture,
                         testing::Values(Case{"uu/deep.xxe", xxdecode}, Case{"uu/mime_base64.eml", B64Decode},
                                         Case{"uu/random.b64", B64Decode}, Case{"uu/readme.uue", uudecode},
                                         Case{"uu/two_files.uue", uudecode}));

}  // namespace
