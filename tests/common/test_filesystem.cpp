/*
 * Checks the platform file-system layer against real files in a TestDir. Covered are folder
 * listing with attributes, sizes and times; links, which are reported but not followed; existence
 * checks; exclusive folder creation and removal; read-only handling in replace and remove;
 * appends; and path splitting and joining. Where platforms differ, #ifdef picks the expected
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/common/TestDir.h"
#include "common/FileSystem.h"

namespace {

// Returns a pointer into list, or null when no entry has that exact name; it stays valid only
// while list is unchanged.
const plat::FileInfo* Find(const std::vector<plat::FileInfo>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const plat::FileInfo& f) { return f.Name == name; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// The folder holds four entries: a plain file, a read-only file with a set time, a subfolder and a
// hidden file.
TEST(FileSystem, ListsEntriesWithAttributesSizesAndTimes) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "plain.txt", "12345"));
  ASSERT_TRUE(WriteText(dir / "locked.txt", "x"));
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "locked.txt", 1700000000, plat::faReadOnly));
  ASSERT_TRUE(plat::CreateDirectories(dir / "sub"));
#ifdef _WIN32
  ASSERT_TRUE(WriteText(dir / "secret", "x"));
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "secret", 1700000000, plat::faHidden));
#else
  // On POSIX a hidden file is made by naming it with a leading dot, not by setting an attribute.
  ASSERT_TRUE(WriteText(dir / ".secret", "x"));
#endif

  std::vector<plat::FileInfo> list;
  ASSERT_TRUE(plat::ListFolder(dir.path(), list));
  // The listing must leave out "." and "..", so exactly the four entries made above appear.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_FALSE(Find(list, ".") || Find(list, ".."));

  const auto* plain = Find(list, "plain.txt");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Size, 5u);
  EXPECT_FALSE(plain->Attributes & (plat::faReadOnly | plat::faHidden | plat::faDirectory | plat::faReparsePoint));

  const auto* locked = Find(list, "locked.txt");
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->Attributes & plat::faReadOnly);
  // MTime is compared in the same whole seconds passed to SetFileTimeAndAttributes.
  EXPECT_EQ(locked->MTime, 1700000000);

  const auto* sub = Find(list, "sub");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->IsDirectory());
  // A folder is listed with size 0.
  EXPECT_EQ(sub->Size, 0u);

#ifdef _WIN32
  const auto* hidden = Find(list, "secret");
#else
  const auto* hidden = Find(list, ".secret");
#endif
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->Attributes & plat::faHidden);
  EXPECT_FALSE(hidden->IsDirectory());

  // Setting attributes to 0 must clear read-only.
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "locked.txt", 1600000000, 0));
  plat::FileInfo info;
  ASSERT_TRUE(plat::GetFileInfo(dir / "locked.txt", info));
  EXPECT_FALSE(info.Attributes & plat::faReadOnly);
  EXPECT_EQ(info.MTime, 1600000000);
  // GetFileInfo fills Name with the base name only.
  EXPECT_EQ(info.Name, "locked.txt");
}

TEST(FileSystem, LinksAreReportedNotFollowed) {
  TestDir dir;
  ASSERT_TRUE(plat::CreateDirectories(dir / "target"));
  ASSERT_TRUE(WriteText(plat::JoinPath(dir / "target", "inside.txt"), "data"));
  // Skipped, not failed, where MakeDirLink cannot make a working link.
  if (!MakeDirLink(dir / "target", dir / "link")) GTEST_SKIP() << "no directory links here";

  plat::FileInfo info;
  ASSERT_TRUE(plat::GetFileInfo(dir / "link", info));
  EXPECT_TRUE(info.IsLink());
  std::vector<plat::FileInfo> list;
  ASSERT_TRUE(plat::ListFolder(dir.path(), list));
  const auto* link = Find(list, "link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->IsLink());
  // The link is reported by itself, with size 0, not as its target folder.
  EXPECT_EQ(link->Size, 0u);

  // Removing the link leaves its target and contents alone.
  EXPECT_TRUE(plat::RemoveFolder(dir / "link"));
  EXPECT_FALSE(plat::GetFileInfo(dir / "link", info));
  EXPECT_TRUE(plat::FileExists(plat::JoinPath(dir / "target", "inside.txt")));
}

TEST(FileSystem, ExistenceTests) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "f", ""));
  EXPECT_TRUE(plat::FileExists(dir / "f"));
  EXPECT_FALSE(plat::DirectoryExists(dir / "f"));
  EXPECT_TRUE(plat::DirectoryExists(dir.path()));
  // FileExists is false for a folder, and DirectoryExists is false for a file.
  EXPECT_FALSE(plat::FileExists(dir.path()));
  EXPECT_FALSE(plat::FileExists(dir / "missing"));
  // An empty path counts as missing.
  EXPECT_FALSE(plat::FileExists(""));
  std::vector<plat::FileInfo> list;
  EXPECT_FALSE(plat::ListFolder(dir / "missing", list));
}

TEST(FileSystem, ExclusiveFolderCreationAndRemoval) {
  TestDir dir;
  EXPECT_TRUE(plat::CreateDirectoryExclusive(dir / "one"));
  // Exclusive creation fails when the folder already exists and when its parent is missing.
  EXPECT_FALSE(plat::CreateDirectoryExclusive(dir / "one"));  // already there: not shared
  EXPECT_FALSE(plat::CreateDirectoryExclusive(plat::JoinPath(dir / "no", "parent")));
  EXPECT_TRUE(plat::CreateDirectories(plat::JoinPath(plat::JoinPath(dir / "a", "b"), "c")));
  // RemoveFolder removes only an empty folder; "a" and "b" are left for TestDir to remove.
  EXPECT_FALSE(plat::RemoveFolder(dir / "a"));  // not empty
  EXPECT_TRUE(plat::RemoveFolder(plat::JoinPath(plat::JoinPath(dir / "a", "b"), "c")));
  EXPECT_TRUE(plat::RemoveFolder(dir / "one"));
  EXPECT_FALSE(plat::DirectoryExists(dir / "one"));
}

TEST(FileSystem, RemoveAndReplaceClearReadOnly) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "ro", "old"));
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "ro", 1500000000, plat::faReadOnly));
  ASSERT_TRUE(WriteText(dir / "new", "new"));
  // ReplaceFile must overwrite a read-only destination and move the source away.
  EXPECT_TRUE(plat::ReplaceFile(dir / "new", dir / "ro"));
  EXPECT_EQ(ReadText(dir / "ro"), "new");
  EXPECT_FALSE(plat::FileExists(dir / "new"));
  // The file is made read-only again so that RemoveFile has to deal with the attribute too.
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "ro", 1500000000, plat::faReadOnly));
  EXPECT_TRUE(plat::RemoveFile(dir / "ro"));
  EXPECT_FALSE(plat::FileExists(dir / "ro"));
}

TEST(FileSystem, AppendAndSave) {
  TestDir dir;
  // The first append creates the file.
  EXPECT_TRUE(plat::AppendToFile(dir / "log", "one\r\n"));
  EXPECT_TRUE(plat::AppendToFile(dir / "log", "two\r\n"));
  EXPECT_EQ(ReadText(dir / "log"), "one\r\ntwo\r\n");
  // SaveBytesToFile replaces the whole contents and keeps the embedded NUL byte.
  EXPECT_TRUE(plat::SaveBytesToFile(dir / "log", std::string("a\0b", 3)));
  EXPECT_EQ(ReadText(dir / "log"), std::string("a\0b", 3));
  // Appending to a folder fails.
  EXPECT_FALSE(plat::AppendToFile(dir.path(), "x"));  // a folder
  std::string bytes;
  EXPECT_FALSE(plat::LoadFileBytes(dir / "missing", bytes));
}

TEST(FileSystem, PathPieces) {
  const std::string s = plat::PathSeparator();
  struct Case {
    std::string path, parent, base;
  } cases[] = {
      {s + "a" + s + "b", s + "a", "b"},
      {s + "a" + s + "b" + s, s + "a", "b"},
      {s + "a", s, "a"},
      {"a", "", "a"},
      {s, "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::ParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(plat::BaseName(c.path), c.base) << c.path;
  }
  EXPECT_EQ(plat::JoinPath("x", "y"), "x" + s + "y");
  // JoinPath adds no second separator, and with an empty first part it returns the name alone.
  EXPECT_EQ(plat::JoinPath("x" + s, "y"), "x" + s + "y");
  EXPECT_EQ(plat::JoinPath("", "y"), "y");
#ifdef _WIN32
  // A drive root counts as its own parent's top, and has no parent itself.
  EXPECT_EQ(plat::ParentFolder("C:\\x"), "C:\\");
  EXPECT_EQ(plat::ParentFolder("C:\\"), "");
  // On Windows, names compare case-insensitively and both slash forms count as the same.
  EXPECT_TRUE(plat::PathNamesEqual("C:\\Temp/X", "c:/temp\\x"));
#else
  // On POSIX, names differing only in case are different.
  EXPECT_FALSE(plat::PathNamesEqual("/tmp/X", "/tmp/x"));
#endif
}
