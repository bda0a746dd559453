/*
 * Exercises TvroFileScan, which walks folders for files that match file specifications. Each test
 * works on a temporary tree built by FileScanTest::SetUp, with subfolders, a dot-named file and
 * folder, and a read-only file; off Windows it also has symbolic links, one of which loops back to
 * the top. Collect installs a callback that turns each handed-over path into a sorted list
 * relative to that tree. TearDown restores the working folder and write permission so the tree can
 * be removed. Further tests cover group mask merging, the attribute filter, depth limits,
 * counters, events, sorting, and how TCustomCClass uses a scan to move, update and read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/vroFileScan.h"
#include "engine/core/vroUpdate.h"
#include "tests/engine/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Off Windows the dot-named entries count as hidden, so lists built with WithDot leave them out
// and the hidden-folder expectations differ by platform.
constexpr bool kDotNamesHidden = false;
#else
constexpr bool kDotNamesHidden = true;  // the platform layer reports ".x" as hidden here
#endif

using Names = std::vector<std::string>;

class FileScanTest : public ::testing::Test {
 protected:
  // The folder name carries the running test's name so tests never share a tree, and remove_all
  // first clears any tree already left under that name.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vro_scan_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    for (const char* d : {"top/sub/deeper", "top/.hid", "top/empty", "outside"})
      fs::create_directories(root_ / d);
    for (const char* f : {"top/a.txt", "top/b.doc", "top/.dot", "top/ro.txt", "top/sub/a.txt",
                          "top/sub/c.txt", "top/sub/deeper/a.txt", "top/.hid/h.txt",
                          "outside/secret.txt"})
      Put(f, f);
    // Removing every write bit makes ro.txt the only read-only file, which is why the "read-only
    // only" case selects it alone.
    fs::permissions(root_ / "top/ro.txt", fs::perms::owner_write | fs::perms::group_write |
                                              fs::perms::others_write,
                    fs::perm_options::remove);
#ifndef _WIN32
    // The loop link points from top/sub back to top, so a scan that followed folder links would
    // never end; out and filelink.txt lead into outside, which no expected list contains.
    fs::create_directory_symlink(root_ / "top", root_ / "top/sub/loop");
    fs::create_directory_symlink(root_ / "outside", root_ / "top/out");
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "top/filelink.txt");
#endif
  }
  void TearDown() override {
    // The working folder is put back first because one test moves into top, the tree that
    // remove_all is about to delete.
    fs::current_path(cwd_);
    // Owner write is given back before removal so the read-only file does not block remove_all.
    fs::permissions(root_ / "top/ro.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(root_);
  }
  // Writes the content as is in binary mode; SetUp uses each file's relative path as its content,
  // so every file has a known, distinct size.
  void Put(const std::string& rel, const std::string& content) const {
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  // What the scanner hands over, relative to the test folder ("/" separators, folders end
  // in "/"), sorted.
  Names Collect(TvroFileScan& scan) {
    Names out;
    const std::string base = root_.string() + std::string(1, fs::path::preferred_separator);
    // For a folder entry the callback reports dir itself, which ends in a separator, hence the
    // trailing "/" in expected folder names; for a file it joins dir and Name.
    scan.Callback = [&](TvroFileScan&, const std::string& dir, plat::FileInfo& fd) {
      std::string p = fd.IsDirectory() ? dir : dir + fd.Name;
      // Stripping base (the root plus one separator) turns <root>/top/a.txt into "top/a.txt"; a
      // path outside the root keeps its full form and fails the comparison.
      if (p.compare(0, base.size(), base) == 0) p.erase(0, base.size());
      // Backslashes become "/" so the same expected lists hold on Windows.
      std::replace(p.begin(), p.end(), '\\', '/');
      out.push_back(p);
      // Returning true takes every file; CountsSizesEventsAndCancel shows that returning false
      // leaves a file uncounted.
      return true;
    };
    scan.Execute();
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
  // This is captured when the fixture is built, before any test changes the working folder, so
  // TearDown can restore it.
  fs::path cwd_ = fs::current_path();
};

// One row of MasksFoldersAndAttributes: specs become absolute paths, the next four fields go onto
// RecurseDirs, Attributes, AttributesEx and IncludeHiddenDirs, and expected is compared with
// Collect's sorted output.
struct ScanCase {
  const char* name;
  Names specs;  // relative to the test folder
  bool recurse;
  TvroFileAttributes attrs;
  TvroFileAttributes attrsEx;
  bool hiddenDirs;
  Names expected;
};

// This is the include set most cases use; fsDirectory and fsHidden are left out, so folders are
// not handed over and hidden entries are skipped unless a case adds them.
const TvroFileAttributes kDefault{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};

// Adds the dot-named entry only where it is not hidden, then sorts so the list compares directly
// with Collect's result.
Names WithDot(Names n, const char* dotName) {
  if (!kDotNamesHidden) n.push_back(dotName);
  std::sort(n.begin(), n.end());
  return n;
}

}  // namespace

TEST_F(FileScanTest, MasksFoldersAndAttributes) {
  // operator+ joins two sets, so withDirs is kDefault plus fsDirectory and withHidden is kDefault
  // plus fsHidden.
  const TvroFileAttributes withDirs = kDefault + TvroFileAttributes{fsDirectory};
  const TvroFileAttributes withHidden = kDefault + TvroFileAttributes{fsHidden};
  // A plain name matches only in its own folder even when recursing, while a mask descends into
  // subfolders. A group's specs combine, and AttributesEx removes files that the include set let
  // through. With fsDirectory, every folder reached is handed over besides the matches, but the
  // start folder top is not.
  const std::vector<ScanCase> cases = {
      {"all files, links neither entered nor taken", {"top/*.*"}, true, kDefault, {}, false,
       WithDot({"top/a.txt", "top/b.doc", "top/ro.txt", "top/sub/a.txt", "top/sub/c.txt",
                "top/sub/deeper/a.txt"},
               "top/.dot")},
      {"plain name stays in its folder", {"top/a.txt"}, true, kDefault, {}, false, {"top/a.txt"}},
      {"mask descends", {"top/*.txt"}, true, kDefault, {}, false,
       {"top/a.txt", "top/ro.txt", "top/sub/a.txt", "top/sub/c.txt", "top/sub/deeper/a.txt"}},
      {"group of a mask and a name", {"top/*.txt", "top/b.doc"}, true, kDefault, {}, false,
       {"top/a.txt", "top/b.doc", "top/ro.txt", "top/sub/a.txt", "top/sub/c.txt",
        "top/sub/deeper/a.txt"}},
      {"names found only in their own folder", {"top/a.txt", "top/c.txt"}, true, kDefault, {},
       false, {"top/a.txt"}},
      {"every mask of a group kept", {"top/?.txt", "top/*.doc", "top/?"}, true, kDefault, {},
       false,
       {"top/a.txt", "top/b.doc", "top/sub/a.txt", "top/sub/c.txt", "top/sub/deeper/a.txt"}},
      {"not recursive", {"top/*.*"}, false, kDefault, {}, false,
       WithDot({"top/a.txt", "top/b.doc", "top/ro.txt"}, "top/.dot")},
      {"not recursive, one mask", {"top/*.txt"}, false, kDefault, {}, false,
       {"top/a.txt", "top/ro.txt"}},
      {"dot-names are files; hidden folders entered on request", {"top/*"}, true, withHidden, {},
       true,
       {"top/.dot", "top/.hid/h.txt", "top/a.txt", "top/b.doc", "top/ro.txt", "top/sub/a.txt",
        "top/sub/c.txt", "top/sub/deeper/a.txt"}},
      {"read-only only", {"top/*"}, true, {fsReadOnly}, {}, false, {"top/ro.txt"}},
      {"read-only excluded", {"top/*.txt"}, true, kDefault, {fsReadOnly}, false,
       {"top/a.txt", "top/sub/a.txt", "top/sub/c.txt", "top/sub/deeper/a.txt"}},
      {"folders with fsDirectory", {"top/*.doc"}, true, withDirs, {}, false,
       {"top/.hid/", "top/b.doc", "top/empty/", "top/sub/", "top/sub/deeper/"}},
  };
  // The cases are const, so const_cast is used to append to and re-sort row 8, the hidden-folder
  // row; this index must follow that row's position in the list.
  if (kDotNamesHidden) {
    // The hidden folder passes the filter once fsHidden is asked for.
    const_cast<Names&>(cases[8].expected).push_back("top/.hid/");
    std::sort(const_cast<Names&>(cases[8].expected).begin(),
              const_cast<Names&>(cases[8].expected).end());
  }
  for (const ScanCase& c : cases) {
    TvroFileScan scan;
    Names specs;
    // The specs are made absolute so the result does not depend on the working folder.
    for (const std::string& s : c.specs) specs.push_back(Path(s));
    scan.SetFileSpec(specs);
    scan.RecurseDirs = c.recurse;
    scan.Attributes = c.attrs;
    scan.AttributesEx = c.attrsEx;
    scan.IncludeHiddenDirs = c.hiddenDirs;
    EXPECT_EQ(Collect(scan), c.expected) << c.name;
    // A recursive run leaves FileSpec empty and a flat run keeps it; this line checks whichever
    // applies to the row.
    EXPECT_EQ(scan.FileSpec().empty(), c.recurse) << c.name;
  }
}

// The expected results: a later entry is dropped when an earlier mask surely covers it (case
// ignored, as "A.TXT" shows), and exact duplicates are dropped. "*.*" becomes "*", and a "*"
// replaces what came before it. Otherwise earlier entries stay, even when a later mask selects
// more.
TEST_F(FileScanTest, GroupMasksKeepWhatIsNotCertainlyCovered) {
  const struct {
    Names in;
    Names out;
  } cases[] = {
      {{"?", "*"}, {"*"}},
      {{"a?", "a*"}, {"a?", "a*"}},  // "a*" as a name matches "a?" yet selects more
      {{"*.txt", "*.*"}, {"*"}},
      {{"*.txt", "a.txt", "A.TXT"}, {"*.txt"}},
      {{"a.txt", "*.txt"}, {"a.txt", "*.txt"}},
      {{"x.doc", "x.doc"}, {"x.doc"}},
  };
  for (const auto& c : cases) {
    // The first mask seeds the group and each later one goes through MergeGroupMask.
    Names masks = {c.in.front()};
    for (size_t i = 1; i < c.in.size(); ++i) MergeGroupMask(masks, c.in[i]);
    EXPECT_EQ(masks, c.out) << c.in.front() << " + " << c.in.back();
  }
}

TEST_F(FileScanTest, GroupsScanEachFolderOnceAndEmptyTheList) {
  TvroFileScan scan;
  // The first two specs share top and form one group, so top is walked once. top/sub/c.txt forms a
  // second group rooted at top/sub, and the blank "  " entry adds no root.
  scan.SetFileSpec({Path("top/*.txt"), Path("top/*.*"), Path("top/sub/c.txt"), "  "});
  Names roots;
  scan.OnRootDirChange = [&](TvroFileScan&, const std::string& d) { roots.push_back(d); };
  int recursed = 0;
  scan.OnRecurseDir = [&](TvroFileScan&, const std::string&) { ++recursed; };
  const Names got = Collect(scan);
  const std::string sep(1, fs::path::preferred_separator);
  EXPECT_EQ(roots, (Names{Path("top") + sep, Path("top/sub") + sep}));
  EXPECT_TRUE(scan.FileSpec().empty());
  // top, top/sub, top/sub/deeper, top/empty; then top/sub alone for the plain name.
  EXPECT_EQ(recursed, kDotNamesHidden ? 5 : 6);
  EXPECT_EQ(std::count(got.begin(), got.end(), "top/sub/c.txt"), 2);  // one per group
}

TEST_F(FileScanTest, SpecificationWithoutFolderIsRelativeToTheCurrentFolder) {
  // Moving into top makes the folderless "*.txt" resolve against it; TearDown restores the
  // original folder.
  fs::current_path(root_ / "top");
  for (const bool recurse : {false, true}) {
    TvroFileScan scan;
    scan.SetFileSpec({"*.txt"});
    scan.RecurseDirs = recurse;
    Names roots;
    scan.OnRootDirChange = [&](TvroFileScan&, const std::string& d) { roots.push_back(d); };
    const Names got = Collect(scan);
    const Names flat = {"top/a.txt", "top/ro.txt"};
    if (recurse)
      EXPECT_EQ(got, (Names{"top/a.txt", "top/ro.txt", "top/sub/a.txt", "top/sub/c.txt",
                            "top/sub/deeper/a.txt"}));
    else
      EXPECT_EQ(got, flat);
    ASSERT_EQ(roots.size(), 1u);
    // equivalent compares by file identity, since the reported root can be spelled differently
    // from root_/top, for instance with a trailing separator.
    EXPECT_TRUE(fs::equivalent(fs::path(roots[0]), root_ / "top")) << roots[0];
  }
}

TEST_F(FileScanTest, DepthLimitStopsTheWalkAndIsReported) {
  fs::path deep = root_ / "chain";
  // Builds chain/d, chain/d/d and so on, eight levels deep, each with an f.txt holding its level
  // number.
  for (int i = 0; i < 8; ++i) {
    deep /= "d";
    fs::create_directories(deep);
    std::ofstream(deep / "f.txt") << i;
  }
  TvroFileScan scan;
  // With MaxDepth 5, levels one to five are scanned, and the sixth is reported once through
  // OnDepthLimit instead of being entered, so no deeper level is reached.
  scan.MaxDepth = 5;
  scan.SetFileSpec({Path("chain/*.txt")});
  Names limited;
  scan.OnDepthLimit = [&](TvroFileScan&, const std::string& d) { limited.push_back(d); };
  EXPECT_EQ(Collect(scan).size(), 5u);  // chain/d .. chain/d/d/d/d/d
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_TRUE(fs::equivalent(limited[0], root_ / "chain/d/d/d/d/d/d"));
}

TEST_F(FileScanTest, CountsSizesEventsAndCancel) {
  TvroFileScan scan;
  scan.SetFileSpec({Path("top/sub/*.txt")});
  std::vector<std::pair<int32_t, int64_t>> seen;
  // OnScanFile receives running totals, so its last call carries the final count and byte sum.
  scan.OnScanFile = [&](TvroFileScan&, const std::string&, int32_t n, int64_t s) {
    seen.emplace_back(n, s);
  };
  int32_t finishedCount = -1;
  int64_t finishedSize = -1;
  scan.OnFinished = [&](TvroFileScan&, int32_t n, int64_t s) {
    finishedCount = n;
    finishedSize = s;
  };
  scan.Execute();
  // The expected byte total is the on-disk size of the three matching files, whose contents are
  // their own relative paths.
  const int64_t total = static_cast<int64_t>(
      fs::file_size(root_ / "top/sub/a.txt") + fs::file_size(root_ / "top/sub/c.txt") +
      fs::file_size(root_ / "top/sub/deeper/a.txt"));
  EXPECT_EQ(finishedCount, 3);
  EXPECT_EQ(finishedSize, total);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back(), std::make_pair(int32_t{3}, total));
  ASSERT_EQ(scan.Files().Count(), 3u);
  EXPECT_EQ(scan.Files()[0].FileName.empty(), false);

  // Without UpdateList nothing is handed over and no OnScanFile is raised, yet all is counted.
  seen.clear();
  scan.UpdateList = false;
  // SetFileSpec is called again because the recursive run emptied the list.
  scan.SetFileSpec({Path("top/sub/*.txt")});
  scan.Execute();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(scan.Files().Count(), 0u);
  // finishedCount reads 3 again, now set by this second run's OnFinished.
  EXPECT_EQ(finishedCount, 3);

  // A refused file is not counted; a cancel from the callback ends the walk (shared flag).
  bool shared = false;
  scan.UpdateList = true;
  // ShareCancelFlag makes the scan watch this bool, so setting it from the callback stops the
  // walk.
  scan.ShareCancelFlag(&shared);
  scan.SetFileSpec({Path("top/*.txt")});
  int calls = 0;
  // The first file is taken; the second is refused while the cancel flag is raised, so one file is
  // counted and no third call happens.
  scan.Callback = [&](TvroFileScan&, const std::string&, plat::FileInfo&) {
    if (++calls == 2) shared = true;
    return calls == 1;
  };
  scan.Execute();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(finishedCount, 1);
  EXPECT_TRUE(shared);
}

TEST_F(FileScanTest, SortedListAndMaskString) {
  // big.txt gets 100 bytes, more than c.txt, whose content is its 13-character relative path.
  Put("top/sub/big.txt", std::string(100, 'x'));
  TvroFileScan scan;
  scan.SetRootDir(Path("top/sub"));
  // Spaces around each comma-separated mask are dropped, since "  big.txt" still matches;
  // "*.nothing" matches nothing, leaving big.txt and c.txt.
  scan.SetMaskString("*.nothing,  big.txt, c.txt");
  int finished = 0;
  scan.OnFinished = [&](TvroFileScan&, int32_t, int64_t) { ++finished; };
  scan.Execute();
  ASSERT_EQ(scan.Files().Count(), 2u);
  // SetSorted reorders the list already collected: by size, c.txt (13 bytes) comes before big.txt
  // (100 bytes).
  scan.SetSorted(soBySize);
  EXPECT_EQ(scan.Files()[0].FileName, "c.txt");
  EXPECT_EQ(scan.Files()[1].FileName, "big.txt");
  EXPECT_EQ(finished, 2);
  scan.SetSorted(soByName);
  EXPECT_EQ(scan.Files()[0].FileName, "big.txt");

  // Sorted insertion during the walk; a missing RootDir scans nothing.
  scan.SetMaskString("*.txt");
  // With RecurseDirs at its default this finds four files: a.txt, big.txt and c.txt of top/sub
  // plus deeper/a.txt. With soByName still set they are kept in name order, so an a.txt is first
  // and c.txt last.
  scan.Execute();
  ASSERT_EQ(scan.Files().Count(), 4u);
  EXPECT_EQ(scan.Files()[0].FileName, "a.txt");
  EXPECT_EQ(scan.Files()[3].FileName, "c.txt");
  // A RootDir that does not exist leaves the list empty instead of keeping the previous result.
  scan.SetRootDir(Path("missing"));
  scan.Execute();
  EXPECT_EQ(scan.Files().Count(), 0u);
}

TEST_F(FileScanTest, AttributeTable) {
  // The include and exclude tests over raw Windows attribute words.
  const struct {
    uint32_t attr;
    TvroFileAttributes attrs, ex;
    bool taken;
  } cases[] = {
      {0x80, kDefault, {}, true},    {0x00, kDefault, {}, true},
      {0x02, kDefault, {}, false},   {0x22, kDefault, {}, true},
      {0x2002, kDefault, {}, true},  {0x2000, {}, {}, true},
      {0x2002, {}, {fsHidden}, false}, {0x2001, kDefault, {fsReadOnly}, false},
      {0x04, {fsSysFile}, {}, true}, {0x800, {fsCompressed}, {}, true},
      {0x4000, {fsEncrypted}, {}, true}, {0x08, {fsVolumeID}, {}, false},
  };
  // Each row gives a raw word, the include set, the exclude set, and whether PassesAttributeFilter
  // takes that word.
  for (const auto& c : cases)
    EXPECT_EQ(vro::PassesAttributeFilter(c.attrs, c.ex, c.attr), c.taken) << std::hex << c.attr;
}

// A move of a plain name takes that one file: same-named files in subfolders stay.
namespace {
// A minimal archive format for these tests: each stored member is written as its name plus a
// newline, and the header hooks read one name per line, so the archive's text shows exactly which
// files an operation took.
class NameWriter : public TCustomCClass {
 protected:
  void CompressFile(THeaderEntry& e, TStream32&, TStream32& out) override {
    out.WriteBuffer(e.Name.data(), static_cast<int64_t>(e.Name.size()));
    out.WriteBuffer("\n", 1);
  }
  // One stored name per line.
  bool ReadFirstHeader(TStream32& old, std::string& name) override {
    // Rewinds so the first header is always the first line, whatever position an earlier read
    // left.
    old.SetPosition(0);
    return ReadNextHeader(old, name);
  }
  bool ReadNextHeader(TStream32& old, std::string& name) override {
    name.clear();
    char c = 0;
    while (old.Read(&c, 1) == 1 && c != '\n') name += c;
    // An empty line or the end of the stream ends the list, so a listed name is never empty.
    return !name.empty();
  }
};
}  // namespace

TEST_F(FileScanTest, MoveCannotTakeSameNamedFilesInSubfolders) {
  NameWriter w;
  w.SetArchiveFile(Path("x.nam"));
  w.Switch = swMove;
  w.RecurseDirs = true;
  w.FileSpec = {Path("top/a.txt")};
  Names status;
  w.OnFileScanStatus = [&](TZipCommon&, const std::string& n, int32_t, int64_t) {
    status.push_back(n);
  };
  EXPECT_EQ(w.Execute(), 1);
  EXPECT_EQ(status, Names{"a.txt"});
  EXPECT_FALSE(fs::exists(root_ / "top/a.txt"));
  EXPECT_TRUE(fs::exists(root_ / "top/sub/a.txt"));
  EXPECT_TRUE(fs::exists(root_ / "top/sub/deeper/a.txt"));
  std::ifstream in(root_ / "x.nam");
  std::string line, all;
  while (std::getline(in, line)) all += line + ";";
  // The archive holds one line: the stored name without its folder.
  EXPECT_EQ(all, "a.txt;");
}

// An update of a self-extracting archive keeps its program part in front, byte for byte.
TEST_F(FileScanTest, UpdateKeepsTheProgramPartOfASelfExtractor) {
  // A zero-filled stub starting with "MZ", followed by a one-member zip, forms a self-extractor.
  // The non-zero byte at 100 makes a shifted or rewritten stub fail the comparison.
  std::string stub(7612, '\0');
  stub[0] = 'M', stub[1] = 'Z';
  stub[100] = 'p';
  const std::vector<uint8_t> zip = ziptest::Build({{"m.txt", "data"}});
  std::ofstream(root_ / "x.exe", std::ios::binary)
      << stub << std::string(zip.begin(), zip.end());
  NameWriter w;
  w.SetArchiveFile(Path("x.exe"));
  w.FileSpec = {Path("top/b.doc")};
  EXPECT_EQ(w.Execute(), 1);
  std::ifstream in(root_ / "x.exe", std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The expected file is the stub byte for byte, followed by NameWriter's single line for b.doc,
  // with nothing of the old zip part left.
  EXPECT_EQ(got, stub + "b.doc\n");
}

TEST_F(FileScanTest, ReadListsHeadersThroughTheWriter) {
  std::ofstream(root_ / "x.nam", std::ios::binary) << "one\ntwo\n";
  NameWriter w;
  w.SetArchiveFile(Path("x.nam"));
  w.Switch = swRead;
  std::vector<int32_t> codes;
  w.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                  int32_t c) { codes.push_back(c); };
  EXPECT_EQ(w.Execute(), 0);  // no OnRead handler
  EXPECT_EQ(codes, std::vector<int32_t>{25270});

  std::vector<std::pair<int32_t, int32_t>> reads;
  Names names;
  // OnRead gets an offset and a running number; offsets 4 and 8 are the stream positions after
  // "one\n" and "two\n", four bytes each.
  w.OnRead = [&](TZipCommon& s, int32_t offset, int32_t n) {
    reads.emplace_back(offset, n);
    names.push_back(s.CurrentFile);
  };
  EXPECT_EQ(w.Execute(), 2);
  EXPECT_EQ(reads, (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {8, 2}}));
  EXPECT_EQ(names, (Names{"one", "two"}));

  // A format without header hooks refuses the operation.
  TCustomCClass bare;
  bare.SetArchiveFile(Path("x.nam"));
  bare.Switch = swRead;
  // The handlers are copied from w, so the refusal can come only from the header hooks that bare
  // lacks.
  bare.OnRead = w.OnRead;
  codes.clear();
  bare.OnError = w.OnError;
  EXPECT_EQ(bare.Execute(), 0);
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADARCTYPE});
}
