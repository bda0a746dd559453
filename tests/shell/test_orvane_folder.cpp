// The archive folder's portable answers: column and category texts, the archive behind a
// folder path, member expansion, drops turned into add operations, and the shared archive
// closed by its last folder only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/OrvaneFolder.h"
#include "tests/shell/FakeCompressedFile.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// Builds a fake compressed file named "x.zip" whose members carry only names.
plat::ComRef<TFakeCompressedFile> Fake(const std::vector<std::string>& names) {
  std::vector<FakeMember> members(names.size());
  for (size_t i = 0; i < names.size(); ++i) members[i].Name = names[i];
  return plat::ComRef<TFakeCompressedFile>::Attach(new TFakeCompressedFile("x.zip", std::move(members)));
}

// Columns 0 to 5 have state 16 and columns 6 to 9 have state 128; only columns 0, 2, 3 and 4 may
// be categorized.
TEST(OrvaneFolder, ColumnsShowSixAndOfferFourInTheChooser) {
  const char* titles[] = {"Name", "Type", "Compressed Size", "Uncompressed Size", "Date Modified",
                          "Attributes", "Comments", "Method", "Ratio", "Crc"};
  for (int c = 0; c < kOrvaneColumnCount; ++c) {
    EXPECT_EQ(OrvaneColumnTitle(c), titles[c]);
    EXPECT_EQ(OrvaneColumnState(c), c < 6 ? 16u : 128u) << c;
  }
  EXPECT_EQ(OrvaneColumnTitle(10), "");  // how the view finds the column count
  for (int c : {0, 2, 3, 4}) EXPECT_TRUE(OrvaneCanCategorizeOn(c));
  for (int c : {1, 5, 6, 9}) EXPECT_FALSE(OrvaneCanCategorizeOn(c));
}

TEST(OrvaneFolder, CategoryNames) {
  struct Case {
    int categorizer, number;
    const char* name;
  } cases[] = {
      {0, 0, "Other"},           {0, 1, "A"},                {0, 26, "Z"},
      {2, 1, "Tiny"},            {3, 6, "Gignatic"},         {2, 7, "Folders"},
      {3, 8, "?"},               {2, 0, "?"},                {4, 1, "Today"},
      {4, 2, "Yesterday"},       {4, 7, "Earlier This Week"}, {4, 17, "Last Week"},
      {4, 67, "Six Weeks Ago"},  {4, 77, "Some Weeks Ago"},  {4, 131, "Last Month"},
      {4, 1031, "Teen Months Ago"}, {4, 1231, "Some Months Ago"}, {4, 1255, "Last Year"},
      {4, 11255, "Eleven Years Ago"}, {4, 12255, "Some Years Ago"}, {4, 5, "5 Days Ago"},
      {1, 3, ""},                {7, 1, ""},
  };
  // Categorizer 0 maps 1 to 26 onto letters and 0 onto "Other". Out-of-range numbers for the size
  // categorizers give "?". Categorizer 4 gives named periods, and 5 falls through to a count of
  // days. Categorizers 1 and 7 give no name at all.
  for (const Case& c : cases)
    EXPECT_EQ(OrvaneCategoryName(c.categorizer, c.number), c.name) << c.categorizer << "/" << c.number;
}

// Path components are dropped from the end until a name has an extension: x.zip\docs\img gives
// x.zip, but x.zip\v1.2\img stops at v1.2.
TEST(OrvaneFolder, AFolderInsideAnArchiveNamesTheArchive) {
  const fs::path base = fs::temp_directory_path();
  const std::string zip = (base / "x.zip").string();
  EXPECT_EQ(NormaliseArchiveFileName(zip), zip);
  EXPECT_EQ(NormaliseArchiveFileName((base / "x.zip" / "docs" / "img").string()), zip);
  EXPECT_EQ(NormaliseArchiveFileName((base / "x.zip" / "v1.2" / "img").string()),
            (base / "x.zip" / "v1.2").string());  // a dotted folder reads as the archive
  // A name without any extension ends at the root, which no longer changes.
  EXPECT_EQ(NormaliseArchiveFileName((base / "plain" / "folder").string()), base.root_path().string());
}

// Only members starting with exactly "docs\" match. "Docs\b.txt" differs in case and "docsx\d.txt"
// lacks the backslash, while members in subfolders are kept. Each name ends with CRLF.
TEST(OrvaneFolder, ExpandsMembersByExactPrefix) {
  auto file = Fake({"docs\\a.txt", "Docs\\b.txt", "docs\\sub\\c.txt", "docsx\\d.txt", "e.txt"});
  EXPECT_EQ(ExpandFolderMembers(*file.Get(), "docs\\"), "docs\\a.txt\r\ndocs\\sub\\c.txt\r\n");
  EXPECT_EQ(ExpandFolderMembers(*file.Get(), "none\\"), "");
}

// One folder gives AddFolder and one file gives AddFiles. A mix gives AddItems with the names
// joined by ';' in the order given. Each drop opens the archive exactly once.
TEST(OrvaneFolder, DropsBecomeOneAddOperation) {
  const fs::path dir = fs::temp_directory_path() / "orv_drop_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "b.txt") << "b";
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string(),
                    folder = (dir / "folder").string();
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> call;  // op, list, destination
  } cases[] = {
      {{folder}, {"AddFolder", folder, "docs"}},
      {{a}, {"AddFiles", a, "docs"}},
      {{a, folder, b}, {"AddItems", a + ";" + folder + ";" + b, "docs"}},
  };
  for (const Case& c : cases) {
    auto file = Fake({});
    EXPECT_TRUE(AddDroppedFiles(*file.Get(), "x.zip", "docs", c.names));
    EXPECT_EQ(file->Opens, 1);
    ASSERT_EQ(file->Adds.size(), 1u);
    EXPECT_EQ(file->Adds[0], c.call);
  }
  // An empty drop returns false without opening the archive.
  auto file = Fake({});
  EXPECT_FALSE(AddDroppedFiles(*file.Get(), "x.zip", "", {}));
  EXPECT_TRUE(file->Adds.empty());
  EXPECT_EQ(file->Opens, 0);
  fs::remove_all(dir);
}

// Folders share one TOrvaneArchive through a shared_ptr, and the compressed file is closed only
// when the last share goes.
TEST(OrvaneFolder, SharedArchiveClosesWithItsLastFolderAndNeverDuringACall) {
  auto file = Fake({"a.txt"});
  auto parent = std::make_shared<TOrvaneArchive>(plat::ComRef<IBasePlugin>(),
                                                 plat::ComRef<IBaseCompressedFile>::Share(file.Get()));
  auto child = parent;  // a subfolder adopts its parent's archive
  parent.reset();       // the parent's view goes away while the child still lists
  EXPECT_EQ(file->Closes, 0);
  // The child's share keeps the archive usable after the parent has let go.
  EXPECT_EQ(child->Use([](IBaseCompressedFile& f) { return f.GetCount(); }), 1);

  // The last folder lets go while another thread's call runs: closing waits for it.
  std::atomic<bool> inside{false}, release{false};
  std::atomic<int> closesSeenInside{-1};
  // The worker copies the share into keep, so the archive stays alive for as long as Use runs.
  std::thread worker([&, keep = child] {
    keep->Use([&](IBaseCompressedFile&) {
      inside = true;
      while (!release) std::this_thread::yield();
      // Read inside the call after the main thread's child.reset(), when closing has not happened
      // yet.
      closesSeenInside = file->Closes;
      return 0;
    });
  });
  while (!inside) std::this_thread::yield();
  child.reset();  // the worker still holds one share
  release = true;
  worker.join();
  EXPECT_EQ(closesSeenInside, 0);
  // The single close happens when the worker's copy is released after Use returns.
  EXPECT_EQ(file->Closes, 1);
}

}  // namespace

namespace {

// Tree() returns the same tree object until Invalidate(); "docs" holds only a.txt directly, since
// b.txt lies in docs\sub.
TEST(OrvaneFolder, TreeIsBuiltOncePerListing) {
  auto file = Fake({"docs\\a.txt", "docs\\sub\\b.txt", "c.txt"});
  TOrvaneArchive archive(plat::ComRef<IBasePlugin>(), plat::ComRef<IBaseCompressedFile>::Share(file.Get()));
  auto first = archive.Tree();
  ASSERT_NE(first->Find("docs"), nullptr);
  EXPECT_EQ(first->Find("docs")->Files.size(), 1u);
  EXPECT_EQ(archive.Tree(), first);  // the same listing: the same tree
  archive.Invalidate();
  EXPECT_NE(archive.Tree(), first);
}

}  // namespace
