// What vireo writes, read by the outside archivers: names in every script, exact times
// across time zones, renamed members. Each peer is the oracle for what its users see.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_test_util.h"

namespace {

using namespace clitest;

// 2021-06-15 12:34:57 UTC: an odd second, which a DOS date-time cannot hold.
constexpr int64_t kInstant = 1623760497;

// A long path of 300 bytes: several folders under the 255-byte limit of one name.
std::string LongPath() {
  std::string p;
  while (p.size() < 250) p += "folder_with_a_long_name_" + std::to_string(p.size()) + "/";
  return p + std::string(300 - p.size() - 4, 'x') + ".txt";
}

// name -> content of the sample tree, each file dated kInstant.
std::map<std::string, std::string> SampleFiles() {
  return {{"Straße.txt", "German\n"},
          {"日本語/ファイル.txt", "Japanese\n"},
          {"emoji 😀.txt", "emoji\n"},
          {"plain.txt", "ASCII\n"},
          {LongPath(), "long path\n"}};
}

void MakeSample(const fs::path& root) {
  for (const auto& [name, content] : SampleFiles()) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << content;
    const timespec ts[2] = {{kInstant, 0}, {kInstant, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / name).c_str(), ts, 0), 0);
  }
}

// Every sample file is in `dir` with its content and its exact time.
void ExpectSample(const fs::path& dir, const std::string& peer) {
  for (const auto& [name, content] : SampleFiles()) {
    const fs::path p = dir / name;
    ASSERT_TRUE(fs::exists(p)) << peer << ": missing " << name;
    EXPECT_EQ(ReadAll(p), content) << peer << ": " << name;
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kInstant) << peer << ": " << name << " is off by " << st.st_mtime - kInstant << " s";
  }
}

struct Peer {
  const char* tool;
  const char* extract;  // into folder "out" from archive "a.zip", in UTC with UTF-8 names
};

class ZipForPeers : public testing::TestWithParam<Peer> {};

// Made in New York, read in UTC: the same names and the same instant.
TEST_P(ZipForPeers, ReadNamesAndTimesAsWritten) {
  const Peer peer = GetParam();
  if (!HaveTool(peer.tool)) GTEST_SKIP() << peer.tool << " missing";
  Temp t;
  MakeSample(t / "src");
  const Result add = VireoIn("America/New_York", "add -q " + Quote((t / "a.zip").string()) + " " +
                                                     Quote((t / "src").string() + "/."));
  ASSERT_EQ(add.Status, 0) << add.Err;
  fs::create_directories(t / "out");
  ASSERT_EQ(Shell(t.Dir(), std::string("export TZ=UTC LC_ALL=C.UTF-8; ") + peer.extract), 0) << peer.tool;
  ExpectSample(t / "out", peer.tool);
}

INSTANTIATE_TEST_SUITE_P(Peers, ZipForPeers,
                         testing::Values(Peer{"unzip", "unzip -q a.zip -d out"},
                                         Peer{"7z", "7z x -y -oout a.zip"},
                                         Peer{"bsdtar", "bsdtar -xf a.zip -C out"}),
                         [](const testing::TestParamInfo<Peer>& i) { return std::string(i.param.tool); });

// A member of an Info-ZIP archive (Unix host, UTF-8 names) renamed to a non-ASCII name is
// shown with that name by every peer; renamed back to ASCII, it carries no stale path.
TEST(ZipRename, NewNamesReadTheSameEverywhere) {
  if (!HaveTool("zip") || !HaveTool("unzip") || !HaveTool("7z") || !HaveTool("bsdtar")) GTEST_SKIP();
  Temp t;
  std::ofstream(t / "plain.txt") << "content\n";
  ASSERT_EQ(Shell(t.Dir(), "zip -q a.zip plain.txt"), 0);
  const std::string zip = Quote((t / "a.zip").string());
  for (const std::string name : {"Maß.txt", "日本.txt", "back.txt"}) {
    const std::string from = ShellOut(t.Dir(), "LC_ALL=C.UTF-8 unzip -Z1 a.zip");
    const Result r = Vireo("rename " + zip + " " + Quote(from.substr(0, from.find('\n'))) + " " + Quote(name));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ShellOut(t.Dir(), "LC_ALL=C.UTF-8 unzip -Z1 a.zip"), name + "\n");
    EXPECT_EQ(ShellOut(t.Dir(), "LC_ALL=C.UTF-8 bsdtar -tf a.zip"), name + "\n");
    EXPECT_NE(ShellOut(t.Dir(), "LC_ALL=C.UTF-8 7z l -slt a.zip").find("Path = " + name + "\n"), std::string::npos);
    EXPECT_EQ(ShellOut(t.Dir(), "LC_ALL=C.UTF-8 unzip -p a.zip"), "content\n") << name;
  }
  // The last name is ASCII: no Unicode path block is left behind for it.
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -Zv a.zip | grep -c 'Unicode Path'"), "0\n");
}

// LHA: names a level-0 header cannot hold (beyond the OEM code page, or long) and times
// outside its DOS range go into level-2 headers, which lhasa and 7z read as written.
TEST(LhaForPeers, LevelTwoHoldsWhatLevelZeroCannot) {
  Temp t;
  const std::map<std::string, std::string> files = {{"日本語/ファイル.txt", "Japanese\n"},
                                                    {"emoji 😀.txt", "emoji\n"},
                                                    {"plain.txt", "ASCII\n"},
                                                    {"old.txt", "1975\n"},
                                                    {LongPath(), "long path\n"}};
  for (const auto& [name, content] : files) {
    fs::create_directories((t / "src" / name).parent_path());
    std::ofstream(t / "src" / name, std::ios::binary) << content;
    const int64_t when = name == "old.txt" ? 168000000 : kInstant;  // 1975: before DOS dates
    const timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "src" / name).c_str(), ts, 0), 0);
  }
  const Result add = VireoIn("America/New_York", "add -q " + Quote((t / "a.lzh").string()) + " " +
                                                     Quote((t / "src").string() + "/."));
  ASSERT_EQ(add.Status, 0) << add.Err;
  for (const Peer peer : {Peer{"lhasa", "cd out && lhasa xq ../a.lzh"}, Peer{"7z", "7z x -y -oout a.lzh"}}) {
    if (!HaveTool(peer.tool)) continue;
    fs::remove_all(t / "out");
    fs::create_directories(t / "out");
    ASSERT_EQ(Shell(t.Dir(), std::string("export TZ=UTC LC_ALL=C.UTF-8; ") + peer.extract), 0) << peer.tool;
    for (const auto& [name, content] : files) {
      const fs::path p = t / "out" / name;
      ASSERT_TRUE(fs::exists(p)) << peer.tool << ": missing " << name;
      EXPECT_EQ(ReadAll(p), content) << peer.tool << ": " << name;
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      // 7-Zip takes a level-0 member's local DOS time and ignores LHa for UNIX's extension.
      if (std::string(peer.tool) == "7z" && name == "plain.txt") continue;
      EXPECT_EQ(st.st_mtime, name == "old.txt" ? 168000000 : kInstant) << peer.tool << ": " << name;
    }
  }
  // And vireo reads its own archive back the same way.
  const Result x = Vireo("extract -q " + Quote((t / "a.lzh").string()) + " -d " + Quote((t / "ours").string()));
  ASSERT_EQ(x.Status, 0) << x.Err;
  for (const auto& [name, content] : files) EXPECT_EQ(ReadAll(t / "ours" / name), content) << name;
}

// Renaming a level-0 member to a name level 0 cannot hold (a rename stays in its folder)
// moves it to a level-2 header.
TEST(LhaRename, LongOrForeignNamesMoveTheMemberToLevelTwo) {
  if (!HaveTool("lhasa")) GTEST_SKIP();
  Temp t;
  std::ofstream(t / "plain.txt") << "content\n";
  const std::string lzh = Quote((t / "a.lzh").string());
  ASSERT_EQ(Vireo("add -q " + lzh + " " + Quote((t / "plain.txt").string())).Status, 0);
  std::string from = "plain.txt";
  for (const std::string& name : std::vector<std::string>{"日本.txt", std::string(240, 'n') + ".txt", "back.txt"}) {
    const Result r = Vireo("rename " + lzh + " " + Quote(from) + " " + Quote(name));
    ASSERT_EQ(r.Status, 0) << r.Err;
    fs::remove_all(t / "out");
    fs::create_directories(t / "out");
    ASSERT_EQ(Shell(t / "out", "LC_ALL=C.UTF-8 lhasa xq ../a.lzh"), 0);
    EXPECT_EQ(ReadAll(t / "out" / name), "content\n") << name;
    from = name;
  }
}

// Tar: members keep their owner and mode as GNU tar records them, and what a user who is
// not root extracts, that user can remove again.
TEST(TarForPeers, OwnersAndModesAsTarRecordsThem) {
  if (!HaveTool("tar")) GTEST_SKIP();
  Temp t;
  const struct {
    const char* name;
    fs::perms mode;
    const char* shown;  // by tar -tv
  } files[] = {{"f.txt", fs::perms(0644), "-rw-r--r--"},
               {"ro.txt", fs::perms(0444), "-r--r--r--"},
               {"x.sh", fs::perms(0755), "-rwxr-xr-x"},
               {"d/inner.txt", fs::perms(0600), "-rw-------"}};
  for (const auto& f : files) {
    fs::create_directories((t / "src" / f.name).parent_path());
    std::ofstream(t / "src" / f.name) << f.name;
    fs::permissions(t / "src" / f.name, f.mode);
  }
  const Result add = Vireo("add -q " + Quote((t / "a.tar").string()) + " " + Quote((t / "src").string() + "/."));
  ASSERT_EQ(add.Status, 0) << add.Err;
  const std::string numeric = ShellOut(t.Dir(), "tar --numeric-owner -tvf a.tar");
  const std::string named = ShellOut(t.Dir(), "tar -tvf a.tar");
  const std::string ids = std::to_string(getuid()) + "/" + std::to_string(getgid());
  const std::string owner = ShellOut(t.Dir(), "id -un | tr -d '\\n'; printf /; id -gn | tr -d '\\n'");
  for (const auto& f : files) {
    EXPECT_NE(numeric.find(std::string(f.shown) + " " + ids + " "), std::string::npos) << f.name << "\n" << numeric;
    EXPECT_NE(named.find(std::string(f.shown) + " " + owner + " "), std::string::npos) << f.name << "\n" << named;
  }
  // A user who is not root extracts the tree and removes it again.
  if (getuid() != 0 || !HaveTool("runuser")) return;
  fs::create_directories(t / "u");
  ASSERT_EQ(Shell(t.Dir(), "chown nobody u && chmod 755 . && chmod 644 a.tar"), 0);
  EXPECT_EQ(Shell(t / "u", "runuser -u nobody -- sh -c 'tar xf ../a.tar && rm -rf ./*'"), 0);
  EXPECT_TRUE(fs::is_empty(t / "u"));
}

// On a file system where "HELLO.TXT" and "hello.txt" are two files, they are two members:
// adding one never replaces the other's content under the old name.
TEST(CaseOfNames, TwoSpellingsAreTwoMembersHere) {
  if (!HaveTool("unzip")) GTEST_SKIP();
  Temp t;
  fs::create_directories(t / "a");
  fs::create_directories(t / "b");
  std::ofstream(t / "a" / "hello.txt") << "lower";
  std::ofstream(t / "b" / "HELLO.TXT") << "upper";
  const std::string zip = Quote((t / "c.zip").string());
  ASSERT_EQ(Vireo("add -q " + zip + " " + Quote((t / "a" / "hello.txt").string())).Status, 0);
  const Result r = Vireo("add -q " + zip + " " + Quote((t / "b" / "HELLO.TXT").string()));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -Z1 c.zip | sort"), "HELLO.TXT\nhello.txt\n");
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -p c.zip hello.txt"), "lower");
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -p c.zip HELLO.TXT"), "upper");
}

// Archives an earlier vireo wrote (DOS dates only, code-page names, level-0 LHA headers,
// uid 2) read as they always did: every member, its name, content and time.
class EarlierOutput : public testing::TestWithParam<const char*> {};

TEST_P(EarlierOutput, ReadsAsBefore) {
  const fs::path archive = fs::path(ORV_SOURCE_DIR) / "tests" / "fixtures-made" / "ours" / GetParam();
  const nlohmann::json want = nlohmann::json::parse(ReadAll(archive.string() + ".expect.json"));
  Temp t;
  const Result x = Vireo("extract -q " + Quote(archive.string()) + " -d " + Quote((t / "x").string()));
  ASSERT_EQ(x.Status, 0) << x.Err;
  const Result list = Vireo("list --json " + Quote(archive.string()));
  ASSERT_EQ(list.Status, 0) << list.Err;
  std::map<std::string, nlohmann::json> listed;
  const nlohmann::json got = nlohmann::json::parse(list.Out);
  for (const auto& m : got["members"]) listed[m["name"].get<std::string>()] = m;
  for (const auto& m : want["members"]) {
    const std::string name = m["name"].get<std::string>();
    ASSERT_TRUE(listed.count(name)) << name;
    EXPECT_EQ(listed[name]["mtime"].get<std::string>().substr(0, 19), "2021-06-15T12:34:56") << name;
    const fs::path p = t / "x" / name;
    if (m["is_dir"].get<bool>()) {
      EXPECT_TRUE(fs::is_directory(p)) << name;
      continue;
    }
    if (want["format"] == "zip") EXPECT_EQ(listed[name]["crc32"], m["crc32"]) << name;  // LHA: CRC-16
    const std::string data = ReadAll(p);
    EXPECT_EQ(data.size(), m["size"].get<size_t>()) << name;
    EXPECT_EQ(ShellOut(t.Dir(), "sha256sum " + Quote(p.string()) + " | cut -c1-64"), m["sha256"].get<std::string>() + "\n") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, EarlierOutput, testing::Values("ours_zip.zip", "ours_lzh.lzh", "ours_tar.tar"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(5, 3);
                         });

}  // namespace
