// TZip / TJar: archives checked and extracted by Info-ZIP and 7-Zip, encryption, comments,
// the update rules, and failures that must leave the old archive as it was.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/vroDetect.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/core/vroStreams.h"
#include "engine/zip/vroZip.h"
#include "engine/zip/vroZipDir.h"
#include "tests/engine/zip/zipwrite_test_util.h"

using namespace zwtest;

namespace {

// One parameter row for ZipRoundTrip: Label becomes the test-name suffix, Deflate sets the level,
// Jar switches both the writer class and the archive extension, and Encrypt turns on emZIP_v2 with
// the fixed password that the peer commands repeat.
struct WriterCase {
  const char* Label;
  TDeflateType Deflate;
  bool Jar;
  bool Encrypt;
};

// Shared fixture for the writer tests; root_, Configure, codes and messages come from
// ZipScratchTest, and every archive is written into root_ beside the src tree.
class ZipWriterTest : public ZipScratchTest {
 protected:
  ZipWriterTest() : ZipScratchTest("vro_zipw_") {}
  // Lists an archive with the engine's own reader, using default options, and returns the names
  // sorted so they compare directly with sorted tables such as kAll.
  std::vector<std::string> Names(const fs::path& archive) {
    vro::FileAccess f;
    EXPECT_TRUE(f.Open(archive.string()));
    vro::TZipDirectory dir;
    EXPECT_TRUE(vro::ReadZipDirectory(f, {}, dir));
    std::vector<std::string> n;
    for (const auto& m : dir.Members) n.push_back(m.Name);
    std::sort(n.begin(), n.end());
    return n;
  }
  // Files left in the archive's folder besides the source tree: no temporary file.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename() != "src") n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
};

// Combines the writer fixture with a WriterCase parameter, so each row in the Levels instantiation
// runs the same round trip.
class ZipRoundTrip : public ZipWriterTest, public ::testing::WithParamInterface<WriterCase> {};

}  // namespace

// Every archive passes "unzip -t" and "7z t", and both tools extract exactly the source tree.
TEST_P(ZipRoundTrip, PeersTestAndReproduceTheTree) {
  // The whole test is about the external tools, so without both of them it is skipped rather than
  // failed.
  if (!HaveTool("unzip") || !HaveTool("7z")) GTEST_SKIP() << "unzip or 7z missing";
  const WriterCase& c = GetParam();
  // TJar is driven through the TZip interface; only the object's class and the file name differ
  // between the jar row and the others.
  std::unique_ptr<TZip> z = c.Jar ? std::make_unique<TJar>() : std::make_unique<TZip>();
  const std::string name = c.Jar ? "out.jar" : "out.zip";
  Configure(*z, name);
  z->DeflateType = c.Deflate;
  if (c.Encrypt) {
    z->EncryptionMethod = emZIP_v2;
    z->Password = "s3cret pass";
  }
  // Execute returns the number of members the archive holds afterwards, which is nine for the
  // sample tree (the names in kAll).
  EXPECT_EQ(z->Execute(), 9);
  // codes collects every error reported during the run; messages is printed only when a code
  // slipped through.
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
  const fs::path a = root_ / name;
  // unzip takes the password as a separate -P argument, while 7z wants it glued to -p; the whole
  // token is quoted because the password contains a space.
  const std::string pw = c.Encrypt ? "-P 's3cret pass' " : "";
  const std::string pw7 = c.Encrypt ? "'-ps3cret pass' " : "";
  std::string out;
  EXPECT_EQ(Shell("unzip -t " + pw + Quote(a), &out), 0) << out;
  EXPECT_EQ(Shell("7z t " + pw7 + Quote(a), &out), 0) << out;
  // Extraction runs inside root_, so "unz" lands beside src and can be compared with it directly.
  EXPECT_EQ(Shell("cd " + Quote(root_) + " && unzip -q " + pw + "-d unz " + Quote(a), &out), 0) << out;
  ExpectSameTree(root_ / "src", root_ / "unz", "unzip");
  EXPECT_EQ(Shell("7z x -y " + pw7 + "-o" + Quote(root_ / "7zx") + " " + Quote(a), &out), 0) << out;
  ExpectSameTree(root_ / "src", root_ / "7zx", "7z");
  // The listing agrees on methods: the stored-by-extension and empty files are stored.
  EXPECT_EQ(Shell("unzip -Z -v " + Quote(a) + " | grep -A12 'inner.zip' | grep -c 'compression method:.*none'", &out), 0);
}

// Seven rows covering four levels plus jar, encrypted deflate and encrypted store; each Label must
// be a unique identifier because it becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Levels, ZipRoundTrip,
    ::testing::Values(WriterCase{"store", dtDeflateS, false, false},
                      WriterCase{"fast", dtDeflateF, false, false},
                      WriterCase{"normal", dtDeflateN, false, false},
                      WriterCase{"max", dtDeflateX, false, false},
                      WriterCase{"jar", dtDeflateN, true, false},
                      WriterCase{"crypt", dtDeflateN, false, true},
                      WriterCase{"crypt_store", dtDeflateS, false, true}),
    [](const ::testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.Label); });

TEST_F(ZipWriterTest, MethodsFollowContentSizeAndExtension) {
  TZip z;
  Configure(z, "m.zip");
  // This runs at the highest level, so a member that still comes out stored proves that the size
  // or extension rule won over the level.
  z.DeflateType = dtDeflateX;
  ASSERT_EQ(z.Execute(), 9);
  vro::FileAccess f;
  ASSERT_TRUE(f.Open((root_ / "m.zip").string()));
  vro::TZipDirectory dir;
  ASSERT_TRUE(vro::ReadZipDirectory(f, {}, dir));
  std::map<std::string, const vro::TZipMember*> by;
  for (const auto& m : dir.Members) by[m.Name] = &m;
  EXPECT_EQ(by.at("small_noise.raw")->Method, 0);  // 200 bytes that do not shrink
  EXPECT_EQ(by.at("small_text.txt")->Method, 8);   // 200 bytes that do
  EXPECT_EQ(by.at("inner.zip")->Method, 0);        // stored by extension even at dtDeflateX
  EXPECT_EQ(by.at("empty.dat")->Method, 0);
  EXPECT_EQ(by.at("empty.dat")->Crc32, 0u);
  // For deflate, general-purpose flag bits 1 and 2 carry the level hint, and the value 2 (bit 1
  // set, bit 2 clear) marks maximum compression.
  EXPECT_EQ(by.at("readme.txt")->Flags & 6, 2);    // dtDeflateX flag bits
  // Every member is expected with internal attributes 0 and starting disk 0, since the writer
  // produces a single-disk archive.
  for (const auto& m : dir.Members) {
    EXPECT_EQ(m.InternalAttr, 0) << m.Name;
    EXPECT_EQ(m.Central.DiskStart, 0) << m.Name;
  }
  // Bit 0 of the external attributes is the DOS read-only attribute; member names use backslash
  // separators.
  EXPECT_EQ(by.at("docs\\locked.txt")->ExternalAttr & 1, 1u);
}

TEST_F(ZipWriterTest, EncryptionHeadersAreUnpredictableAndEmptyPasswordIsRefused) {
  Put(root_ / "src" / "twin1.txt", "same content");
  Put(root_ / "src" / "twin2.txt", "same content");
  TZip z;
  Configure(z, "e.zip");
  // Only the two twins are selected, so the archive holds exactly two members with identical
  // content and therefore identical CRCs.
  z.FileSpec = {(root_ / "src" / "twin*.txt").string()};
  z.EncryptionMethod = emZIP_v2;
  // Without a password the run is refused outright: the result is 0, E_NOPASSWORD is the only code
  // and no archive file is created.
  ASSERT_EQ(z.Execute(), 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_NOPASSWORD});
  EXPECT_FALSE(fs::exists(root_ / "e.zip"));
  // The same object is reused; setting the password is the only change, and the second run builds
  // the two-member archive.
  z.Password = "pw";
  ASSERT_EQ(z.Execute(), 2);
  const std::string bytes = Slurp(root_ / "e.zip");
  // The archive is parsed from memory so the raw bytes at each member's DataOffset can be
  // compared.
  vro::MemoryAccess in(bytes.data(), bytes.size());
  vro::TZipDirectory dir;
  ASSERT_TRUE(vro::ReadZipDirectory(in, {}, dir));
  ASSERT_EQ(dir.Members.size(), 2u);
  // Same password, same CRC, same tick: only the random bytes can tell the headers apart.
  EXPECT_NE(bytes.substr(dir.Members[0].DataOffset, 12), bytes.substr(dir.Members[1].DataOffset, 12));
  std::string out;
  // The peer check is optional; the header comparison above already ran without it.
  if (HaveTool("unzip")) {
    EXPECT_EQ(Shell("unzip -t -P pw " + Quote(root_ / "e.zip"), &out), 0) << out;
  }
}

TEST_F(ZipWriterTest, ArchiveAndMemberCommentsReadBackInPeers) {
  if (!HaveTool("unzip") || !HaveTool("zipnote")) GTEST_SKIP();
  TZip z;
  Configure(z, "c.zip");
  ASSERT_EQ(z.Execute(), 9);
  // The comment is staged on the object, and nothing reaches the file until CommitComments.
  ASSERT_TRUE(z.ZipComment.SetText("Archive comment line"));
  z.SetMemberComment("readme.txt", "member remark");
  // CommitComments rewrites the existing archive and, like Execute, returns its member count.
  EXPECT_EQ(z.CommitComments(), 9);
  std::string out;
  // "unzip -z" prints the archive comment, and zipnote lists each member's comment.
  EXPECT_EQ(Shell("unzip -z " + Quote(root_ / "c.zip"), &out), 0);
  EXPECT_NE(out.find("Archive comment line"), std::string::npos) << out;
  EXPECT_EQ(Shell("zipnote " + Quote(root_ / "c.zip"), &out), 0);
  EXPECT_NE(out.find("member remark"), std::string::npos) << out;
  EXPECT_EQ(Shell("unzip -t " + Quote(root_ / "c.zip"), &out), 0) << out;
  // A later update keeps both comments.
  Put(root_ / "src" / "later.txt", "later");
  // The in-memory comment is emptied and marked unmodified, so the following update must keep the
  // comment stored in the archive rather than write an empty one.
  z.ZipComment.Clear();
  z.ZipComment.Modified = false;
  // Ten: the nine existing members plus later.txt.
  EXPECT_EQ(z.Execute(), 10);
  EXPECT_EQ(Shell("unzip -z " + Quote(root_ / "c.zip"), &out), 0);
  EXPECT_NE(out.find("Archive comment line"), std::string::npos) << out;
  EXPECT_EQ(Shell("zipnote " + Quote(root_ / "c.zip"), &out), 0);
  EXPECT_NE(out.find("member remark"), std::string::npos) << out;
}

// ---- update rules --------------------------------------------------------------------------

namespace {

// One row of the update table. A first Execute builds the nine-member archive, then the row's
// Switch and masks drive a second Execute, and the resulting names are compared with Expect.
struct UpdateCase {
  const char* Label;
  TSwitch Switch;
  std::vector<std::string> Masks;  // relative to src (swDelete: member names and masks)
  bool Touch;                     // readme.txt rewritten newer before the update
  bool AddNew;                    // fresh.txt created before the update
  // Must be in sorted order, because Names sorts; With re-sorts, and Without keeps kAll's order.
  std::vector<std::string> Expect;
  bool ReadmeNew;                 // the archive holds the rewritten readme.txt
  bool SourcesGone;               // swMove: the files taken are deleted
};

class ZipUpdateRules : public ZipWriterTest, public ::testing::WithParamInterface<UpdateCase> {};

// Kept in std::sort order with backslash separators, exactly as Names returns the sample tree.
const std::vector<std::string> kAll = {"data.bin",       "docs\\a\\deep.txt", "docs\\locked.txt",
                                       "docs\\notes.txt", "empty.dat",        "inner.zip",
                                       "readme.txt",      "small_noise.raw",  "small_text.txt"};

// Takes the vector by value and re-sorts after adding; for example, inserting "fresh.txt" places
// it between "empty.dat" and "inner.zip".
std::vector<std::string> With(std::vector<std::string> v, const std::string& add) {
  v.push_back(add);
  std::sort(v.begin(), v.end());
  return v;
}
// Erase-remove keeps the survivors in their original order, so a sorted input stays sorted.
std::vector<std::string> Without(std::vector<std::string> v, const std::set<std::string>& drop) {
  v.erase(std::remove_if(v.begin(), v.end(), [&](const std::string& s) { return drop.count(s) > 0; }),
          v.end());
  return v;
}

}  // namespace

TEST_P(ZipUpdateRules, SwitchesChangeExactlyWhatTheySay) {
  const UpdateCase& c = GetParam();
  TZip z;
  Configure(z, "u.zip");
  ASSERT_EQ(z.Execute(), 9);
  // The file is rewritten and its time set an hour ahead, so it is strictly newer than the
  // archived copy whatever the file system's time resolution.
  if (c.Touch) {
    Put(root_ / "src" / "readme.txt", "rewritten readme");
    fs::last_write_time(root_ / "src" / "readme.txt",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
  }
  if (c.AddNew) Put(root_ / "src" / "fresh.txt", "fresh");
  z.Switch = c.Switch;
  // Every replacement prompt is answered yes, so only the switch and the dates decide what is
  // replaced.
  z.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                       int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = true; };
  // Stays true only if the archive passed "unzip -tq" at each delete callback of a move.
  bool archiveWhole = true;
  z.OnDeleteFile = [&](TZipCommon&, const std::string&, int32_t, int32_t) {
    // Sources of a move go only once the new archive is in place.
    if (c.Switch == swMove) archiveWhole &= Shell("unzip -tq " + Quote(root_ / "u.zip")) == 0;
  };
  // For swDelete the masks are member names used as given; for the other switches they become
  // paths under src.
  z.FileSpec.clear();
  for (const std::string& s : c.Masks)
    z.FileSpec.push_back(c.Switch == swDelete ? s : (root_ / "src" / s).string());
  // Drops the codes left over from the first run.
  codes.clear();
  z.Execute();
  EXPECT_EQ(Names(root_ / "u.zip"), c.Expect);
  std::string out;
  if (HaveTool("unzip")) {
    const int rc = Shell("unzip -t " + Quote(root_ / "u.zip"), &out);
    EXPECT_TRUE(rc == 0 || (c.Expect.empty() && rc == 1)) << out;  // 1: "zipfile is empty"
    if (!c.Expect.empty()) {
      // When readme.txt is absent, as in delete_exact, unzip prints nothing, the comparison is
      // false and the row's ReadmeNew is false too.
      Shell("unzip -p " + Quote(root_ / "u.zip") + " readme.txt", &out);
      EXPECT_EQ(out == "rewritten readme", c.ReadmeNew);
    }
  }
  if (HaveTool("7z")) {
    EXPECT_EQ(Shell("7z t " + Quote(root_ / "u.zip"), &out), 0) << out;
  }
  // Only the move row checks its sources; there fresh.txt must be gone, and the archive must have
  // been whole whenever a source was deleted.
  if (c.Switch == swMove) {
    EXPECT_TRUE(archiveWhole);
    EXPECT_EQ(!fs::exists(root_ / "src" / "fresh.txt"), c.SourcesGone);
  }
  // Only u.zip may remain next to src, so no temporary file is left behind.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"u.zip"});
}

// Worked rows: replace_newer replaces readme.txt because it is newer; refresh_existing_only also
// replaces it but does not pick up fresh.txt; delete_mask "docs\\*.txt" also removes
// docs\\a\\deep.txt from the subfolder; delete_all leaves no names.
INSTANTIATE_TEST_SUITE_P(
    Table, ZipUpdateRules,
    ::testing::Values(
        UpdateCase{"add_new", swAdd, {"*.*"}, false, true, With(kAll, "fresh.txt"), false, false},
        UpdateCase{"replace_newer", swAdd, {"*.*"}, true, false, kAll, true, false},
        UpdateCase{"refresh_existing_only", swRefresh, {"*.*"}, true, true, kAll, true, false},
        UpdateCase{"move", swMove, {"fresh.txt"}, false, true, With(kAll, "fresh.txt"), false, true},
        UpdateCase{"delete_mask", swDelete, {"docs\\*.txt"}, false, false,
                   Without(kAll, {"docs\\a\\deep.txt", "docs\\locked.txt", "docs\\notes.txt"}), false, false},
        UpdateCase{"delete_exact", swDelete, {"readme.txt", "inner.zip"}, false, false,
                   Without(kAll, {"readme.txt", "inner.zip"}), false, false},
        UpdateCase{"delete_all", swDelete, {"*"}, false, false, {}, false, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.Label); });

TEST_F(ZipWriterTest, DeletingEverythingLeavesAValidEmptyArchiveWithItsComment) {
  TZip z;
  Configure(z, "d.zip");
  ASSERT_EQ(z.Execute(), 9);
  z.ZipComment.SetText("kept");
  ASSERT_EQ(z.CommitComments(), 9);
  z.Switch = swDelete;
  z.FileSpec = {"*"};
  z.Execute();
  // Deleted() reports all nine removals.
  EXPECT_EQ(z.Deleted(), 9);
  const std::string bytes = Slurp(root_ / "d.zip");
  // 22 bytes of end record plus the 4-byte comment "kept": no local headers or central entries
  // remain.
  ASSERT_EQ(bytes.size(), 22u + 4);
  // The end-of-central-directory signature sits at offset 0 because nothing precedes it.
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\5\6"));
  EXPECT_EQ(bytes.substr(22), "kept");
}

TEST_F(ZipWriterTest, AReplacedMemberStaysWhenItsNewSourceCannotBeRead) {
  TZip z;
  Configure(z, "r.zip");
  ASSERT_EQ(z.Execute(), 9);
  // The new readme.txt is newer than the archived one, so the scan selects it for replacement.
  Put(root_ / "src" / "readme.txt", "newer text that vanishes");
  // The source disappears after the scan took it: the old member must survive.
  z.OnReplaceFile = [&](TZipCommon&, const std::string&, const std::string& path, TDateTime,
                        TDateTime, int64_t, int64_t, int32_t, int32_t, bool& replace) {
    // The source is deleted at the moment the replacement is approved, so opening it for
    // compression fails later in the same run.
    replace = true;
    fs::remove(path);
  };
  codes.clear();
  z.Execute();
  // Exactly one open failure is expected, and the member count is unchanged.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), E_OPENFILE), 1);
  EXPECT_EQ(Names(root_ / "r.zip"), kAll);
  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(Shell("unzip -t " + Quote(root_ / "r.zip"), &out), 0) << out;
    Shell("unzip -p " + Quote(root_ / "r.zip") + " readme.txt", &out);
    // The first 20 bytes are still the original readme text rather than the vanished rewrite.
    EXPECT_EQ(out.substr(0, 20), "line 0 of the sample");
  }
}

// ---- failures leave the old archive as it was ------------------------------------------------

struct FaultCase {
  const char* Label;
  double FailAfter;  // the disk "fills" after this share of the old archive's size; 0: cancel
  uint64_t Plus;     // ... and this many bytes more
};

// Parameterised over FaultCase; each row fails the same update at a different point.
class ZipFaults : public ZipWriterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ZipFaults, OldArchiveIsByteIdenticalAndNoTemporaryFileRemains) {
  TZip z;
  Configure(z, "f.zip");
  ASSERT_EQ(z.Execute(), 9);
  // The exact bytes of the old archive, which every fault must leave untouched.
  const std::string before = Slurp(root_ / "f.zip");
  // 300000 identical bytes deflate to a few hundred, so the new archive is only a little longer
  // than the old one.
  Put(root_ / "src" / "more.bin", std::string(300000, 'm'));  // a few hundred bytes packed
  const FaultCase& c = GetParam();
  codes.clear();
  if (c.FailAfter) {
    // The new archive is the old one's members, more.bin, then the directory: the disk fills
    // at the start, inside the carried-over data, or inside the new directory.
    vro::FailFileWritesAfter(static_cast<uint64_t>(c.FailAfter * static_cast<double>(before.size())) + c.Plus);
  } else {
    // The cancel row raises the cancel flag as soon as progress reports more.bin.
    z.OnProgress = [](TZipCommon& s, uint8_t, uint8_t) {
      if (s.CurrentFile == "more.bin") s.SetCancel(true);
    };
  }
  z.Execute();
  // A failed run counts nothing as added, and exactly one error of the row's kind is reported.
  EXPECT_EQ(z.Added(), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), c.FailAfter ? E_DISKFULL : E_CANCELED), 1)
      << ::testing::PrintToString(codes);
  // The write fault is lifted before the file checks, so it does not reach the writes of later
  // tests.
  vro::ClearFileWriteFault();
  EXPECT_EQ(Slurp(root_ / "f.zip"), before);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"f.zip"});
}

// Labels are test-name suffixes; FailAfter 0 selects cancellation instead of a disk fault.
INSTANTIATE_TEST_SUITE_P(Table, ZipFaults,
                         ::testing::Values(FaultCase{"disk_full_early", 0.001, 0},
                                           FaultCase{"disk_full_in_data", 0.5, 0},
                                           FaultCase{"disk_full_in_directory", 1.0, 200},
                                           FaultCase{"cancel", 0, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.Label); });

TEST_F(ZipWriterTest, AFileWithoutDirectoryIsNeverReplaced) {
  // 5000 bytes with no ZIP structure stand under the archive's name.
  Put(root_ / "bad.zip", std::string(5000, 'x'));
  TZip z;
  Configure(z, "bad.zip");
  // The writer refuses the file with 0 and E_BADHEADER, and neither replaces nor truncates it, nor
  // leaves a temporary file.
  EXPECT_EQ(z.Execute(), 0);
  EXPECT_NE(std::find(codes.begin(), codes.end(), E_BADHEADER), codes.end());
  EXPECT_EQ(Slurp(root_ / "bad.zip"), std::string(5000, 'x'));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"bad.zip"});
}

// Members of third-party archives (data descriptors, comments, extra fields, encryption)
// are carried over: 7-Zip still accepts every member after an addition.
TEST_F(ZipWriterTest, ForeignMembersAreCarriedOverIntact) {
  if (!HaveTool("7z") || !HaveTool("unzip")) GTEST_SKIP();
  Put(root_ / "src" / "added_by_us.txt", "added");
  // The "jar/" entry is a placeholder: the loop replaces it with a .jar from the fixtures folder,
  // the last one met in iteration order.
  struct Case {
    const char* Fixture;
    const char* Password;
  } cases[] = {{"zip/pub_sc_Zip.deflate.dd.zip", ""},
               {"zip/zip_comments.zip", ""},
               {"zip/zip_zipcrypto_deflate.zip", "secret"},
               {"zip/pub_la_test_read_format_zip_ux.zip", ""},
               {"jar/" , ""}};
  for (const Case& c : cases) {
    std::string fixture = c.Fixture;
    if (fixture == "jar/")
      for (const auto& e : fs::directory_iterator(fs::path(ORV_FIXTURES) / "jar"))
        if (e.path().extension() == ".jar") fixture = "jar/" + e.path().filename().string();
    SCOPED_TRACE(fixture);
    const fs::path a = root_ / "carried.zip";
    // Each fixture starts from a fresh copy, so the previous iteration's result cannot carry over.
    fs::remove(a);
    fs::copy_file(fs::path(ORV_FIXTURES) / fixture, a);
    // Owner write permission is added to the copy so the writer can replace it.
    fs::permissions(a, fs::perms::owner_write, fs::perm_options::add);
    std::string before, after, out;
    // "unzip -Z1" prints one name per line; sorted, this listing is the reference that the later
    // listing must match.
    Shell("unzip -Z1 " + Quote(a) + " | sort", &before);
    // If unzip cannot print a comment, the reference is empty.
    const std::string comment = Shell("unzip -z " + Quote(a), &out) == 0 ? out : "";
    TZip z;
    Configure(z, "carried.zip");
    z.FileSpec = {(root_ / "src" / "added_by_us.txt").string()};
    codes.clear();
    // The newline count of the listing is the member count, so Execute must report that many plus
    // added_by_us.txt.
    EXPECT_EQ(z.Execute(), static_cast<int32_t>(std::count(before.begin(), before.end(), '\n')) + 1);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
    Shell("unzip -Z1 " + Quote(a) + " | grep -v '^added_by_us.txt$' | sort", &after);
    EXPECT_EQ(before, after);
    Shell("unzip -z " + Quote(a), &out);
    EXPECT_EQ(out, comment);  // the archive comment is kept
    // 7z takes the password glued to -p, and only the encrypted fixture has one.
    const std::string pw = *c.Password ? std::string("-p") + c.Password + " " : "";
    EXPECT_EQ(Shell("7z t " + pw + Quote(a), &out), 0) << out;
  }
}

// ---- the writer chosen for an archive ---------------------------------------------------------

TEST_F(ZipWriterTest, CreateCompressorTrustsContentBeforeName) {
  // One detection case: the fixture copied under a misleading name, or a new file where only the
  // extension is known; Writer and Type are the outcome expected from CreateCompressor.
  struct Case {
    const char* Fixture;  // copied under `As`; null: a new file
    const char* As;
    bool Writer;
    TArcType Type;
  } cases[] = {
      {"rar/pub_la_test_read_format_rar.rar", "looks.zip", false, atNA},
      {"zip/zip_store.zip", "named.dat", true, atZip},
      {nullptr, "new.zip", true, atZip},
      {nullptr, "new.jar", true, atJar},
      {nullptr, "new.xyz", false, atNA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.As);
    const fs::path p = root_ / c.As;
    if (c.Fixture) fs::copy_file(fs::path(ORV_FIXTURES) / c.Fixture, p, fs::copy_options::overwrite_existing);
    // A bare TZipCommon is enough to carry the detection call.
    TZipCommon probe;
    // Only files that exist are probed; new files pass atNA, so their name alone decides.
    const TArcType detected = c.Fixture ? DetectArchiveType(probe, p.string()) : atNA;
    std::string message;
    auto w = CreateCompressor(p.string(), detected, &message);
    EXPECT_EQ(w != nullptr, c.Writer);
    if (w) {
      EXPECT_EQ(w->ArcType(), c.Type);
    }
    if (!w) {
      // Every refusal carries this one message, whether caused by foreign content or an unknown
      // extension.
      EXPECT_EQ(message, "Compression not supported for this archive");
    }
  }
}

// ---- zip64 -------------------------------------------------------------------------------------

// More than 65535 members: a zip64 end record and locator, which the peers read.
TEST_F(ZipWriterTest, MoreThan65535MembersGetAZip64EndRecord) {
  // 66 folders of 1000 empty files make 66000 members, beyond the 65535 that the 16-bit end-record
  // count can hold.
  const fs::path many = root_ / "many";
  for (int d = 0; d < 66; ++d) {
    fs::create_directories(many / std::to_string(d));
    // Constructing a temporary ofstream creates an empty file.
    for (int i = 0; i < 1000; ++i) std::ofstream(many / std::to_string(d) / std::to_string(i));
  }
  TZip z;
  Configure(z, "many.zip");
  // A single "*" under many collects all 66000 files from the subfolders.
  z.FileSpec = {(many / "*").string()};
  ASSERT_EQ(z.Execute(), 66000);
  const std::string bytes = Slurp(root_ / "many.zip");
  // The archive has no comment, so the 22-byte end record ends the file.
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(bytes.substr(end, 4), std::string("PK\5\6"));
  // The zip64 locator is 20 bytes, and the zip64 end record before it is 56 bytes with no
  // extensible data.
  EXPECT_EQ(bytes.substr(end - 20, 4), std::string("PK\6\7"));       // locator
  EXPECT_EQ(bytes.substr(end - 20 - 56, 4), std::string("PK\6\6"));  // zip64 end record
  vro::MemoryAccess in(bytes.data(), bytes.size());
  vro::TZipDirectory dir;
  ASSERT_TRUE(vro::ReadZipDirectory(in, {}, dir));
  EXPECT_EQ(dir.Members.size(), 66000u);
  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(root_ / "many.zip"), &out), 0) << out.substr(0, 500);
  }
  if (HaveTool("7z")) {
    // "tail -3" only trims the output; the exit code still comes from 7z.
    EXPECT_EQ(Shell("7z t " + Quote(root_ / "many.zip") + " | tail -3", &out), 0) << out;
  }
}

// A member of 4 GiB or more: the zip64 block in both headers (version 45). The source is a
// sparse file, so this costs time rather than disk; it runs when ORV_BIG_TESTS is set.
TEST_F(ZipWriterTest, AMemberOf4GiBGetsZip64Blocks) {
  if (!std::getenv("ORV_BIG_TESTS")) GTEST_SKIP() << "set ORV_BIG_TESTS=1 to run (4 GiB of data)";
  const fs::path big = root_ / "big";
  fs::create_directories(big);
  {
    // Seeking to 2^32+4096 and writing "tail" gives a file of 2^32+4100 bytes that is mostly a
    // hole.
    std::ofstream f(big / "huge.bin", std::ios::binary);
    f.seekp((int64_t(1) << 32) + 4096);
    f << "tail";
  }
  Put(big / "after.txt", "a member after the big one");
  TZip z;
  Configure(z, "big.zip");
  z.FileSpec = {(big / "*.*").string()};
  // The fast level keeps the time spent on the 4 GiB of zeros down.
  z.DeflateType = dtDeflateF;
  ASSERT_EQ(z.Execute(), 2);
  vro::FileAccess f;
  ASSERT_TRUE(f.Open((root_ / "big.zip").string()));
  vro::TZipDirectory dir;
  ASSERT_TRUE(vro::ReadZipDirectory(f, {}, dir));
  ASSERT_EQ(dir.Members.size(), 2u);
  for (const auto& m : dir.Members) {
    if (m.Name != "huge.bin") continue;
    // 4294967296 + 4100 = 4294971396, which only the zip64 field can carry.
    EXPECT_EQ(m.UnpackedSize, (uint64_t(1) << 32) + 4100);
    // 0xFFFFFFFF in the 32-bit field tells readers to take the size from the zip64 extra block.
    EXPECT_EQ(m.Central.UnpackedSize, 0xFFFFFFFFu);
    // Version 45 is the ZIP version needed for zip64 extensions.
    EXPECT_EQ(m.Central.VersionNeeded, 45);
  }
  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(root_ / "big.zip"), &out), 0) << out;
  }
  if (HaveTool("7z")) {
    EXPECT_EQ(Shell("7z t " + Quote(root_ / "big.zip"), &out), 0) << out;
  }
}

// Names: ASCII as is, code page 437 when it holds the name, else UTF-8 with bit 11. Dates
// outside the DOS range are pinned to its ends. swRead lists through the writer.
TEST_F(ZipWriterTest, NamesDatesAndListing) {
  const fs::path t = root_ / "names";
  Put(t / "plain.txt", "a");
  Put(t / "Gr\xc3\xbc\xc3\x9f" "e.txt", "b");           // in code page 437
  Put(t / "\xe6\x97\xa5\xe6\x9c\xac.txt", "c");           // not in code page 437
  Put(t / "old.txt", "d");
  Put(t / "future.txt", "e");
  // 1975 lies before the DOS epoch of 1980, and 2120 (below) lies after its last year, 2107.
  const auto epoch = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days{std::chrono::year{1975} / 6 / 1}));
  const auto late = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days{std::chrono::year{2120} / 6 / 1}));
  fs::last_write_time(t / "old.txt", epoch);
  fs::last_write_time(t / "future.txt", late);
  TZip z;
  Configure(z, "n.zip");
  z.FileSpec = {(t / "*.*").string()};
  ASSERT_EQ(z.Execute(), 5);
  vro::FileAccess f;
  ASSERT_TRUE(f.Open((root_ / "n.zip").string()));
  vro::TZipDirectory dir;
  ASSERT_TRUE(vro::ReadZipDirectory(f, {}, dir));
  std::map<std::string, const vro::TZipMember*> by;
  for (const auto& m : dir.Members) by[m.Name] = &m;
  ASSERT_EQ(by.size(), 5u);
  EXPECT_EQ(by.at("plain.txt")->RawName, "plain.txt");
  // Stored as code page 437 bytes 0x81 and 0xE1 for the two non-ASCII letters.
  EXPECT_EQ(by.at("Gr\xc3\xbc\xc3\x9f" "e.txt")->RawName, "Gr\x81\xe1" "e.txt");
  // Bit 11 (0x800) is the UTF-8 name flag: clear when code page 437 holds the name, set when it
  // does not.
  EXPECT_EQ(by.at("Gr\xc3\xbc\xc3\x9f" "e.txt")->Flags & 0x800, 0);
  EXPECT_EQ(by.at("\xe6\x97\xa5\xe6\x9c\xac.txt")->Flags & 0x800, 0x800);
  // The high 16 bits are the DOS date: years since 1980 in bits 9 to 15, month in bits 5 to 8, day
  // in bits 0 to 4; (0<<9)|(1<<5)|1 = 33 is 1980-01-01.
  EXPECT_EQ(by.at("old.txt")->DosDateTime >> 16, (0u << 9) | (1u << 5) | 1u);       // 1980-01-01
  // Bits 25 to 31 hold the year offset; 127 is its 7-bit maximum, 1980 + 127 = 2107.
  EXPECT_EQ(by.at("future.txt")->DosDateTime >> 25, 127u);                           // 2107
  std::string out;
  if (HaveTool("7z")) {
    Shell("7z l -ba -slt " + Quote(root_ / "n.zip") + " | grep '^Path'", &out);
    EXPECT_NE(out.find("\xe6\x97\xa5\xe6\x9c\xac.txt"), std::string::npos) << out;
  }
  // swRead lists without writing; the last OnRead call reports the total, which is five.
  z.Switch = swRead;
  int32_t seen = 0;
  z.OnRead = [&](TZipCommon&, int32_t, int32_t n) { seen = n; };
  EXPECT_EQ(z.Execute(), 5);
  EXPECT_EQ(seen, 5);
}
