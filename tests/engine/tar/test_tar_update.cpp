// TTar on the update driver: archives made from a folder tree that GNU tar and bsdtar list
// and extract byte for byte (long names, empty files and folders, nested folders, a 1 MB
// file, dates); updates that keep, delete and rename members; tar inside gzip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine/codec/Gzip.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroError.h"
#include "engine/tar/vroTarWriter.h"
#include "tests/engine/targz_test_util.h"

namespace fs = std::filesystem;
using namespace targztest;

namespace {

using Tree = std::map<std::string, std::string>;  // relative name ("/"; folders end "/") -> data

// A linear congruential step per byte, taking bits from 16 upward. The same seed always yields the
// same bytes, so seeds 7 and 11 give different contents.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return s;
}

// Names straddle the 100-byte field (99 and 101 bytes), and one path is 256 bytes long. The tree
// also holds an empty file, an empty folder written as "hollow/", and a 1 MiB file.
Tree SampleTree() {
  const std::string longDir = std::string(70, 'd') + "/" + std::string(60, 'e');
  return {
      {"a.txt", "alpha\n"},
      {"empty.bin", ""},
      {"nested/one/two/three/deep.txt", "deep\n"},
      {longDir + "/" + std::string(120, 'f') + ".dat", Pattern(3000, 7)},
      {std::string(99, 'n'), "ninety-nine"},
      {std::string(101, 'o'), "one hundred one"},
      {"big/one-megabyte.bin", Pattern(1 << 20, 11)},
      {"hollow/", ""},
  };
}

// Names ending in "/" become folders. Files get their parent folders created first, and every
// listed path gets the given mtime.
void MakeTree(const fs::path& root, const Tree& t, int64_t mtime) {
  for (const auto& [name, data] : t) {
    const fs::path p = root / name;
    if (name.back() == '/') {
      fs::create_directories(p);
      fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{mtime}}));
      continue;
    }
    fs::create_directories(p.parent_path());
    WriteFile(p.string(), std::vector<uint8_t>(data.begin(), data.end()));
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{mtime}}));
  }
}

// Every file and folder below `root` with its content.
Tree ReadTree(const fs::path& root) {
  // Folders are recorded only when empty, as "name/", so the result compares equal to trees built
  // like SampleTree.
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      if (fs::is_empty(e.path())) t[rel + "/"] = "";
      continue;
    }
    const auto d = ReadFile(e.path().string());
    t[rel] = std::string(d.begin(), d.end());
  }
  return t;
}

// Collects every error code passed to OnError, in order.
struct Codes {
  std::vector<int32_t> Seen;
  void Attach(TZipCommon& c) {
    c.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                       int32_t code) { Seen.push_back(code); };
  }
};

class TarUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.Path / "src";
    fs::create_directories(src_);
  }
  std::string Archive(const std::string& name = "out.tar") const { return (dir_.Path / name).string(); }
  // Archives everything below src_ through "*.*", recursing and keeping empty folders.
  void Setup(TTar& t, const std::string& archive) {
    t.SetArchiveFile(archive);
    t.FileSpec = {(src_ / "*.*").string()};
    t.RecurseDirs = true;
    t.StoreEmptySubDirs = true;
    codes_.Attach(t);
  }
  std::vector<std::string> ToolList(const std::string& tool, const std::string& archive, const std::string& opt = "tf") {
    std::string out;
    EXPECT_EQ(RunCmd(tool + " " + opt + " '" + archive + "' 2>&1", &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Sorted, so comparisons do not depend on the order a tool lists entries in.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  Tree ToolExtract(const std::string& tool, const std::string& archive, const std::string& opt = "xf") {
    // The counter gives every extraction its own folder.
    const fs::path target = dir_.Path / ("x-" + tool + std::to_string(++extracts_));
    fs::create_directories(target);
    std::string err;
    EXPECT_EQ(RunCmd(tool + " " + opt + " '" + archive + "' -C '" + target.string() + "' 2>&1", &err), 0) << err;
    RunCmd("chmod -R u+w '" + target.string() + "'");
    return ReadTree(target);
  }

  TempDir dir_;
  fs::path src_;
  Codes codes_;
  int extracts_ = 0;
};

std::vector<std::string> Names(const Tree& t) {
  std::vector<std::string> n;
  for (const auto& [name, data] : t) n.push_back(name);
  std::sort(n.begin(), n.end());
  return n;
}

TEST_F(TarUpdate, GnuTarAndBsdtarReproduceWhatWeWrite) {
  const Tree tree = SampleTree();
  MakeTree(src_, tree, 1600000000);
  TTar t;
  Setup(t, Archive());
  EXPECT_EQ(t.Execute(), static_cast<int32_t>(tree.size()));
  EXPECT_EQ(t.Added(), static_cast<int32_t>(tree.size()));
  EXPECT_TRUE(codes_.Seen.empty());

  const auto bytes = ReadFile(Archive());
  // The archive is a whole number of 10240-byte records ending in two zero blocks.
  ASSERT_EQ(bytes.size() % 10240, 0u);
  EXPECT_TRUE(vro::TarZeroBlock(bytes.data() + bytes.size() - 512));
  EXPECT_TRUE(vro::TarZeroBlock(bytes.data() + bytes.size() - 1024));

  for (const std::string tool : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tool);
    if (!HaveTool(tool)) continue;
    auto listed = ToolList(tool, Archive());
    std::vector<std::string> expected = Names(tree);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ToolExtract(tool, Archive()), tree);
  }
  // Dates: the files' own modification time, as GNU tar shows it in UTC.
  if (HaveTool("tar")) {
    std::string out;
    ASSERT_EQ(RunCmd("TZ=UTC tar tvf '" + Archive() + "' --full-time a.txt", &out), 0);
    // The mtime 1600000000 is checked as GNU tar prints it in UTC.
    EXPECT_NE(out.find("2020-09-13 12:26:40"), std::string::npos) << out;
  }
}

TEST_F(TarUpdate, OurReaderReadsBackWhatWeWrite) {
  const Tree tree = SampleTree();
  MakeTree(src_, tree, 1600000000);
  TTar t;
  Setup(t, Archive());
  ASSERT_GT(t.Execute(), 0);
  const auto bytes = ReadFile(Archive());
  vro::MemorySource in(bytes);
  vro::TarReader r(in);
  vro::TarEntry e;
  Tree back;
  while (r.Next(e)) {
    vro::VectorSink s;
    r.ReadData(&s);
    back[e.Name] = std::string(s.data.begin(), s.data.end());
    EXPECT_EQ(e.MTime, 1600000000) << e.Name;
    // The files' own permissions, with the type bits.
    const auto perms = std::filesystem::status(src_ / e.Name).permissions();
    // Regular files expect the type bits 0100000 and folders 040000, each combined with the
    // source's permission bits.
    const uint32_t want = (e.Kind == vro::TarKind::Folder ? 040000u : 0100000u) |
                          (static_cast<uint32_t>(perms) & 0777u);
    EXPECT_EQ(e.Mode, want) << e.Name;
  }
  for (const auto& [name, data] : tree) {
    if (name.back() == '/') continue;
    EXPECT_EQ(back[name], data) << name;
  }
  // Parent folders of files are not stored as entries, empty ones are.
  EXPECT_TRUE(back.count("hollow/"));
}

TEST_F(TarUpdate, UpdateKeepsOldMembersByteForByteAndAddsNewOnes) {
  MakeTree(src_, {{"a.txt", "alpha"}, {"b.txt", "bravo"}}, 1600000000);
  TTar t;
  Setup(t, Archive());
  ASSERT_EQ(t.Execute(), 2);
  const auto first = ReadFile(Archive());

  MakeTree(src_, {{"c.txt", "charlie"}}, 1600000100);
  // Execute counts all three members, while Added counts only c.
  EXPECT_EQ(t.Execute(), 3);  // a and b identical: kept; c added
  EXPECT_EQ(t.Added(), 1);
  const auto second = ReadFile(Archive());
  // The two old members (header and padded data) come first, unchanged.
  ASSERT_GE(second.size(), 2048u);
  // Each old member is a header plus one padded data block, so the first 2048 bytes must match
  // byte for byte.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2048, second.begin()));
  if (HaveTool("tar")) { EXPECT_EQ(ToolList("tar", Archive()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"})); }
}

TEST_F(TarUpdate, DeleteDropsExactlyTheNamedMembers) {
  MakeTree(src_, {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"sub/c.txt", "charlie"}}, 1600000000);
  TTar t;
  Setup(t, Archive());
  ASSERT_EQ(t.Execute(), 3);
  t.Switch = swDelete;
  // The names use "\\" and still match the stored "sub/c.txt".
  t.FileSpec = {"b.txt", "sub\\c.txt"};
  EXPECT_EQ(t.Execute(), 3);
  EXPECT_EQ(t.Deleted(), 2);
  for (const std::string tool : {"tar", "bsdtar"}) {
    if (!HaveTool(tool)) continue;
    EXPECT_EQ(ToolList(tool, Archive()), std::vector<std::string>{"a.txt"}) << tool;
    EXPECT_EQ(ToolExtract(tool, Archive()), (Tree{{"a.txt", "alpha"}})) << tool;
  }
  // Deleting everything leaves the empty archive: two zero blocks and the padding.
  t.FileSpec = {"*"};
  EXPECT_EQ(t.Execute(), 1);
  const auto bytes = ReadFile(Archive());
  // Exactly 10240 zero bytes: the two end blocks padded to one record.
  EXPECT_EQ(bytes, std::vector<uint8_t>(10240, 0));
}

TEST_F(TarUpdate, ReadListsEveryHeader) {
  MakeTree(src_, {{"a.txt", "alpha"}, {std::string(150, 'L'), "long"}}, 1600000000);
  TTar t;
  Setup(t, Archive());
  ASSERT_EQ(t.Execute(), 2);
  t.Switch = swRead;
  std::vector<std::string> names;
  // The 150-byte name must come back whole.
  t.OnRead = [&](TZipCommon& s, int32_t, int32_t) { names.push_back(s.CurrentFile); };
  EXPECT_EQ(t.Execute(), 2);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(150, 'L'), "a.txt"}));
}

TEST_F(TarUpdate, DamagedOldArchiveIsNotUpdated) {
  MakeTree(src_, {{"a.txt", "alpha"}, {"b.txt", "bravo"}}, 1600000000);
  TTar t;
  Setup(t, Archive());
  ASSERT_EQ(t.Execute(), 2);
  auto bytes = ReadFile(Archive());
  // The first member is a header plus one data block, so the second header starts at 1024, and
  // byte 10 lies in its name field.
  bytes[1024 + 10] ^= 0x40;  // the second header's name: its checksum no longer holds
  WriteFile(Archive(), bytes);
  MakeTree(src_, {{"c.txt", "charlie"}}, 1600000100);
  codes_.Seen.clear();
  EXPECT_EQ(t.Execute(), 0);
  EXPECT_EQ(codes_.Seen, std::vector<int32_t>{E_BADHEADER});
  // Nothing is written: the damaged file is left exactly as it was.
  EXPECT_EQ(ReadFile(Archive()), bytes);
}

// Both names of a tar inside gzip are written and updated under the name given.
TEST_F(TarUpdate, TarInsideGzipIsCreatedAndUpdatedInPlace) {
  for (const std::string name : {"pack.tar.gz", "pack.tgz"}) {
    SCOPED_TRACE(name);
    fs::remove_all(src_);
    fs::create_directories(src_);
    MakeTree(src_, {{"a.txt", "alpha"}, {std::string(120, 'g'), "long in gz"}}, 1600000000);
    const std::string gz = Archive(name);
    TTar t;
    t.CompressMethod = cmTarGzip;
    Setup(t, gz);
    EXPECT_EQ(t.ArcType(), atTarGZip);
    EXPECT_EQ(t.Execute(), 2);
    EXPECT_EQ(t.ArchiveFile(), gz);
    // The archive is written under the given name, with no stray ".tar" or ".gz.gz" file left
    // beside it.
    EXPECT_FALSE(fs::exists(Archive("pack.tar")));
    EXPECT_FALSE(fs::exists(gz + ".gz"));
    std::string err;
    if (HaveTool("gzip")) { EXPECT_EQ(RunCmd("gzip -t '" + gz + "' 2>&1", &err), 0) << err; }

    MakeTree(src_, {{"b.txt", "bravo"}}, 1600000100);
    t.SetArchiveFile(gz);
    EXPECT_EQ(t.Execute(), 3);
    EXPECT_FALSE(fs::exists(Archive("pack.tar")));
    EXPECT_FALSE(fs::exists(gz + ".gz"));
    const Tree expected = {{"a.txt", "alpha"}, {std::string(120, 'g'), "long in gz"}, {"b.txt", "bravo"}};
    for (const std::string tool : {"tar", "bsdtar"}) {
      if (!HaveTool(tool)) continue;
      EXPECT_EQ(ToolExtract(tool, gz, "xzf"), expected) << tool;
    }
    // Nothing new: the archive stays as it was.
    const auto before = ReadFile(gz);
    t.SetArchiveFile(gz);
    t.Execute();
    // With nothing new to add, the archive's bytes do not change.
    EXPECT_EQ(ReadFile(gz), before);
  }
}

TEST_F(TarUpdate, NotGzipContentIsRefusedAndLeftAlone) {
  MakeTree(src_, {{"a.txt", "alpha"}}, 1600000000);
  const std::string gz = Archive("plain.tar.gz");
  WriteFile(gz, {'n', 'o', 't', ' ', 'g', 'z'});
  TTar t;
  t.CompressMethod = cmTarGzip;
  Setup(t, gz);
  EXPECT_EQ(t.Execute(), 0);
  EXPECT_FALSE(codes_.Seen.empty());
  // The non-gzip file is reported and left byte for byte as it was.
  EXPECT_EQ(ReadFile(gz), (std::vector<uint8_t>{'n', 'o', 't', ' ', 'g', 'z'}));
}

}  // namespace
