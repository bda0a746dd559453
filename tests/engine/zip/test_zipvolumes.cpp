// Split zip sets (x.z01 ... x.zip) as Info-ZIP's `zip -s` writes them: every volume is
// asked for through OnNextVolume and the set is extracted as one archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/vroDetect.h"
#include "engine/zip/vroUnZip.h"
#include "tests/engine/core/lister_test_util.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                           static_cast<std::streamsize>(b.size()));
}

// A linear congruential sequence seeded by `seed`, keeping bits 23 to 30 of each state as the
// byte, so the same seed always gives the same bytes and deflate cannot shrink them much.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  return v;
}

class ZipVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without Info-ZIP on the PATH there is no split set to read, so every test of the fixture is
    // skipped rather than failed.
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip missing";
    // Each test gets its own folder named after it; the remove_all clears whatever an earlier run
    // left there.
    root_ = fs::temp_directory_path() /
            ("vro_zipmv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    // A member larger than a volume (its data crosses three boundaries), small ones, a folder.
    WriteBytes(root_ / "src/big.bin", Noise(300000, 7));
    std::vector<uint8_t> text;
    // About 209000 bytes of very repetitive text, which compresses to far less than its size.
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      text.insert(text.end(), line.begin(), line.end());
    }
    WriteBytes(root_ / "src/sub/text.txt", text);
    WriteBytes(root_ / "src/sub/empty.txt", {});
    // `-s 64k` cuts the archive into 64 KiB pieces set.z01, set.z02, ... with the final piece,
    // holding the central directory, named set.zip; the path is single-quoted for the shell.
    const std::string cmd = "cd '" + root_.string() + "' && zip -q -r -s 64k set.zip src";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // At least four numbered volumes are required, so the big member really does cross several
    // volumes.
    ASSERT_TRUE(fs::exists(root_ / "set.z01"));
    ASSERT_TRUE(fs::exists(root_ / "set.z04"));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opens the set through its last piece, set.zip; the error handler keeps each error's code with
  // the file name it was reported for.
  void Prepare(TUnZip& z) {
    z.SetArchiveFile((root_ / "set.zip").string());
    z.ExtractDir = (root_ / "out").string();
    z.FileSpec = {"*.*"};
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string&, const std::string&,
                       int32_t c) { errors_.push_back({c, f}); };
  }
  bool Reported(int32_t code) const {
    return std::any_of(errors_.begin(), errors_.end(), [&](auto& e) { return e.first == code; });
  }

  fs::path root_;
  std::vector<std::pair<int32_t, std::string>> errors_;
};

TEST_F(ZipVolumesTest, ExtractsEveryMemberAcrossVolumes) {
  TUnZip z;
  Prepare(z);
  // The set is recognised as multi-volume from set.zip alone, before any other volume is asked
  // for.
  ASSERT_EQ(z.ArcType(), atZipMV);
  std::vector<std::pair<std::string, int32_t>> offered;
  // Every volume is present, so each request must report it as existing; the file name and volume
  // id are recorded in the order asked.
  z.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t id, bool exists, bool&) {
    EXPECT_TRUE(exists) << name;
    offered.push_back({fs::path(name).filename().string(), id});
  };
  // Five entries: the two folders and the three files.
  EXPECT_EQ(z.Extract(), 5);  // src, src/big.bin, src/sub, two files
  // The streamed message is built only when the expectation fails, so front() is reached only when
  // there is at least one error.
  EXPECT_TRUE(errors_.empty()) << errors_.front().first << " " << errors_.front().second;
  for (const char* f : {"src/big.bin", "src/sub/text.txt", "src/sub/empty.txt"})
    EXPECT_EQ(ReadBytes(root_ / "out" / f), ReadBytes(root_ / f)) << f;
  ASSERT_GE(offered.size(), 4u);
  // Volumes are asked for from the first, set.z01 with id 1, and the last request names the volume
  // whose number equals the request count with two digits, e.g. 4 requests end at set.z04.
  EXPECT_EQ(offered.front(), (std::pair<std::string, int32_t>{"set.z01", 1}));
  EXPECT_EQ(offered.back().first, "set.z" + std::string(offered.size() < 10 ? "0" : "") +
                                      std::to_string(offered.size()));
}

TEST_F(ZipVolumesTest, MissingVolumeHandlerOrVolumeFailsCleanly) {
  struct Case {
    const char* what;
    bool handler, cancel, removeVolume;
    int32_t code;
  };
  // Each case expects its own error code: no handler at all, a handler that cancels, and a handler
  // that accepts while set.z02 is gone.
  for (const Case c : {Case{"no handler", false, false, false, 25270},
                       Case{"cancelled", true, true, false, 25443},
                       Case{"volume missing", true, false, true, 25235}}) {
    SCOPED_TRACE(c.what);
    errors_.clear();
    fs::remove_all(root_ / "out");
    if (c.removeVolume) fs::rename(root_ / "set.z02", root_ / "elsewhere.z02");
    TUnZip z;
    Prepare(z);
    if (c.handler)
      z.OnNextVolume = [&](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = c.cancel; };
    // Nothing may be extracted; big.bin spans several volumes, so it must not appear half-written.
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_TRUE(Reported(c.code));
    EXPECT_FALSE(fs::exists(root_ / "out/src/big.bin"));
    if (c.removeVolume) {
      // The file name passed to OnError must mention the volume that could not be found.
      const bool named = std::any_of(errors_.begin(), errors_.end(), [](auto& e) {
        return e.second.find("set.z02") != std::string::npos;
      });
      EXPECT_TRUE(named) << "the report names the missing volume";
      fs::rename(root_ / "elsewhere.z02", root_ / "set.z02");
    }
  }
}

// The lister reads the set whole when every volume is there (each member checked against
// its local header on its own volume), and the directory alone when one is missing.
TEST_F(ZipVolumesTest, ListerReadsTheSetOrItsDirectory) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "volume missing" : "all volumes");
    // The missing pass runs second and set.z01 stays moved; TearDown removes the whole folder.
    if (missing) fs::rename(root_ / "set.z01", root_ / "elsewhere.z01");
    const listertest::Run r = listertest::List((root_ / "set.zip").string());
    EXPECT_TRUE(r.Errors.empty()) << r.Errors.front().first;
    std::vector<std::string> names;
    for (const auto& m : r.Members) names.push_back(m.Entry.FileName);
    std::sort(names.begin(), names.end());
    // The lister reports names with backslashes, and folders end with one.
    EXPECT_EQ(names, (std::vector<std::string>{"src\\", "src\\big.bin", "src\\sub\\", "src\\sub\\empty.txt",
                                               "src\\sub\\text.txt"}));
    const auto big = std::find_if(r.Members.begin(), r.Members.end(),
                                  [](auto& m) { return m.Entry.FileName == "src\\big.bin"; });
    ASSERT_NE(big, r.Members.end());
    EXPECT_EQ(big->Entry.UnpackedSize, 300000u);
  }
}

}  // namespace
