// POSIX specifics of the temporary new archive: the archive's permissions survive the
// replace, an archive reached through a symbolic link is replaced where it lives, and a
// process killed while building one leaves no temporary file for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"

namespace fs = std::filesystem;

namespace {
struct PosixTemp : ::testing::Test {
  void SetUp() override {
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
    return st.st_mode & 07777;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  // A child process that starts building a new `arc` and then runs `then` (it never
  // returns).
  static pid_t Builder(const std::string& arc, bool unnamed, const std::function<void()>& then) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    vro::UseUnnamedTempFiles(unnamed);
    TTempFileStream t(arc);
    const std::string block(1 << 20, 'x');
    t.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    t.Flush();
    then();
    ::_exit(0);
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
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(t.Handle()), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);  // the content is never more exposed than before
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
    EXPECT_EQ(fs::path(t.TempName()).parent_path(), dir / "real");
    EXPECT_EQ(t.ArchiveName(), link.string());
    t.WriteBuffer("new", 3);
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "new");
}

TEST_F(PosixTemp, UnnamedTemporaryFileGetsANameOnlyWhenCommitted) {
  const std::string arc = (dir / "u.zip").string();
  { std::ofstream(arc) << "old"; }
  TTempFileStream t(arc);
  if (!t.Unnamed()) GTEST_SKIP() << "no O_TMPFILE on this file system";
  t.WriteBuffer("new", 3);
  EXPECT_EQ(Names(), std::vector<std::string>{"u.zip"});
  EXPECT_FALSE(fs::exists(t.TempName()));
  bool seen = false;
  t.Hooks.OnMoveBegin = [&](const std::string&, const std::string& tmp, bool&) {
    seen = fs::exists(tmp) && ReadAll(tmp) == "new";  // named beside the archive, complete
  };
  EXPECT_TRUE(t.Commit());
  EXPECT_TRUE(seen);
  EXPECT_EQ(Names(), std::vector<std::string>{"u.zip"});
  EXPECT_EQ(ReadAll(arc), "new");
}

// A builder killed half way: an unnamed file leaves nothing; a named one stays only until
// the next temporary file is made in the folder, and only once its process is gone.
TEST_F(PosixTemp, KilledBuilderLeavesNoTemporaryFileForGood) {
  const std::string arc = (dir / "k.zip").string();
  { std::ofstream(arc) << "old"; }
  const std::function<void()> sweeps[] = {
      [&] { TTempFileStream next(arc); },
      [&] { vro::TempNameIn(dir.string()); },
  };
  for (bool unnamed : {true, false}) {
    for (const auto& sweep : sweeps) {
      const pid_t pid = Builder(arc, unnamed, [] { ::raise(SIGKILL); });
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(ReadAll(arc), "old");
      const std::vector<std::string> left = Names();
      if (unnamed) {
        EXPECT_EQ(left, std::vector<std::string>{"k.zip"});
      } else {
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].rfind(".vro-" + std::to_string(pid) + "-", 0), 0u) << left[0];
      }
      sweep();
      EXPECT_EQ(Names(), std::vector<std::string>{"k.zip"}) << unnamed;
    }
  }
}

TEST_F(PosixTemp, TemporaryFileOfARunningProcessIsKept) {
  const std::string arc = (dir / "r.zip").string();
  { std::ofstream(arc) << "old"; }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = Builder(arc, false, [&] {
    ::write(ready[1], "!", 1);
    ::pause();
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  { TTempFileStream next(arc); }
  EXPECT_EQ(Names().size(), 2u);  // still building
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  { TTempFileStream next(arc); }
  EXPECT_EQ(Names(), std::vector<std::string>{"r.zip"});
  ::close(ready[0]);
  ::close(ready[1]);
}
