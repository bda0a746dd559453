// POSIX specifics of the temporary new archive: the archive's permissions survive the
// replace, and an archive reached through a symbolic link is replaced where it lives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/vroStreams.h"

namespace fs = std::filesystem;

namespace {
struct PosixTemp : ::testing::Test {
  void SetUp() override {
    // Each test gets a folder named after the test, cleared first so leftovers from an earlier run
    // cannot interfere.
    dir = fs::temp_directory_path() / (std::string("vro_streams_posix_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Permission, setuid, setgid and sticky bits are compared; the file-type bits are masked off.
    return st.st_mode & 07777;
  }
  fs::path dir;
};
}  // namespace

TEST_F(PosixTemp, PermissionsOfTheArchiveArePreservedFromTheStart) {
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0666)}) {
    const std::string arc = (dir / "p.zip").string();
    { std::ofstream(arc) << "old"; }
    ASSERT_EQ(::chmod(arc.c_str(), mode), 0);
    TTempFileStream t(arc);
    EXPECT_EQ(ModeOf(t.TempName()), mode);  // the content is never more exposed than before
    t.WriteBuffer("new", 3);
    EXPECT_TRUE(t.Commit());
    EXPECT_EQ(ModeOf(arc), mode);
    EXPECT_EQ(ReadAll(arc), "new");
  }
}

TEST_F(PosixTemp, ArchiveBehindASymbolicLinkIsReplacedWhereItLives) {
  fs::create_directories(dir / "real");
  const fs::path real = dir / "real" / "a.tar", link = dir / "a.tar";
  { std::ofstream(real) << "old"; }
  fs::create_symlink(real, link);
  {
    TTempFileStream t(link.string());
    // The temporary file sits in the link target's folder, while ArchiveName still reports the
    // path as it was given.
    EXPECT_EQ(fs::path(t.TempName()).parent_path(), dir / "real");
    EXPECT_EQ(t.ArchiveName(), link.string());
    t.WriteBuffer("new", 3);
    EXPECT_TRUE(t.Commit());
  }
  // The commit went through the link: the link is still a link and the real file holds the new
  // content.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "new");
}
