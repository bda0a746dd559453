// Adding, deleting and comments through the contract: what each stores, what it leaves
// alone, and that a refused or failed change leaves the archive byte for byte as it was.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/plugin/PluginTestUtil.h"
#include "Plugins/Vireo/VireoText.h"
#include "engine/core/vroBase.h"

namespace {

using namespace plugintest;
using Names = std::set<std::string>;

// A set ignores order but merges duplicate names, so tests that care about repeats also check
// GetCount.
Names Listed(const Object& o) {
  Names n;
  for (int32_t i = 0; i < o->GetCount(); ++i) n.insert(Name(o, i));
  return n;
}

// This is a linear scan by exact name; -1 means the name is not in the listing.
int32_t IndexOf(const Object& o, const std::string& name) {
  for (int32_t i = 0; i < o->GetCount(); ++i)
    if (Name(o, i) == name) return i;
  return -1;
}

// All failures are joined into one string so that assertion messages show every member and its
// text.
std::string FailureText(const Object& o) {
  std::string t;
  for (const TVireoFailure& f : o->LastReport().Failures) t += "[" + f.Member + "] " + f.Text + "; ";
  return t;
}

// Runs a shell command in `dir`; its exit status.
int Shell(const fs::path& dir, const std::string& cmd) {
  // The command runs in a subshell inside dir with all output thrown away. Only the system()
  // status is used, and it is 0 when the command succeeds.
  return std::system(("cd '" + dir.string() + "' && (" + cmd + ") >/dev/null 2>&1").c_str());
}
std::string Output(const fs::path& dir, const std::string& cmd) {
  const fs::path out = dir / ".out";
  // Only stdout goes into dir/.out; the exit status is ignored, so a failing command yields
  // whatever it printed, possibly nothing.
  std::system(("cd '" + dir.string() + "' && (" + cmd + ") >'" + out.string() + "' 2>/dev/null").c_str());
  return ReadAll(out);
}

// src/docs/a.txt, src/docs/sub/b.txt, src/docs/empty/, src/f1.txt, src/f2.txt
fs::path MakeSources(const Scratch& s) {
  const fs::path src = s / "src";
  fs::create_directories(src / "docs" / "sub");
  // The empty folder checks that a directory with no files still gets its own folder entry, such
  // as docs\empty\.
  fs::create_directories(src / "docs" / "empty");
  WriteAll(src / "docs" / "a.txt", "new a\n");
  // Only b.txt has 5000 bytes, so the sources are not all one-line files.
  WriteAll(src / "docs" / "sub" / "b.txt", std::string(5000, 'b'));
  WriteAll(src / "f1.txt", "one\n");
  WriteAll(src / "f2.txt", "two\n");
  return src;
}

enum class Op { Files, Folder, Items };

void Add(const Object& o, Op op, const std::string& list, const std::string& dest,
         const std::string& password = {}) {
  plat::BStr l(list), d(dest), p(password);
  switch (op) {
    case Op::Files: o->AddFiles(l.get(), d.get(), p.get()); break;
    case Op::Folder: o->AddFolder(l.get(), d.get(), p.get()); break;
    case Op::Items: o->AddItems(l.get(), d.get(), p.get()); break;
  }
}

void Delete(const Object& o, const std::string& list) {
  plat::BStr l(list);
  o->DeleteFiles(l.get());
}

// Stored names use backslashes. Each source keeps only its own name under the destination, so
// docs/sub becomes sub\b.txt and not docs\sub\b.txt. A file list skips folders without reporting a
// failure, and "x\\y\\" with a trailing separator puts members under x\y just as a plain "x" puts
// them under x.
TEST(VireoAdd, StoresSourcesByTheirOwnNamesUnderTheDestination) {
  const struct {
    Op op;
    const char* list;  // ";" list relative to src
    const char* dest;
    Names want;
  } cases[] = {
      {Op::Files, "f1.txt;f2.txt", "", {"f1.txt", "f2.txt"}},
      {Op::Files, "docs;f1.txt", "", {"f1.txt"}},  // a file list adds files only
      {Op::Folder, "docs", "", {"docs\\a.txt", "docs\\sub\\b.txt", "docs\\empty\\"}},
      {Op::Folder, "docs", "x", {"x\\docs\\a.txt", "x\\docs\\sub\\b.txt", "x\\docs\\empty\\"}},
      {Op::Items, "docs;f1.txt", "", {"docs\\a.txt", "docs\\sub\\b.txt", "docs\\empty\\", "f1.txt"}},
      {Op::Items, "docs/sub;f2.txt", "x\\y\\", {"x\\y\\sub\\b.txt", "x\\y\\f2.txt"}},
  };
  for (const char* ext : {".zip", ".lzh", ".tar"}) {
    for (const auto& c : cases) {
      // Each case and type gets a fresh folder and object, so no archive or cache carries over
      // from one case to the next.
      Scratch s;
      const fs::path src = MakeSources(s);
      std::string list;
      // Each ";" entry becomes an absolute path under src. For example, "f1.txt;f2.txt" becomes
      // two full paths joined by ";".
      for (const std::string& p : SplitPaths(c.list)) list += (list.empty() ? "" : ";") + (src / p).string();
      ScriptedWindows w;
      Object o(s / "Vireo.ini", &w);
      const fs::path archive = s / (std::string("new") + ext);
      Open(o, archive);  // missing: the add creates it
      Add(o, c.op, list, c.dest);
      const std::string what = std::string(ext) + " " + c.list + " -> " + c.dest;
      ASSERT_FALSE(o->LastReport().Fatal) << what << ": " << FailureText(o);
      EXPECT_TRUE(o->LastReport().Failures.empty()) << what << ": " << FailureText(o);
      EXPECT_EQ(Listed(o), c.want) << what;
      // Each add opens exactly one progress window. Its label depends on the operation and ends
      // with the archive's file name.
      ASSERT_EQ(w.Labels.size(), 1u);
      const std::string label = c.op == Op::Files ? "Add files to " : c.op == Op::Folder ? "Add folder to " : "Add FileFolders to ";
      EXPECT_EQ(w.Labels[0], label + archive.filename().string()) << what;
      EXPECT_EQ(w.ProgressOpen, 0);
      if (std::string(ext) == ".zip") {
        // Only the zip output is checked with an outside tool, unzip.
        EXPECT_EQ(Shell(s.Dir(), "unzip -tq new.zip"), 0) << what;
      }
    }
  }
}

// Info-ZIP builds the old archives (with folder entries only when asked).
fs::path ZipOf(const Scratch& s, const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& files, bool folderEntries = false) {
  // The files are staged under stage-name and zipped from inside that folder, so stored names are
  // relative and use forward slashes.
  const fs::path stage = s / ("stage-" + name);
  for (const auto& [n, text] : files) {
    fs::create_directories((stage / n).parent_path());
    WriteAll(stage / n, text);
  }
  const fs::path zip = s / name;
  // -X leaves out extra file attributes. -D leaves out folder entries unless folderEntries asks
  // for them.
  EXPECT_EQ(Shell(stage, std::string("zip -qr -X ") + (folderEntries ? "" : "-D ") + "'" + zip.string() + "' ."), 0);
  return zip;
}

TEST(VireoAdd, ReplacesInOneUpdateAndLeavesEveryOtherMemberAlone) {
  Scratch s;
  const fs::path src = MakeSources(s);
  // y/docs/a.txt and y/src/docs/a.txt end in the same path as the replaced docs/a.txt. They must
  // survive, which shows that replacing matches the whole stored name.
  const fs::path zip = ZipOf(s, "old.zip",
                             {{"docs/a.txt", "old a\n"}, {"y/docs/a.txt", "keep 1\n"},
                              {"y/src/docs/a.txt", "keep 2\n"}, {"y/f1.txt", "old one\n"}});
  Object o(s / "Vireo.ini");
  Open(o, zip);
  Add(o, Op::Folder, (src / "docs").string(), "");
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  // With destination y, f1.txt replaces y/f1.txt and nothing else.
  Add(o, Op::Files, (src / "f1.txt").string(), "y");
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  EXPECT_EQ(Listed(o), (Names{"docs\\a.txt", "docs\\sub\\b.txt", "docs\\empty\\", "y\\docs\\a.txt",
                              "y\\src\\docs\\a.txt", "y\\f1.txt"}));
  EXPECT_EQ(o->GetCount(), 6);  // each name once
  // unzip -p prints the member's content, so each line checks one stored file against its expected
  // text.
  EXPECT_EQ(Output(s.Dir(), "unzip -p old.zip docs/a.txt"), "new a\n");
  EXPECT_EQ(Output(s.Dir(), "unzip -p old.zip y/f1.txt"), "one\n");
  EXPECT_EQ(Output(s.Dir(), "unzip -p old.zip y/docs/a.txt"), "keep 1\n");
  EXPECT_EQ(Output(s.Dir(), "unzip -p old.zip y/src/docs/a.txt"), "keep 2\n");
  EXPECT_EQ(Shell(s.Dir(), "unzip -tq old.zip"), 0);
  EXPECT_EQ(o->ArchiveReads(), 3);  // open and two changes: the cache went with each change
  EXPECT_EQ(o->CacheReads(), 0);
}

// There are three ways to fail: cancelling while the add is running, a source that does not exist,
// and a destination that climbs above the archive root. In every case the test requires a failure
// report, the same bytes on disk and the same listing as before.
TEST(VireoAdd, AFailedOrRefusedAddLeavesTheArchiveByteIdentical) {
  const struct {
    const char* what;
    const char* list;
    const char* dest;
    const char* password;
    bool cancel;
  } cases[] = {
      {"cancelled while replacing a member", "docs", "", "", true},
      {"missing source", "nothing.txt", "", "", false},
      {"destination climbing out", "f1.txt", "..\\up", "", false},
  };
  for (const auto& c : cases) {
    Scratch s;
    const fs::path src = MakeSources(s);
    // 3 << 20 is 3,145,728 bytes, so the add reports progress while it is still working and can be
    // cancelled partway through.
    WriteAll(src / "docs" / "big.bin", std::string(3 << 20, 'z'));
    const fs::path zip = ZipOf(s, "old.zip", {{"docs/a.txt", "old a\n"}, {"f1.txt", "old one\n"}});
    const std::string bytes = ReadAll(zip);
    ScriptedWindows w;
    w.DuringProgress = [&w, &c] {
      // The hook cancels only in the cancel case, and only through the component the plug-in
      // handed to the window.
      if (c.cancel && w.Component) w.Component->SetCancel(true);
    };
    Object o(s / "Vireo.ini", &w);
    Open(o, zip);
    Add(o, Op::Items, (src / c.list).string(), c.dest, c.password);
    EXPECT_FALSE(o->LastReport().Failures.empty()) << c.what;
    EXPECT_EQ(ReadAll(zip), bytes) << c.what;
    EXPECT_EQ(Listed(o), (Names{"docs\\a.txt", "f1.txt"})) << c.what;
  }
  // A writer without encryption refuses a password rather than storing plain data.
  Scratch s;
  const fs::path src = MakeSources(s);
  Object o(s / "Vireo.ini");
  // new.tar does not exist. The refusal must come before anything is written, so no file appears.
  Open(o, s / "new.tar");
  Add(o, Op::Files, (src / "f1.txt").string(), "", "secret");
  EXPECT_TRUE(o->LastReport().Fatal);
  EXPECT_FALSE(fs::exists(s / "new.tar"));
}

TEST(VireoAdd, APasswordEncryptsTheNewMembers) {
  Scratch s;
  const fs::path src = MakeSources(s);
  Object o(s / "Vireo.ini");
  Open(o, s / "new.zip");
  Add(o, Op::Files, (src / "f1.txt").string(), "", "secret");
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  ASSERT_EQ(o->GetCount(), 1);
  EXPECT_TRUE(o->Listing()[0].Encrypted);
  // The right password extracts the original bytes, and a wrong one makes unzip's test fail, so
  // the data is really encrypted.
  EXPECT_EQ(Output(s.Dir(), "unzip -P secret -p new.zip f1.txt"), "one\n");
  EXPECT_NE(Shell(s.Dir(), "unzip -P wrong -tq new.zip"), 0);
}

// Member names include a literal * and ?, two names that differ only in case, and a folder prefix.
// Delete entries are matched as literal names with exact case, not as patterns.
TEST(VireoDelete, TakesExactlyTheNamedMembers) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a*.txt", "star"}, {"a?.txt", "query"}, {"ab.txt", "ab"},   {"a1.txt", "a1"},
      {"Case.txt", "C"},  {"case.txt", "c"},   {"docs/x.txt", "x"}, {"docs/y.txt", "y"},
      {"docsx.txt", "dx"}};
  const struct {
    const char* list;
    Names gone;
  } cases[] = {
      {"a*.txt", {"a*.txt"}},
      {"a?.txt", {"a?.txt"}},
      {"case.txt", {"case.txt"}},
      {"Case.txt\r\na*.txt\r\n", {"Case.txt", "a*.txt"}},
      {"docs\\", {"docs\\", "docs\\x.txt", "docs\\y.txt"}},
      {"docs/x.txt", {"docs\\x.txt"}},
  };
  for (const auto& c : cases) {
    Scratch s;
    // Folder entries are on here, so docs/ is a member too and the listing holds 9 + 1 = 10 names.
    const fs::path zip = ZipOf(s, "del.zip", files, true);
    ScriptedWindows w;
    Object o(s / "Vireo.ini", &w);
    Open(o, zip);
    const Names before = Listed(o);
    ASSERT_EQ(before.size(), files.size() + 1);  // and the docs\ folder entry
    Delete(o, c.list);
    ASSERT_FALSE(o->LastReport().Fatal) << c.list << ": " << FailureText(o);
    Names want;
    // set_difference needs sorted ranges, which std::set already provides.
    std::set_difference(before.begin(), before.end(), c.gone.begin(), c.gone.end(),
                        std::inserter(want, want.end()));
    EXPECT_EQ(Listed(o), want) << c.list;
    // Processed counts the members removed: 3 for docs\, 2 for the two-name list.
    EXPECT_EQ(o->LastReport().Processed, static_cast<int32_t>(c.gone.size())) << c.list;
    EXPECT_EQ(w.Labels, std::vector<std::string>{"Deleting files from del.zip"});
    EXPECT_EQ(o->ArchiveReads(), 2) << c.list;  // read again, not from the cache
    EXPECT_EQ(Shell(s.Dir(), "unzip -tq del.zip"), 0) << c.list;
    if (want.count("case.txt")) {
      // Whenever case.txt is kept, its content must be "c", which shows that the lower-case member
      // of the pair survived.
      EXPECT_EQ(Output(s.Dir(), "unzip -p del.zip case.txt"), "c");
    }
  }
}

TEST(VireoDelete, EverythingLeavesAValidEmptyArchiveAndUnknownNamesChangeNothing) {
  Scratch s;
  const fs::path zip = ZipOf(s, "del.zip", {{"one.txt", "1"}, {"two.txt", "2"}});
  Object o(s / "Vireo.ini");
  Open(o, zip);
  const std::string bytes = ReadAll(zip);
  // One name differs only in case and the other does not exist. Both fail, the operation is fatal,
  // and failures come in list order.
  Delete(o, "ONE.TXT\r\nthree.txt");
  EXPECT_TRUE(o->LastReport().Fatal);
  ASSERT_EQ(o->LastReport().Failures.size(), 2u);
  EXPECT_EQ(o->LastReport().Failures[0].Member, "ONE.TXT");
  EXPECT_EQ(ReadAll(zip), bytes);

  Delete(o, "one.txt\r\ntwo.txt");
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  EXPECT_EQ(o->GetCount(), 0);
  const std::string empty = ReadAll(zip);
  // With every member deleted, only the ZIP end-of-central-directory record is left, and it is 22
  // bytes long.
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_EQ(empty.substr(0, 4), std::string("PK\5\6"));
}

TEST(VireoComment, SetsTheArchiveAndMemberCommentsThroughTheWriter) {
  Scratch s;
  const fs::path zip = ZipOf(s, "c.zip", {{"one.txt", "1"}, {"docs/two.txt", "2"}});
  Object o(s / "Vireo.ini");
  Open(o, zip);
  plat::BStr archiveText("Archive notes\r\nsecond line"), memberText("about two");
  o->SetComment(-1, archiveText.get());
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  // A comment change rewrites the archive and reads it again: 2 reads.
  EXPECT_EQ(o->ArchiveReads(), 2);
  const int32_t two = IndexOf(o, "docs\\two.txt");
  ASSERT_GE(two, 0);
  o->SetComment(two, memberText.get());
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);

  // The test expects unzip to show the comment with LF breaks. GetComment later returns CR LF
  // breaks with a final CR LF added.
  EXPECT_NE(Output(s.Dir(), "unzip -z c.zip").find("Archive notes\nsecond line"), std::string::npos);
  EXPECT_NE(Output(s.Dir(), "zipnote c.zip").find("@ docs/two.txt\nabout two\n"), std::string::npos);
  EXPECT_EQ(Shell(s.Dir(), "unzip -tq c.zip"), 0);
  // A separate cache file makes this object read the archive itself instead of o's cache from the
  // same thread.
  Object fresh(s / "other.ini");  // read back by an object of its own
  Open(fresh, zip);
  plat::BStr got, gotMember, none;
  fresh->GetComment(-1, got.out());
  fresh->GetComment(IndexOf(fresh, "docs\\two.txt"), gotMember.out());
  fresh->GetComment(IndexOf(fresh, "one.txt"), none.out());
  EXPECT_EQ(got.str(), "Archive notes\r\nsecond line\r\n");
  EXPECT_EQ(gotMember.str(), "about two");
  EXPECT_EQ(none.str(), "");

  plat::BStr clear("");
  // An empty text clears the archive comment, both in the object and in the file.
  o->SetComment(-1, clear.get());
  ASSERT_FALSE(o->LastReport().Fatal) << FailureText(o);
  plat::BStr after;
  o->GetComment(-1, after.out());
  EXPECT_EQ(after.str(), "");
  EXPECT_EQ(Output(s.Dir(), "zipnote c.zip").find("Archive notes"), std::string::npos);

  // Types without comments say so and stay untouched.
  Object lzh(s / "lzh.ini");
  const fs::path l = s.Copy("lzh/jlha_lh5_h1.lzh");
  const std::string bytes = ReadAll(l);
  Open(lzh, l);
  lzh->SetComment(-1, archiveText.get());
  // LZH has no comments, so the call is fatal and the file stays byte for byte the same.
  EXPECT_TRUE(lzh->LastReport().Fatal);
  EXPECT_EQ(ReadAll(l), bytes);
}

TEST(VireoCab, AddAsksFirstAndDeleteIsRefused) {
  Scratch s;
  const fs::path src = MakeSources(s);
  const fs::path cab = s.Copy("cab/gcab_none.cab");
  const std::string bytes = ReadAll(cab);
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  Open(o, cab);
  ASSERT_GT(o->GetCount(), 0);
  Delete(o, Name(o, 0));
  // Delete on a cabinet only shows this message; no confirmation is asked.
  EXPECT_EQ(w.Informed, std::vector<std::string>{"Not Supported for this archive type."});
  Add(o, Op::Files, (src / "f1.txt").string(), "");
  // Adding to a cabinet asks first. The default answer No makes the add fatal and leaves the file
  // untouched.
  ASSERT_EQ(w.Confirmed.size(), 1u);
  EXPECT_EQ(w.Confirmed[0],
            "All the older content of this archive will be lost by adding files / folders to a cab "
            "Archive\r\nAre you sure you wish to continue?");
  EXPECT_TRUE(o->LastReport().Fatal);
  EXPECT_EQ(ReadAll(cab), bytes);
  // Yes goes on to the writer choice: the engine writes no cabinets yet.
  w.ConfirmAnswer = TConfirmAnswer::Yes;
  Add(o, Op::Files, (src / "f1.txt").string(), "");
  // After Yes, the add still stops at choosing a writer and tells the user so; the bytes stay the
  // same.
  EXPECT_EQ(w.Informed.back(), "Compression not supported for this archive");
  EXPECT_EQ(ReadAll(cab), bytes);
}

}  // namespace
