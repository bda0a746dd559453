// TUnLha on the extraction driver: fixture archives extracted to disk and tested, an
// unsupported method skips only its member, a truncated archive keeps what precedes the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/vroCRC.h"
#include "engine/lha/vroLha.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Errors {
  std::vector<int32_t> codes;
  std::vector<std::string> lines;  // "member: extended message"
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                       const std::string&, int32_t c) {
      codes.push_back(c);
      lines.push_back(file + ": " + extended);
    };
  }
  int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
};

class LhaReader : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orv_unlha_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    reader.ExtractDir = (root_ / "out").string();
    reader.FileSpec = {"*.*"};
    reader.CreateStoredDirs = true;  // folder members, empty ones included
    errors.Attach(reader);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Open(const std::string& fixture) {
    path_ = std::string(ORV_FIXTURES) + "/" + fixture;
    reader.SetArchiveFile(path_);
  }
  json Manifest() const {
    std::ifstream f(path_ + ".expect.json");
    return json::parse(f);
  }
  fs::path root_;
  std::string path_;
  TUnLha reader;
  Errors errors;
};

TEST_F(LhaReader, ExtractsEveryLevelAndMethodByteExact) {
  for (const char* fx : {"lzh/jlha_lh5_h1.lzh", "lzh/jlha_lh6_h2.lzh", "lzh/jlha_lh7_h1.lzh",
                         "lzh/jlha_lh0_h2.lzh", "lzh/pub_la_test_read_format_lha_header3.lzh",
                         "lzh/pub_lh_lharc113_lh1.lzh", "lzh/pub_lh_larc333_lz5.lzs",
                         "sfx/pub_lh_lhmelt_sfx_winsfx32_213.exe"}) {
    SCOPED_TRACE(fx);
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    Open(fx);
    const json j = Manifest();
    EXPECT_EQ(reader.Extract(), int(j["members"].size()));
    EXPECT_TRUE(errors.codes.empty());
    for (const json& e : j["members"]) {
      const std::string name = e["name"];
      if (e["is_dir"].get<bool>()) {
        EXPECT_TRUE(fs::is_directory(root_ / "out" / name)) << name;
      } else if (e["sha256"].is_string() && name.find('?') == std::string::npos) {
        bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c > 0; });
        if (!ascii) continue;  // stored in a code page the manifest shows converted
        fs::path p = root_ / "out" / name;
        if (!fs::exists(p)) {  // lhasa shows MS-DOS capitals in lower case
          std::string upper = name;
          for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
          p = root_ / "out" / upper;
        }
        EXPECT_EQ(lzhtest::Sha256Hex(lzhtest::ReadFile(p.string())), e["sha256"].get<std::string>()) << name;
      }
    }
  }
}

TEST_F(LhaReader, TestCountsMembersAndWritesNothing) {
  Open("lzh/jlha_lh5_h1.lzh");
  EXPECT_EQ(reader.Test(), int(Manifest()["members"].size()));
  EXPECT_TRUE(errors.codes.empty());
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(LhaReader, UnsupportedMethodSkipsOnlyThatMember) {
  // An archive whose member uses -lhx- (the level-2 -lh2- sample relabelled, its header
  // CRC mended), joined with a -lh5- archive.
  auto lhx = lzhtest::ReadFile(std::string(ORV_FIXTURES) + "/lzh/pub_lh_unlha32_lh2.lzh");
  ASSERT_EQ(std::string(lhx.begin() + 2, lhx.begin() + 7), "-lh2-");
  ASSERT_EQ(lhx[20], 2);
  lhx[5] = 'x';
  const size_t headerSize = lhx[0] | size_t(lhx[1]) << 8;
  size_t crcAt = 0;
  for (size_t pos = 24, next = lhx[24] | size_t(lhx[25]) << 8; next; ) {
    pos += 2;  // the extension starts after its size field
    if (lhx[pos] == 0x00) crcAt = pos + 1;
    pos += next - 2;
    next = lhx[pos] | size_t(lhx[pos + 1]) << 8;
  }
  ASSERT_NE(crcAt, 0u);
  lhx[crcAt] = lhx[crcAt + 1] = 0;
  const uint16_t crc = vro::Crc16(0, lhx.data(), headerSize);
  lhx[crcAt] = uint8_t(crc);
  lhx[crcAt + 1] = uint8_t(crc >> 8);
  const auto lh5 = lzhtest::ReadFile(std::string(ORV_FIXTURES) + "/lzh/jlha_lh5_h0.lzh");
  std::vector<uint8_t> joined(lhx.begin(), lhx.end() - 1);  // drop the end mark
  joined.insert(joined.end(), lh5.begin(), lh5.end());
  const fs::path arc = root_ / "joined.lzh";
  std::ofstream(arc, std::ios::binary).write(reinterpret_cast<const char*>(joined.data()), joined.size());
  reader.SetArchiveFile(arc.string());
  EXPECT_EQ(reader.Extract(), 4);  // the -lh5- archive's file and three folders
  EXPECT_EQ(errors.Count(E_UNSUPPORTEDMETHOD), 1);
  EXPECT_TRUE(fs::exists(root_ / "out" / "README.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "LICENSE.MIT"));
}

TEST_F(LhaReader, TruncatedArchiveKeepsTheMembersBeforeTheCut) {
  Open("damaged/lzh_truncated.lzh");
  const json j = Manifest();
  reader.Extract();
  EXPECT_FALSE(errors.codes.empty());
  for (const json& e : j["members"]) {
    if (e.value("status", "") != "ok") continue;
    const fs::path p = root_ / "out" / e["name"].get<std::string>();
    EXPECT_EQ(lzhtest::Sha256Hex(lzhtest::ReadFile(p.string())), e["sha256"].get<std::string>());
  }
  EXPECT_FALSE(fs::exists(root_ / "out" / "data" / "big.dat"));  // failed, not left half-written
}

// LHa for UNIX's symbolic links ("name|target" folder members with the link mode) are skipped
// and reported like tar's: nothing is made under the link's name or through it, and the
// files beside them come out whole. Levels 0-2 from another tool, and links made here with
// absolute and climbing targets in front of a jlha archive.
TEST_F(LhaReader, UnixLinksAreSkippedAndReported) {
  const std::string fx = std::string(ORV_FIXTURES) + "/lzh/";
  const lzhtest::Bytes link = lzhtest::Level2(
      {{0x01, "evil|../../outside"}, lzhtest::UnixMode(0120777)}, "-lhd-");
  lzhtest::Bytes made = lzhtest::Level2(
      {{0x02, "d\xFF"}, {0x01, "abs|/etc"}, lzhtest::UnixMode(0120777)}, "-lhd-");
  made.insert(made.begin(), link.begin(), link.end());
  const auto jlha = lzhtest::ReadFile(fx + "jlha_lh5_h1.lzh");
  made.insert(made.end(), jlha.begin(), jlha.end());
  const fs::path madePath = root_ / "made.lzh";
  std::ofstream(madePath, std::ios::binary).write(reinterpret_cast<const char*>(made.data()), made.size());
  const struct {
    std::string archive, manifest;
    std::vector<std::string> links;  // "name: symbolic link to target"
  } cases[] = {
      {fx + "pub_la_test_read_format_lha_header0.lzh", fx + "pub_la_test_read_format_lha_header0.lzh",
       {"dir2\\symlink1: symbolic link to ../file1", "dir2\\symlink2: symbolic link to ../file2"}},
      {fx + "pub_la_test_read_format_lha_header1.lzh", fx + "pub_la_test_read_format_lha_header1.lzh",
       {"dir2\\symlink1: symbolic link to ../file1", "dir2\\symlink2: symbolic link to ../file2"}},
      {fx + "pub_la_test_read_format_lha_header2.lzh", fx + "pub_la_test_read_format_lha_header2.lzh",
       {"dir2\\symlink1: symbolic link to ../file1", "dir2\\symlink2: symbolic link to ../file2"}},
      {madePath.string(), fx + "jlha_lh5_h1.lzh",
       {"evil: symbolic link to ../../outside", "d\\abs: symbolic link to /etc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    errors = {};
    reader.SetArchiveFile(c.archive);
    reader.Extract();
    EXPECT_EQ(errors.codes, std::vector<int32_t>(2, E_SKIPPED));
    EXPECT_EQ(errors.lines, c.links);
    std::ifstream f(c.manifest + ".expect.json");
    const json manifest = json::parse(f);
    size_t compared = 0;
    for (const json& e : manifest["members"]) {
      const std::string name = e["name"];
      if (e["is_dir"].get<bool>() || !e["sha256"].is_string() || name.find('|') != std::string::npos) continue;
      if (!std::all_of(name.begin(), name.end(), [](char ch) { return ch > 0; })) continue;
      EXPECT_EQ(lzhtest::Sha256Hex(lzhtest::ReadFile((root_ / "out" / name).string())), e["sha256"].get<std::string>())
          << name;
      ++compared;
    }
    EXPECT_GE(compared, 2u);
    for (const auto& e : fs::recursive_directory_iterator(root_ / "out")) {
      EXPECT_EQ(e.path().filename().string().find('|'), std::string::npos) << e.path();
      EXPECT_FALSE(e.is_symlink()) << e.path();
    }
    EXPECT_FALSE(fs::exists(root_ / "out" / "dir2" / "symlink1"));
    EXPECT_FALSE(fs::exists(root_ / "out" / "evil"));
    EXPECT_FALSE(fs::exists(root_ / "outside"));
  }
}

}  // namespace
