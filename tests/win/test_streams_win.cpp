// The Win32 side of the engine's file streams: wide names, 64-bit positions and the
// replace-on-commit of a new archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/vroStreams.h"

namespace fs = std::filesystem;

namespace {
// The path as UTF-8 bytes in a std::string, the form in which the engine streams take file names.
std::string U8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
// The inverse of U8: the string's bytes are read as UTF-8.
fs::path P(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Counts the temporary files a commit may leave, whose names begin with ".vro-"; rfind at position
// 0 is a prefix test.
size_t TempFilesIn(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(".vro-", 0) == 0;
  return n;
}
// Runs f and returns the ECode of an E_RAISE it throws, or 0 when f returns normally.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

struct WinStreams : ::testing::Test {
  void SetUp() override {
    // Removed first, so leftovers from an earlier run cannot change TempFilesIn.
    dir = fs::temp_directory_path() / "vro_streams_win";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};
}  // namespace

TEST_F(WinStreams, NonAsciiNamesAndLargePositions) {
  const std::string name = U8(dir / fs::path(u8"\u00c4rchiv-\u65e5\u672c.zip"));
  {
    TFileStream32 f(name, fmCreate);
    f.WriteBuffer("data", 4);
    // 5 << 30 is 5368709120, past the 32-bit range, so a position cut down to 32 bits would show
    // in the checks below.
    const int64_t far = int64_t(5) << 30;
    EXPECT_EQ(f.Seek(far, soBeginning), far);  // no write there: the file stays small
    EXPECT_EQ(f.Position(), far);
    // Seeking to the end gives the real size, 4, not the far position reached earlier.
    EXPECT_EQ(f.Seek(0, soEnd), 4);
  }
  EXPECT_EQ(ReadAll(P(name)), "data");
  TFileStream32 r(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(r.Size(), 4);
}

TEST_F(WinStreams, CommitReplacesAnExistingArchive) {
  const std::string arc = U8(dir / fs::path(u8"\u00e9t\u00e9.zip"));
  { std::ofstream(P(arc), std::ios::binary) << "old archive"; }
  // The new archive is written to a temporary file beside arc and replaces arc only on Commit.
  TTempFileStream t(arc);
  t.WriteBuffer("new archive", 11);
  EXPECT_TRUE(t.Commit());
  EXPECT_EQ(ReadAll(P(arc)), "new archive");
  EXPECT_EQ(TempFilesIn(dir), 0u);
}

TEST_F(WinStreams, ArchiveHeldOpenIsNotReplacedAndNothingIsLeft) {
  const std::string arc = U8(dir / "held.zip");
  { std::ofstream(P(arc), std::ios::binary) << "old archive"; }
  TFileStream32 reader(arc, fmOpenRead);  // no delete sharing: the rename must fail
  {
    TTempFileStream t(arc);
    t.WriteBuffer("new archive", 11);
    // Commit raises code 25350 when it cannot replace the held archive; once t is destroyed, its
    // temporary file must be gone as well.
    EXPECT_EQ(CodeOf([&] { t.Commit(); }), 25350);
  }
  reader.Close();
  EXPECT_EQ(ReadAll(P(arc)), "old archive");
  EXPECT_EQ(TempFilesIn(dir), 0u);
}
