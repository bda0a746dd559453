// WinZip AES on the Windows build, where the primitives are CNG's: the published vectors,
// the AES fixtures extracted byte-exact, and archives TZip writes with each key length read
// back. The archives are kept in the scratch folder so that 7-Zip can check them natively.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/zip/vroUnZip.h"
#include "engine/zip/vroZip.h"
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/zip/aes_vectors.h"

namespace fs = std::filesystem;

namespace {

// Copies the path's UTF-8 bytes unchanged into a std::string, the form the archive classes take
// for file names, so non-ASCII Windows paths keep their encoding.
std::string U8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Returns the whole file as bytes; a file that cannot be opened yields an empty vector, which then
// fails the comparison.
std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct WinZipAesTest : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / "vro_zipaes_win";
    // Clearing the scratch folder first keeps output from an earlier run from passing the content
    // checks.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  int32_t Extract(const fs::path& archive, const fs::path& out, const std::string& password) {
    TUnZip z;
    z.SetArchiveFile(U8(archive));
    z.ExtractDir = U8(out);
    z.FileSpec = {"*.*"};
    z.Password = password;
    // Setting again to false stops any retry prompt, so an entry with a bad password is skipped
    // rather than looping.
    z.OnGetPassword = [](TZipCommon&, const std::string&, std::string&, bool& again) { again = false; };
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string&, const std::string&, int32_t c) {
      errors.push_back(f + ":" + std::to_string(c));
    };
    // The output folder must exist even when nothing is extracted, because the wrong-password
    // check tests it with is_empty.
    fs::create_directories(out);
    return z.Extract();
  }
  fs::path dir;
  std::vector<std::string> errors;
};

}  // namespace

TEST(WinAesCrypto, PublishedVectors) { aestest::CheckPublishedVectors(); }

TEST_F(WinZipAesTest, FixturesExtractByteExact) {
  int checked = 0;
  for (const char* name : {"zip_7z_aes256.zip", "pub_sc_Zip.none.encrypted.zip"}) {
    SCOPED_TRACE(name);
    const fs::path archive = fixture::Root() / "zip" / name;
    const auto man = fixture::Manifest(archive);
    const fs::path out = dir / ("x_" + std::string(name));
    // The expected count is every manifest member, directory entries included.
    EXPECT_EQ(Extract(archive, out, man["password"].get<std::string>()),
              static_cast<int32_t>(man["members"].size()));
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    for (const auto& m : man["members"]) {
      // Directories have no content to hash, so only files add to checked; the two fixtures hold
      // six files between them.
      if (m.value("is_dir", false)) continue;
      const std::string n = m["name"].get<std::string>();
      // The member name goes through u8string so its UTF-8 bytes map to the right Windows file
      // name.
      EXPECT_EQ(fixture::Sha256Hex(ReadAll(out / fs::path(std::u8string(n.begin(), n.end())))),
                m["sha256"].get<std::string>())
          << n;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6);
}

TEST_F(WinZipAesTest, WrittenArchivesReadBack) {
  std::string text, bin;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the text\n";
  uint32_t x = 1;
  for (int i = 0; i < 100000; ++i) {
    // The high byte is taken because the low bits of this power-of-two generator repeat with short
    // periods; the result is 100000 bytes that barely compress.
    x = x * 1103515245u + 12345u;
    bin.push_back(static_cast<char>(x >> 24));
  }
  const fs::path src = dir / "src";
  fs::create_directories(src);
  std::ofstream(src / "text.txt", std::ios::binary) << text;
  std::ofstream(src / "noise.bin", std::ios::binary) << bin;
  // The scratch folder outlives the test for a native 7-Zip check.
  const fs::path keep = fs::temp_directory_path() / "vro_zipaes_win_out";
  fs::create_directories(keep);
  for (TEncryptionMethod kind : {emAES2_128, emAES2_192, emAES2_256}) {
    const fs::path a = keep / ("aes" + std::to_string(static_cast<int>(kind)) + ".zip");
    fs::remove(a);
    TZip z;
    z.SetArchiveFile(U8(a));
    z.FileSpec = {U8(src / "*.*")};
    z.EncryptionMethod = kind;
    z.Password = "wine pass";
    // Two source files must be added; without them the read-back checks are meaningless, so the
    // test stops here.
    ASSERT_EQ(z.Execute(), 2);
    // Errors are cleared because the wrong-password run of the previous key length leaves its
    // errors behind.
    errors.clear();
    const fs::path out = dir / ("x" + std::to_string(static_cast<int>(kind)));
    EXPECT_EQ(Extract(a, out, "wine pass"), 2);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    const auto t = ReadAll(out / "text.txt"), b = ReadAll(out / "noise.bin");
    EXPECT_EQ(std::string(t.begin(), t.end()), text);
    EXPECT_EQ(std::string(b.begin(), b.end()), bin);
    const fs::path wrong = dir / ("w" + std::to_string(static_cast<int>(kind)));
    // A wrong password must extract nothing and leave no partial files.
    EXPECT_EQ(Extract(a, wrong, "not it"), 0);
    EXPECT_TRUE(fs::is_empty(wrong));
  }
}
