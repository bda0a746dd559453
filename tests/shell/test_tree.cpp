/*
 * Checks TOrvaneFolderTree built from a flat list of backslash paths. Find looks a folder up by
 * its path, and each folder lists its Files and SubFolders as entries that carry a name and the
 * index of the list entry that produced them. The tests cover leading and trailing backslashes,
 * folder names compared without case, and empty or "." components.
 */
#include <gtest/gtest.h>

#include "shell/OrvaneTree.h"

namespace {
// Renders each entry as name#index, so "docs#1" is the folder docs, first seen in list entry 1.
std::vector<std::string> Names(const std::vector<TOrvaneFolderTree::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name + "#" + std::to_string(e.Index));
  return out;
}
using V = std::vector<std::string>;
}  // namespace

TEST(FolderTree, ListsFilesAndSubfoldersOfEachFolder) {
  const TOrvaneFolderTree tree({"readme.txt", "docs\\a.txt", "docs\\old\\b.txt", "src\\", "docs\\c.txt",
                                "\\x.txt", "empty\\"});
  const auto* top = tree.Find("");
  ASSERT_TRUE(top);
  EXPECT_EQ(Names(top->Files), (V{"readme.txt#0", "x.txt#5"}));  // a leading "\" is dropped
  // docs takes index 1 from its first file, not from a later one; src and empty come from their
  // own directory entries, 3 and 6.
  EXPECT_EQ(Names(top->SubFolders), (V{"docs#1", "src#3", "empty#6"}));
  const auto* docs = tree.Find("docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(Names(docs->Files), (V{"a.txt#1", "c.txt#4"}));
  EXPECT_EQ(Names(docs->SubFolders), (V{"old#2"}));
  ASSERT_TRUE(tree.Find("docs\\old\\"));
  // Find also ignores a leading or trailing backslash in the path it is given.
  EXPECT_EQ(Names(tree.Find("\\docs\\old")->Files), (V{"b.txt#2"}));
  const auto* empty = tree.Find("empty");  // a directory entry alone: an empty folder
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Files.empty() && empty->SubFolders.empty());
  EXPECT_EQ(tree.Find("nothere"), nullptr);
}

TEST(FolderTree, FolderNamesCompareWithoutCaseEverywhere) {
  const TOrvaneFolderTree tree({"a\\b.txt", "A\\c.txt", "Docs\\", "DOCS\\f.txt", "docs\\g.txt"});
  const auto* top = tree.Find("");
  EXPECT_EQ(Names(top->SubFolders), (V{"a#0", "Docs#2"}));  // the first form seen
  EXPECT_EQ(Names(tree.Find("a")->Files), (V{"b.txt#0", "c.txt#1"}));
  EXPECT_EQ(Names(tree.Find("docs")->Files), (V{"f.txt#3", "g.txt#4"}));
}

TEST(FolderTree, EmptyComponentsNeverMakeSelfContainingFolders) {
  // Entries 0, 1 and 3 add nothing, and the doubled backslash in entry 4 gives c no subfolder.
  const TOrvaneFolderTree tree({"\\", "\\\\", "a\\\\b.txt", "", "c\\\\"});
  const auto* top = tree.Find("");
  EXPECT_TRUE(top->Files.empty());
  EXPECT_EQ(Names(top->SubFolders), (V{"a#2", "c#4"}));
  EXPECT_EQ(Names(tree.Find("a")->Files), (V{"b.txt#2"}));
  EXPECT_TRUE(tree.Find("c")->SubFolders.empty());
}

TEST(FolderTree, DotComponentsNameTheFolderTheyAreIn) {
  const TOrvaneFolderTree tree({".\\", ".\\data\\", ".\\data\\big.dat", ".\\README.txt", "data\\.\\x.txt"});
  const auto* top = tree.Find("");
  EXPECT_EQ(Names(top->SubFolders), (V{"data#1"}));
  EXPECT_EQ(Names(top->Files), (V{"README.txt#3"}));
  EXPECT_EQ(Names(tree.Find("data")->Files), (V{"big.dat#2", "x.txt#4"}));
}
