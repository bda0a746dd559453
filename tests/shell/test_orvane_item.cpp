// Archive items: loading through the compressed file and the cache, cache keys, column
// texts, ordering, categories, attributes by archive type, renames and identifiers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/shell/FakeCompressedFile.h"
#include "common/Platform.h"
#include "common/Utils.h"
#include "shell/OrvaneItem.h"
#include "shell/bCaching.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the folder an item belongs to: it supplies the compressed file, the archive file
// name and the folder path, and no plugin.
class TFakeFolder : public IOrvaneFolder {
 public:
  TFakeFolder(IBaseCompressedFile* f, std::string archive, std::string path)
      : file_(f), archive_(std::move(archive)), path_(std::move(path)) {}
  IBaseCompressedFile* FolderCompressedFile() override { return file_; }
  IBasePlugin* FolderPlugin() override { return nullptr; }
  std::string ArchiveFileName() const override { return archive_; }
  std::string ArchiveFolderPath() const override { return path_; }

 private:
  IBaseCompressedFile* file_;
  std::string archive_, path_;
};

// Noon of the given day as a date-time value.
double Days(int y, int m, int d) { return plat::ToDateTime({y, m, d, 12, 0, 0, 0}); }

class OrvaneItemTest : public ::testing::Test {
 protected:
  // A real file is written at the archive path so the cache has a size and time to compare. The
  // fake holds three members: a "docs\" folder entry, a read-only readme with a comment, and a
  // large top.bin.
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    archive_ = (fs::temp_directory_path() / ("orv_item_" + test + ".zip")).string();
    std::ofstream(archive_) << "archive";
    auto member = [](const char* name, uint32_t packed, uint32_t size, double date) {
      FakeMember m;
      m.Name = name, m.Packed = packed, m.Size = size, m.Date = date;
      return m;
    };
    FakeMember readme = member("docs\\readme.txt", 400, 1000, Days(2024, 3, 2));
    readme.ReadOnly = true;
    readme.Comment = "note";
    file_ = new TFakeCompressedFile(archive_, {member("docs\\", 0, 0, Days(2024, 3, 1)), readme,
                                               member("top.bin", 7000000, 12000000, Days(2025, 1, 1))});
    // The cache is shared by every test in the process, so earlier entries are cleared first.
    NBCache().Clear();
  }
  void TearDown() override {
    // file_ was created with new and is released here; the folders made by Load only borrow the
    // pointer.
    file_->Release();
    fs::remove(archive_);
  }
  // Each call replaces folder_ with a new folder; a non-empty archive overrides the archive name,
  // and that name decides the archive type seen in the attribute test.
  template <class T>
  std::unique_ptr<T> Load(int32_t index, const std::string& name, const std::string& root,
                          const std::string& archive = {}) {
    folder_ = std::make_unique<TFakeFolder>(file_, archive.empty() ? archive_ : archive, root);
    auto item = std::make_unique<T>();
    item->SetFolder(folder_.get());
    item->LoadFromArchive(index, name, root);
    return item;
  }

  std::string archive_;
  TFakeCompressedFile* file_ = nullptr;
  std::unique_ptr<TFakeFolder> folder_;
};

TEST_F(OrvaneItemTest, LoadsOnceThenFromTheCacheUntilTheArchiveChanges) {
  auto a = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  EXPECT_EQ(a->WholePath, archive_ + "\\docs\\readme.txt");
  EXPECT_EQ(a->UncompressedSize, 1000u);
  EXPECT_EQ(a->Comment, "note");  // a zip can be changed: comments are read
  EXPECT_TRUE(a->FileReadOnly);
  EXPECT_EQ(a->ImageIndex, 5);
  // Calls counts the requests made to the fake; the second load must leave it unchanged because
  // its data comes from the cache.
  const int first = file_->Calls;
  EXPECT_GT(first, 0);
  auto b = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  EXPECT_EQ(file_->Calls, first) << "the second load comes from the cache";
  // The cached entry keeps the CRC text that the fake reported.
  EXPECT_EQ(b->Crc, "123456");
  // Rewriting changes the file's size, so the cached entry no longer matches and the third load
  // asks the fake again.
  std::ofstream(archive_) << "the archive was rewritten";
  Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  EXPECT_GT(file_->Calls, first) << "a changed archive is read again";
}

// A top-level member gets an empty root between two backslashes in its key. Folder keys end in a
// backslash, and a folder's Root joins the parent root and its own name.
TEST_F(OrvaneItemTest, CacheKeysAndFolderRoots) {
  auto top = Load<TOrvaneFileItem>(2, "top.bin", "");
  EXPECT_EQ(top->WholePath, archive_ + "\\\\top.bin");
  auto docs = Load<TOrvaneFolderItem>(0, "docs", "");
  EXPECT_EQ(docs->WholePath, archive_ + "\\docs\\");
  EXPECT_EQ(docs->Root, "docs");
  EXPECT_EQ(docs->FileType, "Folder");
  EXPECT_EQ(docs->UncompressedSize, 0u);
  auto sub = Load<TOrvaneFolderItem>(1, "old", "docs");
  EXPECT_EQ(sub->WholePath, archive_ + "\\docs\\old\\");
  EXPECT_EQ(sub->Root, "docs\\old");
}

TEST_F(OrvaneItemTest, ColumnTexts) {
  auto file = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  auto folder = Load<TOrvaneFolderItem>(0, "docs", "");
  // Hidden and system flags join read-only and archive in column 5, which gives "ARHS"; the folder
  // shows only "A".
  file->FileHidden = file->FileSystem = true;
  struct Case {
    int column;
    std::string fileText, folderText;
  } cases[] = {
      {0, "readme.txt", "docs"}, {1, "Text Document", "Folder"}, {2, "400 bytes", ""},
      {3, "1000 bytes", ""},     {5, "ARHS", "A"},               {6, "note", ""},
      {7, "Deflated", "Deflated"}, {8, "50%", "50%"},            {9, "123456", "123456"},
      {42, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(file->GetItemDetail(c.column), c.fileText);
    EXPECT_EQ(folder->GetItemDetail(c.column), c.folderText);
  }
  // A zero compressed size prints as "0" rather than "0 bytes".
  file->CompressedSize = 0;
  EXPECT_EQ(file->GetItemDetail(2), "0");
  EXPECT_EQ(file->GetItemDetail(4), plat::FormatShortDate(Days(2024, 3, 2)));
  // The storage text starts with the type, followed by a line with the modified date.
  EXPECT_EQ(file->GetStorageType().rfind("Text Document\r\nDate Modified: ", 0), 0u);
}

// Folders sort before files in every column. Column 4 puts the newer date first, column 3 compares
// sizes (1000 before 12,000,000) and column 0 compares names. Ties, including every comparison in
// column 5, fall back to names.
TEST_F(OrvaneItemTest, OrderingFoldersFirstNewestFirstNamesBreakTies) {
  auto readme = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  auto top = Load<TOrvaneFileItem>(2, "top.bin", "");
  auto docs = Load<TOrvaneFolderItem>(0, "docs", "");
  EXPECT_EQ(docs->CompareItems(0, *top), -1);
  EXPECT_EQ(top->CompareItems(3, *docs), 1);
  EXPECT_EQ(top->CompareItems(4, *readme), -1) << "2025 is newer than 2024";
  EXPECT_EQ(readme->CompareItems(3, *top), -1);
  EXPECT_EQ(top->CompareItems(0, *readme), 1);
  // Copying the date forces a tie, so the names decide: "readme.txt" comes before "top.bin".
  readme->Date = top->Date;
  EXPECT_EQ(readme->CompareItems(4, *top), -1) << "equal dates: by name";
  EXPECT_EQ(top->CompareItems(5, *readme), 1) << "column 5 is always equal: by name";
}

// Column 0 numbers first letters from 1, so 't' is 20, and a digit gives 0; column 3 puts folders
// in category 7.
TEST_F(OrvaneItemTest, Categories) {
  auto top = Load<TOrvaneFileItem>(2, "top.bin", "");
  auto docs = Load<TOrvaneFolderItem>(0, "docs", "");
  EXPECT_EQ(top->GetCategory(0), 20);  // 't'
  EXPECT_EQ(top->GetCategory(2), 5);   // 7,000,000 packed
  EXPECT_EQ(top->GetCategory(3), 6);   // 12,000,000 unpacked
  EXPECT_EQ(docs->GetCategory(3), 7);
  top->FileName = "1st";
  EXPECT_EQ(top->GetCategory(0), 0);
  const struct {
    uint32_t size;
    int category;
  } sizes[] = {{0, 1}, {50000, 1}, {50001, 2}, {100001, 3}, {1000001, 4}, {5000001, 5}, {10000001, 6}};
  // 50000 is still category 1 and 50001 is already category 2, so each bound belongs to the lower
  // category.
  for (auto s : sizes) {
    top->UncompressedSize = s.size;
    EXPECT_EQ(top->GetCategory(3), s.category) << s.size;
  }
  // Depends on the clock: 1 a.m. today is category 1, and the same day two years back is 2255.
  const plat::LocalTime now = plat::Now();
  top->Date = plat::ToDateTime({now.Year, now.Month, now.Day, 1, 0, 0, 0});
  EXPECT_EQ(top->GetCategory(4), 1);
  top->Date = plat::ToDateTime({now.Year - 2, now.Month, now.Day, 1, 0, 0, 0});
  EXPECT_EQ(top->GetCategory(4), 2255);
}

// The same members get different attribute masks under a ".ARJ" name than under ".zip", and under
// ARJ their comments are left unread.
TEST_F(OrvaneItemTest, AttributesFollowTheArchiveType) {
  const std::string arj = archive_.substr(0, archive_.size() - 4) + ".ARJ";
  std::ofstream(arj) << "x";
  EXPECT_EQ(Load<TOrvaneFileItem>(2, "top.bin", "")->GetAttributes(), 0x73u);
  EXPECT_EQ(Load<TOrvaneFolderItem>(0, "docs", "")->GetAttributes(), 0xA8000173u);
  auto file = Load<TOrvaneFileItem>(1, "readme.txt", "docs", arj);
  EXPECT_EQ(file->GetAttributes(), 0x41u);
  EXPECT_TRUE(file->Comment.empty()) << "comments are not read for types that never change";
  EXPECT_EQ(Load<TOrvaneFolderItem>(0, "docs", "", arj)->GetAttributes(), 0xA8000041u);
  fs::remove(arj);
}

// A file rename passes the full member path and the bare new name; a folder rename adds a trailing
// backslash to both.
TEST_F(OrvaneItemTest, RenamesPassFolderPathsWithTrailingBackslashes) {
  auto file = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  EXPECT_TRUE(file->Rename("intro.txt"));
  auto folder = Load<TOrvaneFolderItem>(0, "docs", "");
  EXPECT_TRUE(folder->Rename("papers"));
  ASSERT_EQ(file_->Renames.size(), 2u);
  EXPECT_EQ(file_->Renames[0], (std::pair<std::string, std::string>{"docs\\readme.txt", "intro.txt"}));
  EXPECT_EQ(file_->Renames[1], (std::pair<std::string, std::string>{"docs\\", "papers\\"}));
  EXPECT_EQ(file->FileName, "intro.txt");
  EXPECT_EQ(folder->FileName, "papers");
}

TEST_F(OrvaneItemTest, IdentifierCarriesThePublishedProperties) {
  // Registers the archive item classes, so ReadItemData can rebuild a TOrvaneFileItem from its
  // streamed class name.
  RegisterOrvaneItemClasses();
  auto item = Load<TOrvaneFileItem>(1, "readme.txt", "docs");
  const std::vector<uint8_t> data = nse::WriteItemData(*item);
  ASSERT_FALSE(data.empty());
  // Reads straight from the stream bytes, without an identifier around them.
  const std::unique_ptr<TNameSpaceItem> back = nse::ReadItemData(data.data(), data.size());
  auto* copy = dynamic_cast<TOrvaneFileItem*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FileName, "readme.txt");
  EXPECT_EQ(copy->Root, "docs");
  EXPECT_EQ(copy->UncompressedSize, 1000u);
  EXPECT_EQ(copy->WholePath, item->WholePath);
  EXPECT_EQ(copy->ArchiveName, archive_);
  EXPECT_TRUE(copy->FileReadOnly);
  EXPECT_DOUBLE_EQ(copy->Date, item->Date);
}

}  // namespace
