/*
 * Tests path, string, size-formatting and file helpers, and the work-folder functions that create,
 * empty and remove per-run folders under the temporary folder. TempFolderOverride points the
 * temporary-folder environment variable elsewhere for one test and restores the previous state
 * when destroyed. The EmptyFolder tests build trees with read-only entries, hidden files,
 * directory links and undeletable entries. They check that only a genuine work folder is emptied,
 * that links are removed without being followed, and that one failure does not stop the rest.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/common/TestDir.h"
#include "common/FileSystem.h"
#include "common/Utils.h"

namespace {

// Points the temporary folder somewhere else for the life of the object.
class TempFolderOverride {
 public:
  // Records whether the variable existed and its value, so the destructor can restore exactly that
  // state, including leaving it unset.
  explicit TempFolderOverride(const std::string& value) {
    const char* old = std::getenv(kVar);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(value.c_str());
  }
  ~TempFolderOverride() { Set(had_ ? old_.c_str() : nullptr); }

 private:
#ifdef _WIN32
  static constexpr const char* kVar = "TMP";
  static void Set(const char* v) {
    // The Win32 environment and the C runtime's copy are separate, so both are set, for code that
    // reads either one.
    SetEnvironmentVariableA(kVar, v);
    _putenv_s(kVar, v ? v : "");
  }
#else
  static constexpr const char* kVar = "TMPDIR";
  static void Set(const char* v) {
    // A null value means the variable was unset before, so it is removed rather than set to an
    // empty string.
    if (v) setenv(kVar, v, 1);
    else unsetenv(kVar);
  }
#endif
  bool had_ = false;
  std::string old_;
};

// Expected size strings use whatever separator DecimalSeparator returns instead of a fixed point
// or comma.
std::string Dec() { return plat::DecimalSeparator(); }

}  // namespace

TEST(Utils, BackslashHelpers) {
  // An empty path stays empty rather than becoming a lone backslash.
  EXPECT_EQ(plat::IncludeBackslash(""), "");
  EXPECT_EQ(plat::IncludeBackslash("docs"), "docs\\");
  EXPECT_EQ(plat::IncludeBackslash("docs\\"), "docs\\");
  EXPECT_EQ(plat::ExcludeBackslash("docs\\"), "docs");
  EXPECT_EQ(plat::ExcludeBackslash("docs\\\\"), "docs\\");  // one only
  EXPECT_EQ(plat::ExcludeBackslash("docs"), "docs");
  EXPECT_EQ(plat::ExcludeBackslash(""), "");
  const std::string s = plat::PathSeparator();
  // IncludeSeparator and ExcludeSeparator use the platform separator, where the Backslash helpers
  // always use a backslash.
  EXPECT_EQ(plat::IncludeSeparator("x"), "x" + s);
  EXPECT_EQ(plat::IncludeSeparator("x" + s), "x" + s);
  EXPECT_EQ(plat::IncludeSeparator(""), "");
  EXPECT_EQ(plat::ExcludeSeparator("x" + s), "x");
}

TEST(Utils, NameWithoutExtensionCutsAtTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.tar.gz", "a.tar"},     {"x.gzip.gz", "x.gzip"}, {"readme", "readme"},
      {"C:\\dir.d\\file.zip", "file"}, {"dir.d\\noext", "noext"}, {"/tmp/a.b/c.txt", "c"},
      {".profile", ".profile"}, {"name.", "name"},       {"", ""},
  };
  // Dots in folder names are ignored, a name that starts with a dot keeps it, and a trailing dot
  // is cut.
  for (const auto& c : cases) EXPECT_EQ(plat::NameWithoutExtension(c.first), c.second) << c.first;
}

TEST(Utils, StringHelpers) {
  // LastPos gives the 1-based position of the last match, so the second backslash in a\b\c is 4,
  // and 0 means no match or an empty needle.
  EXPECT_EQ(plat::LastPos("\\", "a\\b\\c"), 4u);
  EXPECT_EQ(plat::LastPos("x", "abc"), 0u);
  EXPECT_EQ(plat::LastPos("", "abc"), 0u);
  EXPECT_EQ(plat::LastPos("abc", "abc"), 1u);
  // Matching ignores case, so ".ZIP" is replaced as well as ".zip".
  EXPECT_EQ(plat::ReplaceAll("Some.ZIP and some.zip", ".zip", ".jar"), "Some.jar and some.jar");
  EXPECT_EQ(plat::ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // replaced text is not searched again
  // An empty search string leaves the text unchanged instead of looping.
  EXPECT_EQ(plat::ReplaceAll("abc", "", "x"), "abc");
}

TEST(Utils, SupportedArchiveNames) {
  // Only the final extension counts and its case is ignored, so "x.Tar.Gz" passes on ".gz" while
  // "x.zip.txt" fails.
  for (const char* yes : {"a.zip", "A.ZIP", "x.jar", "x.cab", "x.lha", "x.LHZ", "x.tar", "x.gz", "x.gzip", "x.bh",
                          "x.Tar.Gz", "dir.zip\\x.zip"})
    EXPECT_TRUE(plat::IsSupportedArchiveName(yes)) << yes;
  for (const char* no : {"x.rar", "x.arj", "x.zip.txt", "zip", "x.tgz", ""})
    EXPECT_FALSE(plat::IsSupportedArchiveName(no)) << no;
}

TEST(Utils, FormatSizeTable) {
  const std::string d = Dec();
  // FormatSize shows bytes below 1024, and above that the largest unit up to Gb with one tenth cut
  // off, not rounded. 1536/1024 = 1.5 gives "1.5 Kb", and 2047/1024 = 1.999 gives "1.9 Kb".
  // 1100/1024 = 1.07 has a zero tenth, so no fraction is shown. Gb is the top unit, so 1.5 TiB
  // gives "1536 Gb".
  const std::pair<uint64_t, std::string> cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 Kb"},
      {1100, "1 Kb"},  // 0.07 Kb of remainder: no tenth to show
      {1536, "1" + d + "5 Kb"},
      {2047, "1" + d + "9 Kb"},  // real tenths, not the digits of the remainder
      {999000, "975" + d + "5 Kb"},
      {999001, "975" + d + "5 Kb"},  // the band between 999000 and 1 Mb stays in Kb
      {1048575, "1023" + d + "9 Kb"},
      {1048576, "1 Mb"},
      {1572864, "1" + d + "5 Mb"},
      {1073741823, "1023" + d + "9 Mb"},
      {1073741824, "1 Gb"},
      {5368709120ull, "5 Gb"},  // above 32 bits
      {1099511627776ull * 3 / 2, "1536 Gb"},
      {UINT64_MAX, "17179869183" + d + "9 Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FormatSize(c.first), c.second) << c.first;
}

TEST(Utils, FileSizeNeedsTheExactName) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "Data.bin", "123456"));
  ASSERT_TRUE(plat::CreateDirectories(dir / "sub"));
  // The size is reported only for a regular file named with its exact letter case, and is 0 for a
  // folder, a missing path or a case mismatch.
  EXPECT_EQ(plat::FileSize(dir / "Data.bin"), 6u);
  EXPECT_EQ(plat::FileSize(dir / "data.bin"), 0u);  // other letter case
  EXPECT_EQ(plat::FileSize(dir / "sub"), 0u);
  EXPECT_EQ(plat::FileSize(dir / "missing"), 0u);
  EXPECT_TRUE(plat::FileExistsNotEmpty(dir / "Data.bin"));
  ASSERT_TRUE(WriteText(dir / "empty", ""));
  // An empty file and a folder both count as not existing with content.
  EXPECT_FALSE(plat::FileExistsNotEmpty(dir / "empty"));
  EXPECT_FALSE(plat::FileExistsNotEmpty(dir / "sub"));
}

TEST(Utils, FolderEmptiness) {
  TestDir dir;
  ASSERT_TRUE(plat::CreateDirectories(dir / "empty"));
  ASSERT_TRUE(plat::CreateDirectories(dir / "full"));
  ASSERT_TRUE(WriteText(plat::JoinPath(dir / "full", "f"), "x"));
  EXPECT_TRUE(plat::FolderIsEmpty(dir / "empty"));
  EXPECT_FALSE(plat::FolderIsEmpty(dir / "full"));
  // A missing folder is not "empty", but FolderIsEmptyOrMissing accepts missing paths and plain
  // files.
  EXPECT_FALSE(plat::FolderIsEmpty(dir / "missing"));
  EXPECT_TRUE(plat::FolderIsEmptyOrMissing(dir / "empty"));
  EXPECT_TRUE(plat::FolderIsEmptyOrMissing(dir / "missing"));
  EXPECT_TRUE(plat::FolderIsEmptyOrMissing(plat::JoinPath(dir / "full", "f")));  // not a folder
  EXPECT_FALSE(plat::FolderIsEmptyOrMissing(dir / "full"));
}

TEST(Utils, SystemIconIndexTellsFoldersFromFiles) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "a.txt", "x"));
  const int folder = plat::SystemIconIndex(dir.path());
  const int file = plat::SystemIconIndex(dir / "a.txt");
  EXPECT_GE(folder, 0);
  EXPECT_GE(file, 0);
  // Both indices must be valid and differ, so the system tells a folder from a file.
  EXPECT_NE(folder, file);
}

TEST(WorkFolder, UniqueAcrossThreadsAndCalls) {
  std::mutex lock;
  std::set<std::string> made;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const std::string f = plat::CreateWorkFolder();
        std::lock_guard<std::mutex> g(lock);
        made.insert(f);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(made.size(), 200u);
  EXPECT_EQ(made.count(""), 0u);
  const std::string stem = plat::TempFolder() + "Orvane-";
  // Every name must start with the temp folder plus the work prefix, end in a separator, pass
  // IsWorkFolder, and be removable.
  for (const auto& f : made) {
    EXPECT_EQ(f.compare(0, stem.size(), stem), 0) << f;
    EXPECT_TRUE(plat::IsPathSeparator(f.back()));
    EXPECT_TRUE(plat::IsWorkFolder(f)) << f;
    EXPECT_TRUE(plat::RemoveWorkFolder(f)) << f;
    EXPECT_FALSE(plat::DirectoryExists(f));
  }
}

TEST(WorkFolder, ReportsFailure) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "file", "x"));
  TempFolderOverride temp(plat::JoinPath(dir / "file", "tmp"));  // cannot exist under a file
  // The override sends the temp folder below a plain file, so creation must fail and report it
  // with an empty string.
  EXPECT_EQ(plat::CreateWorkFolder(), "");
}

TEST(EmptyFolder, EmptiesAWorkFolderDeeply) {
  const std::string work = plat::CreateWorkFolder();
  ASSERT_FALSE(work.empty());
  const std::string sub = work + "sub";
  ASSERT_TRUE(plat::CreateDirectories(plat::JoinPath(sub, "deeper")));
  ASSERT_TRUE(WriteText(work + "a.txt", "a"));
  ASSERT_TRUE(WriteText(plat::JoinPath(plat::JoinPath(sub, "deeper"), "b.txt"), "b"));
  ASSERT_TRUE(WriteText(plat::JoinPath(sub, "ro.txt"), "r"));
  // Read-only is set on a file and on its folder, and EmptyFolder must still delete both.
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(plat::JoinPath(sub, "ro.txt"), 1500000000, plat::faReadOnly));
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(sub, 1500000000, plat::faReadOnly));
  // A dot-file must go too, so hidden-style names are not skipped.
  ASSERT_TRUE(WriteText(work + ".hidden", "h"));

  EXPECT_TRUE(plat::EmptyFolder(work));
  EXPECT_TRUE(plat::FolderIsEmpty(work));
  EXPECT_TRUE(plat::DirectoryExists(work));  // only the contents go
  EXPECT_TRUE(plat::RemoveWorkFolder(work));
  EXPECT_FALSE(plat::DirectoryExists(work));
}

TEST(EmptyFolder, RefusesAnythingButAWorkFolder) {
  const std::string work = plat::CreateWorkFolder();
  ASSERT_FALSE(work.empty());
  // The path without its trailing separator, which some refused cases build on.
  const std::string bare = plat::ExcludeSeparator(work);
  // A neighbour whose name starts with the work folder's name.
  const std::string neighbour = bare + "0";
  ASSERT_TRUE(plat::CreateDirectories(neighbour));
  ASSERT_TRUE(WriteText(plat::JoinPath(neighbour, "keep.txt"), "k"));
  ASSERT_TRUE(WriteText(work + "mine.txt", "m"));
  TestDir outside;
  ASSERT_TRUE(plat::CreateDirectories(outside / "Orvane-1"));
  ASSERT_TRUE(WriteText(plat::JoinPath(outside / "Orvane-1", "keep.txt"), "k"));
  ASSERT_TRUE(plat::CreateDirectories(work + "Orvane-2"));
  ASSERT_TRUE(WriteText(plat::JoinPath(work + "Orvane-2", "x"), "x"));

  const std::string s = plat::PathSeparator();
#ifdef _WIN32
  const std::string root = "C:\\";
#else
  const std::string root = "/";
#endif
  // Each path must be refused without anything deleted: an empty path, the root, the temp folder
  // itself, and work plus ".." which leads back to the temp folder.
  const std::string refused[] = {
      "",
      root,
      plat::TempFolder(),
      bare,                                   // no trailing separator: would also match the neighbour
      plat::TempFolder() + "Orvane-" + s,     // the bare stem
      plat::IncludeSeparator(outside / "Orvane-1"),  // not inside the temporary folder
      work + "Orvane-2" + s,                   // not directly inside it
      work + ".." + s,
  };
  for (const auto& f : refused) EXPECT_FALSE(plat::EmptyFolder(f)) << "'" << f << "'";
  // The refusals left every planted file in place, including the work folder's own file.
  EXPECT_TRUE(plat::FileExists(plat::JoinPath(neighbour, "keep.txt")));
  EXPECT_TRUE(plat::FileExists(plat::JoinPath(outside / "Orvane-1", "keep.txt")));
  EXPECT_TRUE(plat::FileExists(work + "mine.txt"));
  EXPECT_TRUE(plat::FileExists(plat::JoinPath(work + "Orvane-2", "x")));

  EXPECT_TRUE(plat::RemoveWorkFolder(work));
  // The neighbour is not a work folder, so TestDir's helper removes it.
  TestDir::Remove(neighbour);
}

TEST(EmptyFolder, RemovesLinksWithoutEnteringThem) {
  TestDir outside;
  ASSERT_TRUE(WriteText(outside / "precious.txt", "p"));
  const std::string work = plat::CreateWorkFolder();
  ASSERT_FALSE(work.empty());
  // Some systems cannot create directory links; the work folder is then removed before skipping,
  // so nothing is left behind.
  if (!MakeDirLink(outside.path(), work + "link")) {
    plat::RemoveWorkFolder(work);
    GTEST_SKIP() << "no directory links here";
  }
  // The link is removed from the work folder while the target's file survives, so EmptyFolder did
  // not follow it.
  EXPECT_TRUE(plat::EmptyFolder(work));
  EXPECT_TRUE(plat::FolderIsEmpty(work));
  EXPECT_TRUE(plat::FileExists(outside / "precious.txt"));
  EXPECT_TRUE(plat::RemoveWorkFolder(work));

  // A link named like a work folder is not one.
  const std::string fake = plat::TempFolder() + "Orvane-link-" + std::to_string(plat::CurrentProcessId());
  ASSERT_TRUE(MakeDirLink(outside.path(), fake));
  // The name has the work prefix but the path is a link, so it must be refused and the target left
  // alone.
  EXPECT_FALSE(plat::EmptyFolder(fake + plat::PathSeparator()));
  EXPECT_TRUE(plat::FileExists(outside / "precious.txt"));
  plat::RemoveFolder(fake);
}

TEST(EmptyFolder, CarriesOnPastAFailure) {
  const std::string work = plat::CreateWorkFolder();
  ASSERT_FALSE(work.empty());
  ASSERT_TRUE(WriteText(work + "a.txt", "a"));
  ASSERT_TRUE(WriteText(work + "z.txt", "z"));
  ASSERT_TRUE(plat::CreateDirectories(work + "stuck"));
  ASSERT_TRUE(WriteText(plat::JoinPath(work + "stuck", "held.txt"), "h"));
#ifdef _WIN32
  // An open handle without delete sharing makes the deletion fail.
  HANDLE held = CreateFileA((work + "stuck\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  // Root ignores permissions, so no deletion failure can be forced.
  if (geteuid() == 0) {
    plat::RemoveWorkFolder(work);
    GTEST_SKIP() << "root may delete anything: no failure to provoke";
  }
  std::filesystem::permissions(work + "stuck", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Clearing read-only adds the owner's write bit back, so take reading away instead.
  std::filesystem::permissions(work + "stuck", std::filesystem::perms::none);
#endif
  // The stuck folder makes the call report failure, yet the files around it are still deleted.
  EXPECT_FALSE(plat::EmptyFolder(work));
  EXPECT_FALSE(plat::FileExists(work + "a.txt"));
  EXPECT_FALSE(plat::FileExists(work + "z.txt"));
#ifdef _WIN32
  CloseHandle(held);
#else
  // Full rights are given back so that the work folder can be removed afterwards.
  std::filesystem::permissions(work + "stuck", std::filesystem::perms::owner_all);
#endif
  EXPECT_TRUE(plat::RemoveWorkFolder(work));
}
