/*
 * Table tests for the core's path rules: how a source file's name is stored under each
 * TStoredDirNames mode, how a member name maps to a target below the extraction folder, which
 * names are refused and with which code, and how links on the way to a target are found. Dir and
 * Under build the expected targets in the platform's own form, so one table serves both Windows
 * and POSIX builds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/vroError.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"

using namespace vro;
namespace fs = std::filesystem;

namespace {
// The extraction folder with its trailing separator; every expected target is this string plus a
// relative path.
std::string Dir() {
#ifdef _WIN32
  return "C:\\out\\";
#else
  return "/out/";
#endif
}
// Converts a forward-slash relative path from a table to the platform separator, so "docs/a.txt"
// becomes "/out/docs/a.txt" on POSIX.
std::string Under(const std::string& rel) { return Dir() + ToPlatformPath(rel); }
}  // namespace

TEST(StoredNames, Table) {
  struct Case {
    TStoredDirNames mode;
    const char* path;
    const char* root;
    const char* expected;
  };
  // Root matches without regard to case or a trailing separator: "C:\DATA" still strips "C:\data\"
  // in the first sdRelative row. A path on another drive is kept whole, sdRelativeStoreStart keeps
  // the root's last folder, the NoDrv and NoRoot modes drop a UNC server and share, and POSIX
  // paths come out with backslashes.
  const Case cases[] = {
      {sdNone, "C:\\data\\docs\\a.txt", "C:\\data\\", "a.txt"},
      {sdAbsolute, "C:\\data\\docs\\a.txt", "C:\\data\\", "C:\\data\\docs\\a.txt"},
      {sdAbsoluteNoDrv, "C:\\data\\docs\\a.txt", "C:\\data\\", "\\data\\docs\\a.txt"},
      {sdAbsoluteNoDrv, "\\\\srv\\share\\docs\\a.txt", "", "\\docs\\a.txt"},
      {sdAbsoluteNoRoot, "C:\\data\\docs\\a.txt", "C:\\data\\", "data\\docs\\a.txt"},
      {sdAbsoluteNoRoot, "\\\\srv\\share\\docs\\a.txt", "", "docs\\a.txt"},
      {sdRelative, "C:\\data\\docs\\a.txt", "C:\\DATA", "docs\\a.txt"},
      {sdRelative, "D:\\other\\a.txt", "C:\\data\\", "D:\\other\\a.txt"},
      {sdRelativeStoreStart, "C:\\data\\docs\\a.txt", "C:\\data\\docs\\", "docs\\a.txt"},
      {sdRelative, "/home/u/data/docs/a.txt", "/home/u/data/", "docs\\a.txt"},
      {sdAbsoluteNoRoot, "/home/u/a.txt", "/home/u/", "home\\u\\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
    StoredNameRules r;
    r.Mode = c.mode;
    r.Root = c.root;
    EXPECT_EQ(StoredName(c.path, r), c.expected);
  }
}

TEST(StoredNames, ExplorerModes) {
  const std::vector<std::string> fileSpec = {"C:\\data\\docs\\*.txt", "C:\\data\\DOCS\\img\\*.png",
                                         "C:\\data\\docs\\notes\\x.md"};
  // Folders are matched without regard to case, and the spelling of the first entry is kept; here
  // ExplorerRoot gives the folder above that prefix.
  EXPECT_EQ(CommonFolderPrefix(fileSpec), "C:\\data\\docs\\");
  EXPECT_EQ(CommonFolderPrefix({"C:\\data\\docs1\\a", "C:\\data\\docs2\\b"}), "C:\\data\\");
  EXPECT_EQ(ExplorerRoot(fileSpec), "C:\\data\\");

  StoredNameRules r;
  r.Mode = sdExplorer_Auto;
  r.DefaultDir = "C:\\data\\docs";
  // ExplorerRootLength is a count of characters: "C:\data\" gives 8, and cutting 8 from
  // "C:\data\other\q.txt" leaves "other\q.txt".
  r.ExplorerRootLength = CharCount("C:\\data\\");
  r.Root = "C:\\data\\docs\\";  // root equals DefaultDir: relative to the root
  EXPECT_EQ(StoredName("C:\\data\\docs\\img\\p.png", r), "img\\p.png");
  r.Root = "C:\\data\\docs\\img\\";  // file under DefaultDir: that prefix removed
  EXPECT_EQ(StoredName("C:\\data\\docs\\img\\p.png", r), "img\\p.png");
  r.Root = "C:\\data\\other\\";  // neither: as many characters as the Explorer root has
  EXPECT_EQ(StoredName("C:\\data\\other\\q.txt", r), "other\\q.txt");
}

TEST(ExtractionPaths, RulesForOrdinaryNames) {
  struct Case {
    const char* member;
    bool stored;
    const char* rel;  // expected target below the folder ("" = the folder itself)
  };
  // With stored false only the last name is kept; a drive letter or leading separator is dropped
  // rather than refused, and "console.txt" or "COM10" pass as ordinary names, unlike CON or COM1
  // in the hostile list.
  const Case cases[] = {
      {"a.txt", true, "a.txt"},
      {"docs\\a.txt", true, "docs/a.txt"},
      {"docs/a.txt", true, "docs/a.txt"},
      {"\\docs\\a.txt", true, "docs/a.txt"},
      {"docs\\a.txt", false, "a.txt"},
      {"docs\\", true, "docs"},
      {"x\\..\\y.txt", true, "y.txt"},
      {".\\a.txt", true, "a.txt"},
      {"C:\\x", true, "x"},
      {"c:/docs/x", true, "docs/x"},
      {"C:\\docs\\x", false, "x"},
      {"/etc/x", true, "etc/x"},
      {"/etc/x", false, "x"},
      {"console.txt", true, "console.txt"},
      {"COM10", true, "COM10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const ExtractTarget t = ExtractionTarget(Dir(), c.member, c.stored);
    ASSERT_TRUE(t.ok()) << t.Reason;
    EXPECT_EQ(t.Path, Under(c.rel));
  }
  // A folder member without stored dirs targets the folder itself.
  const ExtractTarget f = ExtractionTarget(Dir(), "docs\\", false);
  ASSERT_TRUE(f.ok());
  // Path comes back without a trailing separator, so adding one must give the folder exactly.
  EXPECT_EQ(f.Path + PlatformSeparator(), Dir());
}

TEST(ExtractionPaths, HostileNamesNeverLeaveTheFolder) {
  // Traversal, UNC and device paths, reserved device names, colons for streams or drives, and
  // segments of only dots or dots and spaces.
  const char* hostile[] = {
      "..\\x",          "../x",           "..\\..\\x",       "x/../../y",      "a\\..\\..\\b",
      "\\\\server\\share\\x", "//server/share/x", "\\\\?\\C:\\x", "\\\\.\\COM1",
      "CON",            "nul",            "aux.txt",          "Com1.log",       "LPT9",
      "dir\\PRN\\x",    "a:b",            "file.txt:stream",  "dir\\x:$DATA",   "C:x",
      "..",             "x\\..\\..",      "...",              ". .",             "dir\\.. \\x",
      "conout$",        "con.d\\readme",
  };
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    // Without stored dirs a name may be reduced to its last part and accepted, so both outcomes
    // are allowed; with stored dirs every one of these must be refused as E_UNSAFEPATH, which the
    // check after this loop asserts.
    for (bool stored : {true, false}) {
      const ExtractTarget t = ExtractionTarget(Dir(), name, stored);
      if (t.ok()) {  // only the file name was kept: still strictly inside the folder
        EXPECT_FALSE(stored) << t.Path;
        EXPECT_EQ(t.Path.compare(0, Dir().size(), Dir()), 0);
        EXPECT_EQ(t.Path.find(".."), std::string::npos);
      } else {
        EXPECT_TRUE(t.ECode == E_UNSAFEPATH || t.ECode == E_BADFILENAME) << t.ECode;
      }
    }
    EXPECT_EQ(ExtractionTarget(Dir(), name, true).ECode, E_UNSAFEPATH);
  }
  // A NUL byte would cut the name short at the system call.
  const std::string nul("..\0x\\y", 6);
  // The length argument keeps the embedded NUL; built from a C string, the name would end after
  // "..".
  EXPECT_EQ(ExtractionTarget(Dir(), nul, true).ECode, E_UNSAFEPATH);
}

// A name or path the file system would refuse at the rename is refused up front and says so.
TEST(ExtractionPaths, NamesTooLongForTheFileSystem) {
  // 255 characters is the longest single name accepted, 256 is refused.
  const std::string n255(255, 'n'), n256(256, 'n');
  std::string deep;
  // Twenty 250-character folders make a path of 5020 characters before "a.txt", too long as a
  // whole though each name fits.
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "\\";  // every name fits, the path not
  struct Case {
    std::string member;
    bool stored;
    bool fits;
  };
  // With stored false only the last name counts, so a too-long folder is harmless but a too-long
  // file name is still refused.
  const Case cases[] = {
      {n255, true, true},
      {n256, true, false},
      {"dir\\" + n256, false, false},
      {n256 + "\\a.txt", true, false},
      {n256 + "\\a.txt", false, true},  // only the file name is kept
      {std::string(5000, 'L'), true, false},
#ifndef _WIN32
      {deep + "a.txt", true, false},
      {deep + "a.txt", false, true},
#endif
  };
  for (const Case& c : cases) {
    // The trace shows only the first 40 characters and the length, since members run to 5000
    // characters.
    SCOPED_TRACE(c.member.substr(0, 40) + "... " + std::to_string(c.member.size()));
    const ExtractTarget t = ExtractionTarget(Dir(), c.member, c.stored);
    EXPECT_EQ(t.ok(), c.fits) << t.Reason;
    if (!c.fits) {
      EXPECT_EQ(t.ECode, E_NAMETOOLONG);
      EXPECT_STREQ(MessageText(t.ECode), "Name too long for the file system");
      EXPECT_NE(t.Reason.find("at most"), std::string::npos) << t.Reason;
    }
  }
}

#ifndef _WIN32
TEST(ExtractionPaths, SymlinkInThePathIsFound) {
  // The process id keeps concurrent runs apart; a leftover of an earlier run is removed first.
  const fs::path base = fs::temp_directory_path() / ("vro_links_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "out" / "real");
  fs::create_directories(base / "outside");
  // out/evil is a folder link that leads out of out, and out/real/file a file link to a file
  // outside it.
  fs::create_directory_symlink(base / "outside", base / "out" / "evil");
  std::ofstream(base / "outside" / "f.txt") << "x";
  fs::create_symlink(base / "outside" / "f.txt", base / "out" / "real" / "file");

  const std::string dir = base.string() + "/out/";
  // LinkInTargetPath returns the first link found on the way from the folder to the target, or an
  // empty string when there is none; parts that do not exist yet count as no link.
  EXPECT_EQ(LinkInTargetPath(dir, dir + "real/new.txt"), "");
  EXPECT_EQ(LinkInTargetPath(dir, dir + "missing/deeper/new.txt"), "");
  EXPECT_EQ(LinkInTargetPath(dir, dir + "evil/x.txt"), dir + "evil");
  EXPECT_EQ(LinkInTargetPath(dir, dir + "evil"), dir + "evil");
  EXPECT_EQ(LinkInTargetPath(dir, dir + "real/file"), dir + "real/file");
  // "./" stands for the folder itself.
  EXPECT_EQ(LinkInTargetPath(dir, dir.substr(0, dir.size() - 1)), "");
  // A target outside the folder is never accepted.
  EXPECT_FALSE(LinkInTargetPath(dir, base.string() + "/outside/f.txt").empty());
  // The chosen folder itself may be a link (e.g. /tmp on some systems).
  fs::create_directory_symlink(base / "out", base / "alias");
  // Only the parts below the chosen folder are checked, so a folder reached through an alias is
  // accepted.
  EXPECT_EQ(LinkInTargetPath(base.string() + "/alias/", base.string() + "/alias/real/n"), "");

  // Whether every folder on the way exists: only then may the next member of the same folder
  // skip them.
  struct Case { std::string target; bool foldersExist; };
  for (const Case& c : {Case{dir + "real/new.txt", true}, Case{dir + "real/file", false},
                        Case{dir + "missing/deeper/new.txt", false}, Case{dir + "missing", true},
                        Case{dir + "evil/x.txt", false}}) {
    // exist starts as the opposite of the expected answer, so the check proves the call wrote it;
    // "missing" gives true because only its parent must exist, while a link on the way gives
    // false.
    bool exist = !c.foldersExist;
    LinkInTargetPath(dir, c.target, &exist);
    EXPECT_EQ(exist, c.foldersExist) << c.target;
  }
  fs::remove_all(base);
}
#endif
