/*
 * Tests the platform layer: millisecond tick counters, the temporary folder and unique temp files,
 * the running module's path, and conversion between calendar times and day-count doubles. It also
 * covers thread ids, named mutexes, a recursive critical section, and library loading with a
 * switch that makes a present library look absent. Each test cleans up through scoped objects such
 * as TestDir, NamedMutex and Library.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <cctype>
#include <set>
#include <thread>

#include "tests/common/TestDir.h"
#include "common/FileSystem.h"
#include "common/Library.h"
#include "common/Platform.h"
#include "common/Sync.h"
#include "common/Utils.h"

TEST(Platform, TickCountAdvancesInMilliseconds) {
  const uint64_t a = plat::TickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint64_t b = plat::TickCount64();
  // The 30 ms sleep can end a little early or late by the tick clock, so only a lower bound of 25
  // and a loose upper bound of 5000 are checked.
  EXPECT_GE(b - a, 25u);
  EXPECT_LT(b - a, 5000u);
  // The 32-bit counter is compared with the low 32 bits of the 64-bit one, and unsigned
  // subtraction keeps the difference small even if those bits wrap between the two calls.
  EXPECT_EQ(uint32_t(plat::TickCount() - uint32_t(b)) < 5000u, true);
}

TEST(Platform, TempFolderAndTempFiles) {
  const std::string temp = plat::TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(plat::IsPathSeparator(temp.back()));
  EXPECT_TRUE(plat::DirectoryExists(temp));
  TestDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // All twenty names go into one folder, so a reused name shows up as a failed insert into the
    // set.
    const std::string f = plat::CreateTempFile(dir.path(), "orv");
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(plat::FileExists(f));
    EXPECT_TRUE(names.insert(f).second) << f;
  }
  // A folder that does not exist makes CreateTempFile return an empty string instead of a name.
  EXPECT_EQ(plat::CreateTempFile(dir / "missing", "orv"), "");
}

TEST(Platform, ModuleFileIsThisProgram) {
  const std::string self = plat::ModuleFilePath();
  EXPECT_TRUE(plat::FileExists(self)) << self;
  EXPECT_EQ(plat::NameWithoutExtension(self), "test_common");
}

TEST(Platform, DateTimeValues) {
  struct Case {
    plat::LocalTime t;
    // The value counts days from 1899-12-30, with the time of day as the fraction: 29221.0 is
    // midnight on 1980-01-01 and 46368.25 is 06:00 on 2026-12-12.
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1980, 1, 1, 0, 0, 0, 0}, 29221.0},
      {{2000, 3, 1, 12, 0, 0, 0}, 36586.5},
      {{2026, 12, 12, 6, 0, 0, 0}, 46368.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(plat::ToDateTime(c.t), c.value) << c.t.Year;
    const plat::LocalTime back = plat::FromDateTime(c.value);
    // Milliseconds are left out, so only the fields down to seconds must survive the round trip.
    EXPECT_EQ(std::tie(back.Year, back.Month, back.Day, back.Hour, back.Minute, back.Second),
              std::tie(c.t.Year, c.t.Month, c.t.Day, c.t.Hour, c.t.Minute, c.t.Second))
        << c.value;
  }
  // Before 1899-12-30 the fraction is still the time of day: -1.25 is 1899-12-29 06:00.
  const plat::LocalTime early = plat::FromDateTime(-1.25);
  EXPECT_EQ(std::tie(early.Year, early.Month, early.Day, early.Hour), std::make_tuple(1899, 12, 29, 6));
  const plat::LocalTime now = plat::Now();
  EXPECT_GE(now.Year, 2024);
  // The current time is unknown, so only plausible ranges are checked.
  EXPECT_TRUE(now.Month >= 1 && now.Month <= 12 && now.Millisecond >= 0 && now.Millisecond < 1000);
}

TEST(Platform, ThreadIdsDiffer) {
  uint32_t other = 0;
  // join returns only after the thread has stored its id, so reading other afterwards sees that
  // value.
  std::thread([&] { other = plat::CurrentThreadId(); }).join();
  EXPECT_NE(other, plat::CurrentThreadId());
  EXPECT_NE(plat::CurrentThreadId(), 0u);
}

TEST(Sync, NamedMutexExistsWhileHeld) {
  const std::string name = "orv_test_mutex_" + std::to_string(plat::CurrentProcessId());
  // The process id in the name keeps test runs in other processes from seeing this mutex.
  EXPECT_FALSE(plat::NamedMutexExists(name));
  {
    plat::NamedMutex m(name);
    ASSERT_TRUE(m.valid());
    EXPECT_TRUE(plat::NamedMutexExists(name));
    {
      // A second object on a name that is already held is still valid, and destroying it must not
      // remove the name while the first object lives.
      plat::NamedMutex second(name);
      EXPECT_TRUE(second.valid());
    }
    EXPECT_TRUE(plat::NamedMutexExists(name));  // testing and a second holder leave it alone
    EXPECT_TRUE(plat::NamedMutexExists(name));
  }
  EXPECT_FALSE(plat::NamedMutexExists(name));
  EXPECT_FALSE(plat::NamedMutexExists(""));
}

TEST(Sync, CriticalSectionIsRecursive) {
  plat::CriticalSection cs;
  // Entering twice on one thread must not deadlock, which shows the section is recursive.
  cs.Enter();
  cs.Enter();
  cs.Leave();
  cs.Leave();
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // std::lock_guard needs lock and unlock on CriticalSection; four threads of 10000
        // increments must add up to exactly 40000, with no lost update.
        std::lock_guard<plat::CriticalSection> g(cs);
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 40000);
}

namespace {
int Answer() { return 42; }
}  // namespace

TEST(Library, MissingHookHidesALibrary) {
#ifdef _WIN32
  const std::string name = "cabinet.dll";  // present on every Windows (and in Wine)
  const std::string symbol = "FDICreate";
#else
  const std::string name = "orvtest.dll";
  const std::string symbol = "Answer";
  // Without a real library on this platform, the name is registered as a builtin whose only symbol
  // is the local Answer function.
  plat::RegisterBuiltinLibrary(name, {{"Answer", reinterpret_cast<void*>(&Answer)}});
#endif
  {
    std::string upper = name;  // DLL names ignore case
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    plat::Library lib(upper);
    ASSERT_TRUE(lib.loaded());
    EXPECT_NE(lib.Symbol(symbol), nullptr);
    EXPECT_EQ(lib.Symbol("NoSuchEntryPoint"), nullptr);
  }
  // While marked missing, the library fails to load although it exists, and its symbols resolve to
  // null.
  plat::SetLibraryMissing(name, true);
  {
    plat::Library lib(name);
    EXPECT_FALSE(lib.loaded());
    EXPECT_EQ(lib.Symbol(symbol), nullptr);
  }
  plat::SetLibraryMissing(name, false);
  EXPECT_TRUE(plat::Library(name).loaded());
  EXPECT_FALSE(plat::Library("orv-no-such-library.dll").loaded());
#ifndef _WIN32
  // The upper-case name still finds the builtin registration, and calling the returned pointer
  // must give 42.
  auto fn = reinterpret_cast<int (*)()>(plat::Library("ORVTEST.DLL").Symbol("Answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
#else
  (void)&Answer;
#endif
}
