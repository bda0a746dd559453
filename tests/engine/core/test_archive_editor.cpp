// TArchiveEditor renames zip members in place with their data untouched; TZipCheck tests
// archives without writing anything.
#include <gtest/gtest.h>

#include "engine/core/vroArchiveEditor.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroZip.h"
#include "engine/zip/vroZipCheck.h"
#include "engine/zip/vroZipDir.h"
#include "tests/engine/zip/zipwrite_test_util.h"

using namespace zwtest;

namespace {

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vro_edit_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears anything a previous run of the same test left behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
    MakeTree(root_ / "src");
    TZip z;
    z.SetArchiveFile(Archive());
    z.FileSpec = {(root_ / "src" / "*.*").string()};
    ASSERT_EQ(z.Execute(), 9);
    ed.SetArchiveFile(Archive());
    ed.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                        int32_t c) { codes.push_back(c); };
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  std::string Archive() const { return (root_ / "e.zip").string(); }
  // Linear search by exact name; -1 when absent.
  int Index(const std::string& name) {
    for (int i = 0; i < ed.MemberCount(); ++i)
      if (ed.GetMemberName(i) == name) return i;
    return -1;
  }
  // Each member's stored data (after its local header), by name.
  std::map<std::string, std::string> StoredData() {
    const std::string bytes = Slurp(Archive());
    vro::MemoryAccess in(bytes.data(), bytes.size());
    vro::TZipDirectory dir;
    EXPECT_TRUE(vro::ReadZipDirectory(in, {}, dir));
    std::map<std::string, std::string> m;
    // Keyed by name, so comparisons do not depend on member order or offsets, which renames to
    // longer names shift.
    for (const auto& x : dir.Members) m[x.Name] = bytes.substr(x.DataOffset, x.PackedSize);
    return m;
  }

  fs::path root_;
  TArchiveEditor ed;
  std::vector<int32_t> codes;
};

}  // namespace

TEST_F(EditorTest, RenamesKeepEveryMembersDataByteIdentical) {
  // The packed bytes of each member are recorded before renaming, to compare afterwards by old and
  // new name.
  const auto before = StoredData();
  ASSERT_TRUE(ed.OpenNames());
  ASSERT_EQ(ed.MemberCount(), 9);
  struct Rename {
    const char* From;
    const char* To;
  } renames[] = {
      {"readme.txt", "README.TXT"},                           // case only
      {"docs\\notes.txt", "docs\\locked.txt"},                // a swap of two names ...
      {"docs\\locked.txt", "docs\\notes.txt"},
      {"small_text.txt", "a\\much\\longer\\folder\\small_text.txt"},  // later members move
      {"data.bin", "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac.bin"},   // not in code page 437: UTF-8
  };
  std::vector<int> idx;
  // All indexes are taken before the first rename, so the swap's second lookup finds the original
  // docs\locked.txt member.
  for (const Rename& r : renames) idx.push_back(Index(r.From));
  for (size_t i = 0; i < idx.size(); ++i) {
    ASSERT_GE(idx[i], 0) << renames[i].From;
    // The swap briefly gives two members the same name; SetMemberName accepts this and duplicates
    // are judged at commit.
    ASSERT_TRUE(ed.SetMemberName(idx[i], renames[i].To));
  }
  ASSERT_TRUE(ed.IsModified());
  ASSERT_TRUE(ed.CommitNames());
  EXPECT_FALSE(ed.IsModified());
  const auto after = StoredData();
  ASSERT_EQ(after.size(), before.size());
  for (const Rename& r : renames) {
    ASSERT_TRUE(after.count(r.To)) << r.To;
    EXPECT_EQ(after.at(r.To), before.at(r.From)) << r.From;
  }
  // inner.zip is not renamed but sits among moved members, so it is checked too.
  EXPECT_EQ(after.at("inner.zip"), before.at("inner.zip"));
  std::string out;
  // External tools are optional checks, run only when installed.
  if (HaveTool("unzip")) {
    EXPECT_EQ(Shell("unzip -t " + Quote(Archive()), &out), 0) << out;
  }
  if (HaveTool("7z")) {
    EXPECT_EQ(Shell("7z t " + Quote(Archive()), &out), 0) << out;
    Shell("7z l -ba -slt " + Quote(Archive()) + " | grep '^Path'", &out);
    EXPECT_NE(out.find("d\xc3\xa9j\xc3\xa0 \xe2\x82\xac.bin"), std::string::npos) << out;
    EXPECT_NE(out.find("README.TXT"), std::string::npos) << out;
  }
}

TEST_F(EditorTest, NamesThatCannotBeStoredAreRefusedAndTheArchiveIsUntouched) {
  const std::string before = Slurp(Archive());
  ASSERT_TRUE(ed.OpenNames());
  const int readme = Index("readme.txt");
  // Empty, parent-relative, absolute, drive-prefixed, doubled-separator and trailing-separator
  // names must each be refused alone with exactly one E_BADFILENAME.
  for (const char* bad : {"", "..\\escape.txt", "\\abs.txt", "c:\\x.txt", "a\\\\b.txt", "dir\\"}) {
    codes.clear();
    EXPECT_FALSE(ed.SetMemberName(readme, bad)) << bad;
    EXPECT_EQ(codes, std::vector<int32_t>{E_BADFILENAME}) << bad;
  }
  EXPECT_FALSE(ed.IsModified());
  // A duplicate (compared without regard to case) is refused at commit.
  ASSERT_TRUE(ed.SetMemberName(readme, "INNER.zip"));
  codes.clear();
  EXPECT_FALSE(ed.CommitNames());
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADFILENAME});
  // A refused commit leaves the file byte for byte as it was.
  EXPECT_EQ(Slurp(Archive()), before);
  // Renaming to the same name is no change at all.
  ASSERT_TRUE(ed.SetMemberName(readme, "readme.txt"));
  EXPECT_FALSE(ed.IsModified());
  // With nothing modified, CommitNames returns false and writes nothing.
  EXPECT_FALSE(ed.CommitNames());
  EXPECT_EQ(Slurp(Archive()), before);
}

// The names are read before the rename takes the archive's update lock. When another update
// changed the archive in between, the rename is refused rather than written over it (it
// would have given the other update's member its old name back).
TEST_F(EditorTest, ArchiveChangedSinceTheNamesWereReadIsLeftToThatChange) {
  // Both editors read the names before either commits; other commits first, so ed's names are out
  // of date.
  ASSERT_TRUE(ed.OpenNames());
  TArchiveEditor other;
  other.SetArchiveFile(Archive());
  ASSERT_TRUE(other.OpenNames());
  ASSERT_TRUE(other.SetMemberName(Index("readme.txt"), "other.txt"));
  ASSERT_TRUE(other.CommitNames());
  const std::string between = Slurp(Archive());
  ASSERT_TRUE(ed.SetMemberName(Index("small_text.txt"), "mine.txt"));
  EXPECT_FALSE(ed.CommitNames());
  // The stale commit is reported with E_BADHEADER alone.
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADHEADER});
  EXPECT_TRUE(Slurp(Archive()) == between);  // the other rename stands
}

TEST_F(EditorTest, BatchRenameWithMasks) {
  EXPECT_EQ(vro::ApplyRenameMask("notes.txt", "*.bak"), "notes.bak");
  // By example: '?' keeps the name's character, a literal replaces one, and '*' keeps the rest up
  // to the extension, so "notes.txt" becomes "nxtes.txt".
  EXPECT_EQ(vro::ApplyRenameMask("notes.txt", "?x*.txt"), "nxtes.txt");
  EXPECT_EQ(vro::ApplyRenameMask("notes.txt", ""), "notes.txt");
  ASSERT_TRUE(ed.OpenNames());
  // Needed so that *.txt also reaches members inside folders.
  ed.RecurseDirs = true;
  std::vector<std::string> offered;
  ed.OnBatchSkipFile = [&](TZipCommon&, const std::string& o, const std::string& n, int32_t, bool& skip) {
    offered.push_back(o + ">" + n);
    // One of the five offered members is skipped, so four renames are expected.
    skip = o == "docs\\a\\deep.txt";
  };
  EXPECT_EQ(ed.RenameMembers("*.txt", "*.bak", ""), 4);
  EXPECT_EQ(offered.size(), 5u);
  ASSERT_TRUE(ed.CommitNames());
  // Only the names of the committed archive matter here.
  const auto names = StoredData();
  for (const char* n : {"readme.bak", "small_text.bak", "docs\\notes.bak", "docs\\locked.bak", "docs\\a\\deep.txt"})
    EXPECT_TRUE(names.count(n)) << n;
}

TEST_F(EditorTest, UnsupportedTypeIsRefused) {
  const fs::path gz = root_ / "x.gz";
  // A gzip file, which the editor cannot rename in.
  fs::copy_file(fs::path(ORV_FIXTURES) / "gz" / "7z_gzip.gz", gz);
  TArchiveEditor e2;
  std::vector<int32_t> c2;
  e2.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    c2.push_back(c);
  };
  e2.SetArchiveFile(gz.string());
  EXPECT_FALSE(e2.OpenNames());
  EXPECT_EQ(c2, std::vector<int32_t>{E_BADARCTYPE});
}

// ---- checker ---------------------------------------------------------------------------------

TEST_F(EditorTest, CheckerBlamesOnlyTheMemberWithTheFlippedByte) {
  // Flips one bit in the middle of readme.txt's packed data and writes the archive back; the block
  // confines the directory view to the scan.
  std::string bytes = Slurp(Archive());
  {
    vro::MemoryAccess in(bytes.data(), bytes.size());
    vro::TZipDirectory dir;
    ASSERT_TRUE(vro::ReadZipDirectory(in, {}, dir));
    for (const auto& m : dir.Members)
      if (m.Name == "readme.txt") bytes[m.DataOffset + m.PackedSize / 2] ^= 0x20;
  }
  Put(root_ / "e.zip", bytes);
  TZipCheck check;
  check.SetArchiveFile(Archive());
  std::map<std::string, bool> status;
  check.OnStatus = [&](TZipCommon&, const std::string& f, bool pass) { status[f] = pass; };
  // Errors from the damaged member are ignored; only the per-member statuses are checked.
  check.OnError = [](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t) {};
  // Comparing entry counts before and after shows the check leaves no file behind.
  const auto before = Facts(root_);
  check.CheckArchive();
  ASSERT_EQ(status.size(), 9u);
  for (const auto& [name, pass] : status) EXPECT_EQ(pass, name != "readme.txt") << name;
  EXPECT_EQ(Facts(root_).size(), before.size());  // nothing written beside the archive
}

TEST_F(EditorTest, CheckerTestsOtherTypesAndNeedsOnStatus) {
  struct Case {
    const char* Fixture;
    bool Testable;
  } cases[] = {{"tar/gnutar_gnu.tar", true}, {"tar/bsdtar_ustar.tar.Z", true}, {"gz/7z_gzip.gz", true}, {"cab/gcab_mszip.cab", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const fs::path f = fs::path(ORV_FIXTURES) / c.Fixture;
    ASSERT_TRUE(fs::exists(f));
    TZipCheck check;
    check.SetArchiveFile(f.string());
    std::vector<int32_t> codes2;
    check.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                        int32_t code) { codes2.push_back(code); };
    int passed = 0, failed = 0;
    check.OnStatus = [&](TZipCommon&, const std::string&, bool pass) { (pass ? passed : failed)++; };
    // Every nested-tar question is answered with untar set to true.
    check.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
    check.CheckArchive();
    if (c.Testable) {
      EXPECT_GT(passed, 0);
      EXPECT_EQ(failed, 0);
    } else {
      EXPECT_EQ(passed + failed, 0);
      EXPECT_EQ(codes2, std::vector<int32_t>{E_BADARCTYPE});
    }
  }
  // Without an OnStatus handler CheckArchive returns 0 and reports only E_REQUIREDEVENT.
  TZipCheck none;
  none.SetArchiveFile(Archive());
  std::vector<int32_t> c3;
  none.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    c3.push_back(c);
  };
  EXPECT_EQ(none.CheckArchive(), 0);
  EXPECT_EQ(c3, std::vector<int32_t>{E_REQUIREDEVENT});
}

// The editor is generic: an LHA archive written by TLha is renamed through the same hooks.
TEST(EditorLha, RenamesThroughTheLhaWriter) {
  // A fixed folder, cleared first so leftovers from an earlier run do not count.
  const fs::path root = fs::temp_directory_path() / "vro_edit_lha";
  fs::remove_all(root);
  Put(root / "src" / "one.txt", "first member");
  Put(root / "src" / "two.txt", "second member");
  // The writer comes from the factory by type, so the editor is tested against a non-zip archive.
  std::unique_ptr<TCustomCClass> w = CreateWriter(atLzh);
  ASSERT_TRUE(w);
  w->SetArchiveFile((root / "x.lzh").string());
  w->FileSpec = {(root / "src" / "*.*").string()};
  ASSERT_EQ(w->Execute(), 2);
  TArchiveEditor ed;
  ed.SetArchiveFile((root / "x.lzh").string());
  ASSERT_TRUE(ed.OpenNames());
  ASSERT_EQ(ed.MemberCount(), 2);
  // Member order is not assumed; the index of one.txt is looked up.
  const int one = ed.GetMemberName(0) == "one.txt" ? 0 : 1;
  ASSERT_TRUE(ed.SetMemberName(one, "two.txt"));      // a swap of the two names
  ASSERT_TRUE(ed.SetMemberName(1 - one, "one.txt"));
  // The commit runs before the 7z check, so the rename happens even when that check is skipped.
  ASSERT_TRUE(ed.CommitNames());
  std::string out;
  if (!HaveTool("7z")) GTEST_SKIP() << "7z missing";
  // Extracting shows each content now sits under the other name.
  EXPECT_EQ(Shell("7z x -y -o" + Quote(root / "ex") + " " + Quote(root / "x.lzh"), &out), 0) << out;
  EXPECT_EQ(Slurp(root / "ex" / "two.txt"), "first member");
  EXPECT_EQ(Slurp(root / "ex" / "one.txt"), "second member");
  fs::remove_all(root);
}
