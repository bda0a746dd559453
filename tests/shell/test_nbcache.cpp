// The item cache: keys without regard to letter case, entries dropped when their archive
// changes on disk, nothing kept for an archive that cannot be examined, and use from
// several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "shell/bCaching.h"

namespace fs = std::filesystem;

namespace {

class NBCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test: ctest runs the tests of this suite in parallel processes.
    archive_ = (fs::temp_directory_path() /
                ("orv_nbcache_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 ".zip")).string();
    Rewrite("first contents");
  }
  void TearDown() override { fs::remove(archive_); }
  // Replacing the contents also changes the file's size, which the cache compares.
  void Rewrite(const std::string& bytes) { std::ofstream(archive_, std::ios::binary) << bytes; }
  TNBCachedItem Item(const std::string& name, uint32_t size) {
    TNBCachedItem i;
    i.FileName = name;
    i.UncompressedSize = size;
    i.Crc = "1234";
    return i;
  }

  TNBCache cache_;
  std::string archive_;
};

TEST_F(NBCacheTest, KeysIgnoreLetterCase) {
  // The stored key differs from the keys looked up only in letter case; a different path below the
  // archive still misses.
  const std::string key = archive_ + "\\\\Readme.TXT";
  cache_.Store(archive_, key, Item("Readme.TXT", 10));
  TNBCachedItem got;
  ASSERT_TRUE(cache_.Load(archive_, archive_ + "\\\\readme.txt", got));
  EXPECT_EQ(got.UncompressedSize, 10u);
  EXPECT_TRUE(cache_.Contains(archive_, archive_ + "\\\\README.TXT"));
  EXPECT_FALSE(cache_.Contains(archive_, archive_ + "\\docs\\readme.txt"));
  cache_.UpdateComment(archive_, key, "new comment");
  ASSERT_TRUE(cache_.Load(archive_, key, got));
  EXPECT_EQ(got.Comment, "new comment");
}

TEST_F(NBCacheTest, ChangedArchiveDropsItsEntries) {
  const std::string key = archive_ + "\\\\a.txt";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"size", [&] { Rewrite("longer contents than before"); }},
      {"last-write time", [&] { fs::last_write_time(archive_, fs::last_write_time(archive_) + std::chrono::hours(1)); }},
      {"removed", [&] { fs::remove(archive_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the archive before each case, because the previous case changed or removed it.
    Rewrite("first contents");
    cache_.Store(archive_, key, Item("a.txt", 1));
    ASSERT_TRUE(cache_.Contains(archive_, key));
    c.change();
    // The entry vanishes once the archive's size, its time or its existence no longer match what
    // was stored.
    EXPECT_FALSE(cache_.Contains(archive_, key));
    TNBCachedItem got;
    EXPECT_FALSE(cache_.Load(archive_, key, got));
  }
  // An archive that cannot be examined keeps nothing.
  cache_.Store(archive_, key, Item("a.txt", 1));
  // The loop's last case removed the archive, so this Store keeps nothing; a count of zero shows
  // that the stale entries were dropped and not merely hidden.
  EXPECT_EQ(cache_.Count(), 0u);
}

TEST_F(NBCacheTest, SeveralThreadsShareIt) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // i % 50 gives each thread 50 keys, so 4 threads leave 200 entries; repeated stores to one
        // key replace it.
        const std::string key = archive_ + "\\\\f" + std::to_string(t) + "_" + std::to_string(i % 50);
        cache_.Store(archive_, key, Item("f", static_cast<uint32_t>(i)));
        TNBCachedItem got;
        // A thread's own fresh entry must be found despite the other threads' writes.
        EXPECT_TRUE(cache_.Load(archive_, key, got));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(cache_.Count(), 200u);
}

}  // namespace
