#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroUpdate.h"

namespace fs = std::filesystem;

namespace {

// A minimal format: records "M" name-length(1) name size(4) dos-date(4) attr(1) data, then "E".
class FakeWriter : public TCustomCClass {
 public:
  // Compared with each member's name in CompressFile; on a match the cancel flag is set after half
  // of that member's data is written.
  std::string cancelAt;  // member whose compression sets the cancel flag half way

 protected:
  // Walks the old archive from offset 0 one record at a time and stops at end of stream or at the
  // first byte that is not 'M', so the closing 'E' ends the list. DataSize covers header plus
  // data: a member "a.txt" holding 5 bytes spans 1+1+5+4+4+1+5 = 21 bytes from DataOffset.
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override {
    old.SetPosition(0);
    for (;;) {
      const int64_t start = old.Position();
      uint8_t tag = 0;
      if (old.Read(&tag, 1) != 1 || tag != 'M') return;
      uint8_t len = 0;
      old.ReadBuffer(&len, 1);
      THeaderEntry e;
      e.Name.resize(len);
      old.ReadBuffer(e.Name.data(), len);
      uint32_t size = 0, dos = 0;
      uint8_t attr = 0;
      old.ReadBuffer(&size, 4);
      old.ReadBuffer(&dos, 4);
      old.ReadBuffer(&attr, 1);
      // Skips the member data so the next pass begins at the next record's tag.
      old.Seek(size, soCurrent);
      e.Size = size;
      e.Date = vro::DosToDateTime(dos);
      e.Attr = attr;
      e.DataOffset = start;
      e.DataSize = old.Position() - start;
      // Only under swDelete is MarkForDelete consulted; under every other switch Action keeps its
      // default.
      if (Switch == swDelete && MarkForDelete(e.Name)) e.Action = THeaderEntry::acDelete;
      list.push_back(e);
    }
  }
  // Reads the whole source into memory and writes one record in the layout ReadMembers parses. The
  // data goes out in two halves so that a cancel requested through cancelAt lands inside the
  // record.
  void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) override {
    std::string data(static_cast<size_t>(src.Size()), '\0');
    src.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    const uint8_t len = static_cast<uint8_t>(e.Name.size());
    const uint32_t size = static_cast<uint32_t>(data.size()), dos = vro::DateTimeToDos(e.Date);
    const uint8_t attr = static_cast<uint8_t>(e.Attr);
    out.WriteBuffer("M", 1);
    out.WriteBuffer(&len, 1);
    out.WriteBuffer(e.Name.data(), len);
    out.WriteBuffer(&size, 4);
    out.WriteBuffer(&dos, 4);
    out.WriteBuffer(&attr, 1);
    const size_t half = data.size() / 2;
    out.WriteBuffer(data.data(), static_cast<int64_t>(half));
    if (e.Name == cancelAt) SetCancel(true);
    out.WriteBuffer(data.data() + half, static_cast<int64_t>(data.size() - half));
  }
  // The directory is only the end marker, which ReadMembers stops on because it is not 'M'.
  void WriteDirectory(const std::vector<THeaderEntry>&, TStream32& out) override {
    out.WriteBuffer("E", 1);
  }
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test so tests do not share files, and anything left
    // from an earlier run is removed first.
    root_ = fs::temp_directory_path() /
            ("vro_update_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "src" / "sub");
    Put("src/a.txt", "alpha");
    Put("src/b.txt", "bravo bravo");
    Put("src/sub/c.txt", "charlie");
    w.SetArchiveFile(Path("x.fak"));
    w.FileSpec = {Path("src/*.*")};
    // Only the code is kept, in order, for tests to compare.
    w.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                       int32_t c) { codes.push_back(c); };
  }
  void TearDown() override {
    // Clears any injected write fault so that a test stopping early does not pass the fault on to
    // the next test.
    vro::ClearFileWriteFault();
    fs::remove_all(root_);
  }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  void Put(const std::string& rel, const std::string& content) const {
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::string Bytes(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Parses x.fak in FakeWriter's layout: a tag, a length byte, the name, then 4 size, 4 date and 1
  // attribute bytes before the data, so each step is 2 + len + 9 + size; for "a.txt" with 5 bytes
  // that is 2+5+9+5 = 21.
  std::vector<std::string> Members() {
    std::vector<std::string> names;
    const std::string b = Bytes("x.fak");
    size_t p = 0;
    while (p < b.size() && b[p] == 'M') {
      // The cast through uint8_t keeps lengths of 128 to 255 from reading as negative.
      const size_t len = static_cast<uint8_t>(b[p + 1]);
      names.push_back(b.substr(p + 2, len));
      uint32_t size;
      // memcpy avoids an unaligned load; the bytes are read in host order, as FakeWriter wrote
      // them.
      std::memcpy(&size, b.data() + p + 2 + len, 4);
      p += 2 + len + 9 + size;
    }
    return names;
  }
  // Only the expected files in the archive's folder: no temporary file left behind.
  std::vector<std::string> TopLevel() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  FakeWriter w;
  std::vector<int32_t> codes;
};

}  // namespace

// Recursion is on by default, so c.txt in sub is taken too, stored with a backslash before its
// name.
TEST_F(UpdateTest, AddsFilesWithRelativeNames) {
  EXPECT_EQ(w.Execute(), 3);
  EXPECT_EQ(w.Added(), 3);
  auto names = Members();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub\\c.txt"}));
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"src", "x.fak"}));
}

// A second run with nothing changed adds nothing and must not rewrite the archive.
TEST_F(UpdateTest, UnchangedFilesLeaveTheArchiveAsItWas) {
  ASSERT_EQ(w.Execute(), 3);
  const std::string before = Bytes("x.fak");
  w.Execute();
  EXPECT_EQ(w.Added(), 0);
  EXPECT_EQ(Bytes("x.fak"), before);
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"src", "x.fak"}));
}

// Replacing an existing member needs an OnReplaceFile handler; without one the writer reports
// E_REQUIREDEVENT once and leaves the bytes as they were.
TEST_F(UpdateTest, ChangedFileNeedsOnReplaceFile) {
  ASSERT_EQ(w.Execute(), 3);
  Put("src/a.txt", "alpha, longer now");
  const std::string before = Bytes("x.fak");
  w.Execute();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), E_REQUIREDEVENT), 1);
  EXPECT_EQ(Bytes("x.fak"), before);

  // With a handler that accepts, the old record is dropped and the new one added, so Added and
  // Deleted are both 1 and there are still 3 members.
  w.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                       int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = true; };
  w.Execute();
  EXPECT_EQ(w.Added(), 1);
  EXPECT_EQ(w.Deleted(), 1);
  EXPECT_NE(Bytes("x.fak").find("alpha, longer now"), std::string::npos);
  EXPECT_EQ(Members().size(), 3u);
}

// swRefresh touches only existing members: b.txt and c.txt are skipped, and a.txt is taken again
// only once it is newer than the stored date.
TEST_F(UpdateTest, RefreshTakesOnlyNewerVersionsOfMembers) {
  w.FileSpec = {Path("src/a.txt")};
  ASSERT_EQ(w.Execute(), 1);
  w.Switch = swRefresh;
  w.FileSpec = {Path("src/*.*")};
  const std::string before = Bytes("x.fak");
  w.Execute();
  EXPECT_EQ(Bytes("x.fak"), before);  // b.txt and c.txt are not members: nothing added
  Put("src/a.txt", "alpha 2");
  // Moves the file's time an hour ahead so it is clearly newer than the date stored for a.txt.
  fs::last_write_time(root_ / "src" / "a.txt", fs::last_write_time(root_ / "src" / "a.txt") + std::chrono::hours(1));
  w.Execute();
  EXPECT_EQ(Members(), std::vector<std::string>{"a.txt"});
  EXPECT_NE(Bytes("x.fak").find("alpha 2"), std::string::npos);
}

// With no archive file, both switches return 0, report 26859 once and create nothing.
TEST_F(UpdateTest, DeleteAndRefreshOnAMissingArchiveDoNothing) {
  for (TSwitch sw : {swDelete, swRefresh}) {
    codes.clear();
    w.Switch = sw;
    EXPECT_EQ(w.Execute(), 0);
    EXPECT_EQ(codes, std::vector<int32_t>{26859});
    EXPECT_FALSE(fs::exists(root_ / "x.fak"));
  }
}

// In delete mode FileSpec is matched against stored member names; ExcludeSpec keeps a.txt and
// passes it to OnExcludeFile, so b.txt and sub\c.txt go.
TEST_F(UpdateTest, DeleteTakesExactNamesAndHonoursExcludeSpec) {
  ASSERT_EQ(w.Execute(), 3);
  w.Switch = swDelete;
  w.FileSpec = {"*.txt"};
  w.ExcludeSpec = {"a.txt"};
  std::vector<std::string> excluded;
  w.OnExcludeFile = [&](TZipCommon&, const std::string& f) { excluded.push_back(f); };
  w.Execute();
  EXPECT_EQ(w.Deleted(), 2);
  EXPECT_EQ(Members(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(excluded, std::vector<std::string>{"a.txt"});
}

// With file writes set to fail after 1000, the 400000-byte member cannot be written; Execute
// returns 0, reports an error, and neither the archive nor the folder changes.
TEST_F(UpdateTest, WriteErrorLeavesTheOriginalByteIdentical) {
  ASSERT_EQ(w.Execute(), 3);
  const std::string before = Bytes("x.fak");
  Put("src/big.bin", std::string(400000, 'z'));
  vro::FailFileWritesAfter(1000);
  EXPECT_EQ(w.Execute(), 0);
  vro::ClearFileWriteFault();
  EXPECT_EQ(Bytes("x.fak"), before);
  EXPECT_FALSE(codes.empty());
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"src", "x.fak"}));
}

// The cancel comes in the middle of d.txt's record, so the half-built new archive must be dropped
// and x.fak keep its old bytes.
TEST_F(UpdateTest, CancelLeavesTheOriginalByteIdentical) {
  ASSERT_EQ(w.Execute(), 3);
  const std::string before = Bytes("x.fak");
  Put("src/d.txt", "delta");
  Put("src/e.txt", "echo");
  w.cancelAt = "d.txt";
  w.Execute();
  EXPECT_EQ(Bytes("x.fak"), before);
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"src", "x.fak"}));
}

// An empty x.fak that also matches a FileSpec entry must be neither added as a member nor deleted
// as a moved source, while a.txt is deleted once it is stored.
TEST_F(UpdateTest, MoveDeletesSourcesOnlyAfterTheCommitAndNeverTheArchive) {
  w.Switch = swMove;
  w.FileSpec = {Path("src/a.txt"), Path("x.fak")};
  Put("x.fak", "");  // an empty archive that matches a FileSpec entry
  w.Execute();
  EXPECT_EQ(Members(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(fs::exists(root_ / "src" / "a.txt"));
  EXPECT_TRUE(fs::exists(root_ / "x.fak"));

  // A failed update moves nothing.
  w.FileSpec = {Path("src/b.txt")};
  // The failing write makes this run fail, so b.txt must still be on disk and not in the archive.
  vro::FailFileWritesAfter(10);
  w.Execute();
  vro::ClearFileWriteFault();
  EXPECT_TRUE(fs::exists(root_ / "src" / "b.txt"));
  EXPECT_EQ(Members(), std::vector<std::string>{"a.txt"});
}

// Asking for AES makes Execute report E_BADARCTYPE alone and create no archive at all, instead of
// writing without encryption.
TEST_F(UpdateTest, AesIsRefusedNotDowngraded) {
  w.EncryptionMethod = emAES2_256;
  EXPECT_EQ(w.Execute(), 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADARCTYPE});
  EXPECT_FALSE(fs::exists(root_ / "x.fak"));
}

// A FileSpec entry without wildcards names one file, so RecurseDirs does not add src/sub/a.txt of
// the same name.
TEST_F(UpdateTest, NameWithoutWildcardsStaysInItsFolder) {
  Put("src/sub/a.txt", "another a");
  w.FileSpec = {Path("src/a.txt")};
  w.RecurseDirs = true;
  EXPECT_EQ(w.Execute(), 1);
  EXPECT_EQ(Members(), std::vector<std::string>{"a.txt"});
}

#ifndef _WIN32
// src/link points outside the tree; the scan must not enter it, so the count stays 3 and no member
// name contains "secret".
TEST_F(UpdateTest, ScanDoesNotFollowLinks) {
  fs::create_directories(root_ / "elsewhere");
  Put("elsewhere/secret.txt", "s");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "src" / "link");
  EXPECT_EQ(w.Execute(), 3);
  for (const std::string& n : Members()) EXPECT_EQ(n.find("secret"), std::string::npos) << n;
}
#endif

// Two updates of one archive at once. Before the archive had an update lock both read the
// same old archive and the later rename dropped the other's member. Now the second waits
// and builds on the first one's result, or, when the first outlasts its wait, fails
// without touching the archive.
TEST_F(UpdateTest, ConcurrentUpdatesOfOneArchiveLoseNothing) {
  ASSERT_EQ(w.Execute(), 3);
  const std::string base = Bytes("x.fak");
  Put("d.txt", "delta");
  Put("e.txt", "echo");
  // Execute returns the member count after the run: the first gives 3 + d.txt = 4, and a second
  // that waits long enough gives 5. A wait of 100 ends during the first update's 500 ms pause, so
  // the second fails with E_ARCHIVEBUSY.
  const struct {
    int32_t secondWaits;
    std::vector<std::string> members;
  } cases[] = {
      {20000, {"a.txt", "b.txt", "d.txt", "e.txt", "sub\\c.txt"}},
      {100, {"a.txt", "b.txt", "d.txt", "sub\\c.txt"}},
  };
  for (const auto& c : cases) {
    // Each case starts again from the three-member archive so the cases do not build on each
    // other.
    Put("x.fak", base);
    FakeWriter first, second;
    std::vector<int32_t> secondCodes;
    std::string secondFile;
    first.SetArchiveFile(Path("x.fak"));
    first.FileSpec = {Path("d.txt")};
    second.SetArchiveFile(Path("x.fak"));
    second.FileSpec = {Path("e.txt")};
    second.LockWaitMs = c.secondWaits;
    second.OnError = [&](TZipCommon&, const std::string& file, const std::string&, const std::string&,
                         int32_t code) {
      secondCodes.push_back(code);
      secondFile = file;
    };
    // The first update has read the archive and takes its time before writing.
    std::atomic<bool> reading{false};
    // The flag frees the main thread to start the second update, and the sleep keeps the first one
    // running while it does.
    first.OnStoredName = [&](const TFoundFile&, std::string&) {
      reading = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    std::thread one([&] { EXPECT_EQ(first.Execute(), 4) << c.secondWaits; });
    while (!reading) std::this_thread::yield();
    const int32_t n = second.Execute();
    one.join();
    auto names = Members();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.members) << c.secondWaits;
    if (c.members.size() == 5) {
      EXPECT_EQ(n, 5);
      EXPECT_TRUE(secondCodes.empty());
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(second.Added(), 0);
      EXPECT_EQ(secondCodes, std::vector<int32_t>{E_ARCHIVEBUSY});
      EXPECT_EQ(secondFile, Path("x.fak"));
    }
    // d.txt and e.txt were put in root_ beside the archive, so they belong in the listing; nothing
    // else may be left in either case.
    EXPECT_EQ(TopLevel(), (std::vector<std::string>{"d.txt", "e.txt", "src", "x.fak"}));
  }
}
