// TZip settings beyond the methods: the enciphered-header variant (EncryptHeaders) and empty
// folders stored as members of their own (StoreEmptySubDirs).
#include <gtest/gtest.h>

#include "engine/core/vroBytes.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroUnZip.h"
#include "engine/zip/vroZip.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zip/vroZipRecords.h"
#include "tests/engine/zip/zipwrite_test_util.h"

using namespace zwtest;

namespace {

// Fixture that adds a reader-side helper; root_, Configure, codes and messages come from
// ZipScratchTest, and Extract appends its errors to the same codes and messages that writing uses.
class ZipOptionsTest : public ZipScratchTest {
 protected:
  ZipOptionsTest() : ZipScratchTest("vro_zopt_") {}
  // Extracts every member of root_/archive into `to` and returns the count TUnZip::Extract
  // reports. Keys default to kDefaultZipHeaderKeys, so a caller passes keys only to read with
  // different ones.
  int32_t Extract(const std::string& archive, const fs::path& to, const std::string& password,
                  const vro::TZipHeaderKeys& keys = vro::kDefaultZipHeaderKeys) {
    TUnZip u;
    u.HeaderKeys = keys;
    u.CreateStoredDirs = true;  // folder members become folders
    u.SetArchiveFile((root_ / archive).string());
    u.ExtractDir = to.string();
    u.FileSpec = {"*.*"};
    u.Password = password;
    // Only the error code and the first string of each report are kept; the other arguments are
    // ignored.
    u.OnError = [this](TZipCommon&, const std::string& f, const std::string&, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      messages.push_back(f);
    };
    return u.Extract();
  }
};

// One row of the parameter table: Label becomes the test-name suffix, and EncryptData adds ZIP v2
// data encryption under the password "pw 1".
struct HeaderCase {
  const char* Label;
  TDeflateType Deflate;
  bool EncryptData;
};

class ZipEncipheredHeaders : public ZipOptionsTest,
                             public ::testing::WithParamInterface<HeaderCase> {};

}  // namespace

// Every local and central header and every name is enciphered, the end records are plain,
// and our reader reproduces the tree only with the same header keys.
TEST_P(ZipEncipheredHeaders, HeadersAndNamesAreHiddenAndReadBack) {
  const HeaderCase& c = GetParam();
  TZip z;
  Configure(z, "h.zip");
  z.EncryptHeaders = true;
  z.DeflateType = c.Deflate;
  if (c.EncryptData) {
    z.EncryptionMethod = emZIP_v2;
    z.Password = "pw 1";
  }
  // The scratch tree yields 9 members, so Execute must report 9.
  ASSERT_EQ(z.Execute(), 9);
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);

  const std::string bytes = Slurp(root_ / "h.zip");
  EXPECT_EQ(vro::Get32(reinterpret_cast<const uint8_t*>(bytes.data())), vro::kZipLocalSigEnc);
  for (const char* name : {"readme.txt", "docs/a/deep.txt", "small_noise.raw"})
    EXPECT_EQ(bytes.find(name), std::string::npos) << name << " stands in clear";
  // Every byte offset is scanned, not only record boundaries; the bound i + 4 <= size keeps each
  // 32-bit read inside the string. The enciphered count is checked with >= because member bytes
  // could match the signature by chance.
  size_t plainHeaders = 0, encHeaders = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    const uint32_t sig = vro::Get32(reinterpret_cast<const uint8_t*>(bytes.data() + i));
    plainHeaders += sig == vro::kZipCentralSig;
    encHeaders += sig == vro::kZipCentralSigEnc;
  }
  EXPECT_EQ(plainHeaders, 0u);
  EXPECT_GE(encHeaders, 9u);
  // The end record is taken from the last kZipEndSize bytes, which holds only while the archive
  // has no comment.
  const auto* end = reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - vro::kZipEndSize);
  EXPECT_EQ(vro::Get32(end), vro::kZipEndSig);

  EXPECT_EQ(Extract("h.zip", root_ / "ours", c.EncryptData ? "pw 1" : ""), 9);
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes) << ::testing::PrintToString(messages);
  ExpectSameTree(root_ / "src", root_ / "ours", "our reader");

  // Other keys give other headers: nothing is taken for a member.
  codes.clear();
  // With keys {1, 2, 3} no header decodes, so Extract reports 0 members and nothing is written.
  EXPECT_EQ(Extract("h.zip", root_ / "other", c.EncryptData ? "pw 1" : "", {1u, 2u, 3u}), 0);
  EXPECT_FALSE(fs::exists(root_ / "other" / "readme.txt"));
}

INSTANTIATE_TEST_SUITE_P(Table, ZipEncipheredHeaders,
                         ::testing::Values(HeaderCase{"deflate", dtDeflateN, false},
                                           HeaderCase{"store", dtDeflateS, false},
                                           HeaderCase{"deflate_encrypted_data", dtDeflateX, true}),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) {
                           return std::string(i.param.Label);
                         });

// Folders without a file at any depth become members of their own (attribute 0x10,
// stored, size 0, CRC 0) only with StoreEmptySubDirs; peers and our reader recreate them.
TEST_F(ZipOptionsTest, EmptyFoldersAreStoredOnlyWhenAsked) {
  // Adds three folders without files: empty, outer and outer/inner. Outer counts because it holds
  // only a folder, so the member count rises from 9 to 12.
  fs::create_directories(root_ / "src" / "empty");
  fs::create_directories(root_ / "src" / "outer" / "inner");
  // Both settings run in one test; SCOPED_TRACE labels which pass failed.
  for (bool store : {false, true}) {
    SCOPED_TRACE(store);
    codes.clear();
    const std::string name = store ? "with.zip" : "without.zip";
    TZip z;
    Configure(z, name);
    z.StoreEmptySubDirs = store;
    EXPECT_EQ(z.Execute(), store ? 12 : 9);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);

    vro::FileAccess f;
    ASSERT_TRUE(f.Open((root_ / name).string()));
    vro::TZipDirectory dir;
    ASSERT_TRUE(vro::ReadZipDirectory(f, {}, dir));
    std::vector<std::string> folders;
    for (const vro::TZipMember& m : dir.Members) {
      if (!m.Folder) continue;
      folders.push_back(m.RawName);
      // 0x10 is the MS-DOS directory bit in the low byte of the external attributes.
      EXPECT_EQ(m.ExternalAttr & 0x10, 0x10u) << m.RawName;
      EXPECT_EQ(m.Method, 0) << m.RawName;
      EXPECT_EQ(m.PackedSize, 0u) << m.RawName;
      EXPECT_EQ(m.UnpackedSize, 0u) << m.RawName;
      EXPECT_EQ(m.Crc32, 0u) << m.RawName;
    }
    // Sorted because the order of folder members in the directory is not asserted.
    std::sort(folders.begin(), folders.end());
    const std::vector<std::string> expected =
        store ? std::vector<std::string>{"empty/", "outer/", "outer/inner/"} : std::vector<std::string>{};
    EXPECT_EQ(folders, expected) << "folders holding files (docs/) are not members";

    const fs::path ours = root_ / (name + ".ours");
    // The returned count is not checked; only the absence of error codes and the folders on disk
    // are.
    Extract(name, ours, "");
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes);
    EXPECT_EQ(fs::is_directory(ours / "empty"), store);
    EXPECT_EQ(fs::is_directory(ours / "outer" / "inner"), store);
    EXPECT_TRUE(fs::exists(ours / "docs" / "notes.txt"));
    // The peer checks run only when both tools are installed, so the test still passes without
    // them.
    if (HaveTool("unzip") && HaveTool("7z")) {
      std::string out;
      EXPECT_EQ(Shell("unzip -t " + Quote(root_ / name), &out), 0) << out;
      // 7z extracts into a separate directory named after the archive plus ".7z", which is then
      // checked for outer/inner.
      EXPECT_EQ(Shell("7z x -y -o" + Quote(root_ / (name + ".7z")) + " " + Quote(root_ / name), &out), 0) << out;
      EXPECT_EQ(fs::is_directory(root_ / (name + ".7z") / "outer" / "inner"), store);
    }
  }
}
