// The update lock of an archive: one holder at a time across threads, a bounded wait, a
// lock that a rename over the archive does not lose, and no sidecar left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vroArchiveLock.h"
#include "engine/core/vroError.h"
#include "engine/core/vroStreams.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class ArchiveLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vro_lock_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    arc = (dir / "a.zip").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  fs::path dir;
  std::string arc;
};

}  // namespace

TEST_F(ArchiveLockTest, SecondTakerTimesOutWhileTheFirstHolds) {
  EXPECT_EQ(vro::TArchiveLock::LockFileOf(arc), (dir / ".a.zip.vro-lock").string());
  vro::TArchiveLock first, second;
  ASSERT_EQ(first.Acquire(arc, 0), 0);  // the archive need not exist
  EXPECT_TRUE(first.Held());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(second.Acquire(arc, 300), E_ARCHIVEBUSY);
  const Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_TRUE(Names().empty());  // the sidecar goes with its holder
  EXPECT_EQ(second.Acquire(arc, 0), 0);
}

TEST_F(ArchiveLockTest, AWaiterTakesTheLockOnceTheHolderLetsGo) {
  vro::TArchiveLock holder;
  ASSERT_EQ(holder.Acquire(arc, 0), 0);
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    holder.Release();
  });
  vro::TArchiveLock waiter;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(waiter.Acquire(arc, 10000), 0);
  EXPECT_GE(Clock::now() - start, 250ms);
  later.join();
}

// A commit renames a new file over the archive while the lock is held: a waiter must still
// be kept out, which a lock on the archive file itself would not do.
TEST_F(ArchiveLockTest, ReplacingTheArchiveDoesNotDropTheLock) {
  { std::ofstream(arc) << "old"; }
  vro::TArchiveLock holder, waiter;
  ASSERT_EQ(holder.Acquire(arc, 0), 0);
  TTempFileStream t(arc);
  t.WriteBuffer("new", 3);
  ASSERT_TRUE(t.Commit());
  EXPECT_EQ(waiter.Acquire(arc, 100), E_ARCHIVEBUSY);
  holder.Release();
  EXPECT_EQ(waiter.Acquire(arc, 0), 0);
}

// A sidecar whose holder ended without removing it (killed) is taken over and removed.
TEST_F(ArchiveLockTest, ASidecarLeftBehindIsTakenOverAndRemoved) {
  { std::ofstream(vro::TArchiveLock::LockFileOf(arc)) << ""; }
  {
    vro::TArchiveLock lock;
    EXPECT_EQ(lock.Acquire(arc, 0), 0);
  }
  EXPECT_TRUE(Names().empty());
}

// Many takers that each remove the sidecar when they let go: at no moment may two of them
// hold the lock, however their opening, locking and removing interleave.
TEST_F(ArchiveLockTest, HoldersNeverOverlap) {
  std::atomic<int> inside{0}, overlaps{0}, rounds{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 6; ++t)
    takers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        vro::TArchiveLock lock;
        if (lock.Acquire(arc, 20000) != 0) continue;
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
        ++rounds;
      }
    });
  for (std::thread& t : takers) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(rounds.load(), 240);
  EXPECT_TRUE(Names().empty());
}

TEST_F(ArchiveLockTest, AFolderThatCannotHoldTheSidecarIsReported) {
  vro::TArchiveLock lock;
  EXPECT_EQ(lock.Acquire((dir / "missing" / "a.zip").string(), 0), E_CREATEFILE);
  EXPECT_FALSE(lock.Held());
}
