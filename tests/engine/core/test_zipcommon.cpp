/*
 * Tests the shared base TZipCommon on its own: defaults, clamped values, percent rounding, error
 * reports and cancel, progress, dates, archive and temporary folder choice, member selection,
 * extraction targets and volume requests. Helpers log every OnError call, add a writer subclass
 * that uses the writer's archive-name rule, and make a fresh temporary folder for each use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vroBase.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"

namespace fs = std::filesystem;

namespace {

// Keeps every OnError call in order with its file, extra text, volume and code, so tests can check
// both how many reports came and the last one.
struct ErrorLog {
  struct Entry {
    std::string file, ext, volume;
    int32_t code;
  };
  std::vector<Entry> entries;
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string& e,
                       const std::string& v, int32_t c) { entries.push_back({f, e, v, c}); };
  }
};

// A writer's view of the frame: ArchiveFile follows the writer rule.
class TestWriter : public TZipCommon {
 public:
  // Switches SetArchiveFile to the writer rule, which accepts a name that does not exist yet.
  void SetArchiveFile(const std::string& name) override { AssignWriterArchiveFile(name); }
};

class TempFolder {
 public:
  TempFolder() {
    // A hash of the thread id plus a counter keeps folders from parallel threads, or from several
    // objects in one test, apart.
    path_ = fs::temp_directory_path() /
            ("vro_frame_" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) +
             "_" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Ends in the platform separator so tests can append a file name directly.
  std::string Str() const { return path_.string() + PlatformSep(); }
  std::string File(const std::string& name, const std::string& content = "data") const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return (path_ / name).string();
  }
  static std::string PlatformSep() { return vro::PlatformSeparator(); }

 private:
  fs::path path_;
  // Shared by all TempFolder objects and raised for each one made.
  static inline int counter_ = 0;
};

}  // namespace

TEST(ZipCommon, Defaults) {
  TZipCommon z;
  EXPECT_EQ(z.ArchiveFile(), "");
  EXPECT_EQ(z.ArcType(), atNA);
  EXPECT_TRUE(z.RecurseDirs);
  EXPECT_TRUE(z.TranslateOemChar);
  EXPECT_TRUE(z.UseStoredDirs);
  EXPECT_FALSE(z.CreateStoredDirs);
  EXPECT_TRUE(z.RestoreFileAttr);
  EXPECT_FALSE(z.ConfirmOverwrites);
  EXPECT_EQ(z.OverwriteMode, omOverwrite);
  EXPECT_EQ(z.PasswordAttempts, 3);
  EXPECT_EQ(z.CpuType, cptAuto);
  EXPECT_EQ(z.Attributes,
            (TvroFileAttributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted}));
  EXPECT_TRUE(z.AttributesEx.Empty());
  EXPECT_EQ(z.CompressionMethod, cmTempFile);
  EXPECT_EQ(z.DateAttribute, daFileDate);
  EXPECT_EQ(z.DeleteOptions, doAllowUndo);
  EXPECT_EQ(z.DeflateType, dtDeflateN);
  EXPECT_EQ(z.EncryptionMethod, emNone);
  EXPECT_EQ(z.StoredDirNames, sdRelative);
  EXPECT_EQ(z.Switch, swAdd);
  ASSERT_EQ(z.StoreFilesOfType.size(), 25u);
  EXPECT_EQ(z.StoreFilesOfType.front(), ".ACE");
  EXPECT_EQ(z.StoreFilesOfType.back(), ".ZOO");
  EXPECT_FALSE(z.Cancel());
}

// Values below 2000, -1 included, become 2000 and values above 32767 become 32767; anything
// between is kept.
TEST(ZipCommon, CommentBufferSizeIsClamped) {
  TZipCommon z;
  const std::pair<int32_t, int32_t> cases[] = {
      {100, 2000}, {100000, 32767}, {2000, 2000}, {32767, 32767}, {5000, 5000}, {-1, 2000}};
  for (auto [in, out] : cases) {
    z.SetZipCmntBufSize(in);
    EXPECT_EQ(z.ZipCmntBufSize(), out) << in;
  }
}

// Percent is a*100/b rounded to nearest, halves to even: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38,
// 5/200 = 2.5 gives 2, 3/200 = 1.5 gives 2. A zero divisor or negative value gives 0, results cap
// at 100, and INT64_MAX/2 of INT64_MAX must give 50 without overflow.
TEST(ZipCommon, PercentAndRatioRoundHalvesToEven) {
  struct Case {
    int64_t a, b;
    int percent;
  };
  const Case percents[] = {{0, 0, 0},   {5, 0, 0},    {1, 8, 12},  {3, 8, 38},   {1, 200, 0},
                           {3, 200, 2}, {5, 200, 2},  {1, 3, 33},  {2, 3, 67},   {150, 100, 100},
                           {-5, 10, 0}, {INT64_MAX / 2, INT64_MAX, 50}};
  for (const Case& c : percents) EXPECT_EQ(vro::Percent(c.a, c.b), c.percent) << c.a << "/" << c.b;
  // CompressionRatio is the saving as a percent of the first value: 1000 to 250 gives 75, 8 to 7
  // is 12.5 so 12, 8 to 5 is 37.5 so 38, 200 to 195 is 2.5 so 2. Growth gives 0, and a zero second
  // value gives 100.
  const Case ratios[] = {{1000, 1000, 0}, {1000, 2000, 0}, {0, 0, 0},    {1000, 250, 75},
                         {8, 7, 12},      {8, 5, 38},      {200, 199, 0}, {200, 197, 2},
                         {200, 195, 2},   {1000, 0, 100}};
  for (const Case& c : ratios)
    EXPECT_EQ(vro::CompressionRatio(c.a, c.b), c.percent) << c.a << "," << c.b;
}

TEST(ZipCommon, ErrorReportsAndCancel) {
  TZipCommon z;
  ErrorLog log;
  log.Attach(z);
  // The report takes its file name from CurrentFile.
  z.CurrentFile = "docs\\a.txt";
  z.ReportError(E_CRCFAIL, "detail");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].code, E_CRCFAIL);
  EXPECT_EQ(log.entries[0].file, "docs\\a.txt");
  EXPECT_EQ(log.entries[0].ext, "detail");

  // Setting Cancel reports 25443 once; every later report carries 25443 whatever the cause.
  z.SetCancel(true);
  z.SetCancel(true);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1].code, E_CANCELED);
  z.ReportError(E_OPENFILE);
  EXPECT_EQ(log.entries.back().code, E_CANCELED);
  // CancelFlag exposes the flag itself, so the cancel set above reads true through it.
  EXPECT_TRUE(*z.CancelFlag());

  // A fatal report while cancelled still ends the step, with 25443.
  try {
    z.FatalError(E_DISKFULL);
    FAIL() << "fatal report did not raise";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_CANCELED);
    EXPECT_STREQ(e.what(), "User canceled");
  }
  EXPECT_EQ(log.entries.back().code, E_CANCELED);

  // Streams share the flag by pointer: clearing through it clears the component's.
  *z.CancelFlag() = false;
  EXPECT_FALSE(z.Cancel());
  try {
    z.FatalError(E_DISKFULL);
    FAIL();
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_DISKFULL);
    EXPECT_STREQ(e.what(), "Disk full");
  }
  EXPECT_EQ(log.entries.back().code, E_DISKFULL);
}

// The handler calls SetCancel on every report, yet the report made for the cancel must not start a
// third, since a second SetCancel(true) reports nothing.
TEST(ZipCommon, CancelFromInsideTheErrorHandlerDoesNotRecurse) {
  TZipCommon z;
  int reports = 0;
  z.OnError = [&](TZipCommon& s, const std::string&, const std::string&, const std::string&,
                  int32_t) {
    ++reports;
    s.SetCancel(true);
  };
  z.ReportError(E_READFILE);
  EXPECT_EQ(reports, 2);  // the report, then the one for the cancel
  EXPECT_TRUE(z.Cancel());
}

// The timer is stopped while OnError runs, so time in the handler is not counted, and is running
// again afterwards.
TEST(ZipCommon, StopwatchPausesDuringReports) {
  TZipCommon z;
  z.Timer.Start();
  z.OnError = [](TZipCommon& s, const std::string&, const std::string&, const std::string&,
                 int32_t) { EXPECT_FALSE(s.Timer.Running()); };
  z.ReportError(E_READFILE);
  EXPECT_TRUE(z.Timer.Running());
}

// RequiredEvent returns whether the event is set and reports E_REQUIREDEVENT with the event's name
// only when it is not.
TEST(ZipCommon, RequiredEventsAndProperties) {
  TZipCommon z;
  ErrorLog log;
  log.Attach(z);
  EXPECT_FALSE(z.RequiredEvent(static_cast<bool>(z.OnGetPassword), "OnGetPassword"));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].code, E_REQUIREDEVENT);
  EXPECT_EQ(log.entries[0].ext, "OnGetPassword");
  EXPECT_TRUE(z.RequiredEvent(true, "OnFileExists"));
  EXPECT_EQ(log.entries.size(), 1u);

  // Names relative to a user-given folder need DefaultDir, so PrepareStoredNames fails and names
  // that property.
  z.StoredDirNames = sdExplorer_UserDefineDefaultDir;
  EXPECT_FALSE(z.PrepareStoredNames());
  EXPECT_EQ(log.entries.back().code, E_REQUIREDPROPERTY);
  EXPECT_EQ(log.entries.back().ext, "DefaultDir");

  // sdExplorer_Auto takes the folder the FileSpec entries share, here C:\data\docs\, as DefaultDir
  // and stores names relative to it.
  z.StoredDirNames = sdExplorer_Auto;
  z.FileSpec = {"C:\\data\\docs\\*.txt", "C:\\data\\docs\\img\\*.png"};
  EXPECT_TRUE(z.PrepareStoredNames());
  EXPECT_EQ(z.DefaultDir, "C:\\data\\docs\\");
  EXPECT_EQ(z.StoredNameFor("C:\\data\\docs\\img\\p.png", "C:\\data\\docs\\img\\"), "img\\p.png");
}

// Each AdvanceProgress pumps messages before OnProgress gets the file and overall percents: 100 of
// 200 is 50 and 100 of 1000 is 10, a second 100 gives 100 and 20. A zero-sized file shows 0 while
// the overall 20 stays.
TEST(ZipCommon, ProgressPumpsThenReports) {
  TZipCommon z;
  std::vector<std::string> calls;
  z.ProcessMessages = [&] { calls.push_back("pump"); };
  z.OnProgress = [&](TZipCommon&, uint8_t f, uint8_t a) {
    calls.push_back(std::to_string(f) + "/" + std::to_string(a));
  };
  z.BeginProgress(1000);
  z.BeginFileProgress(200);
  z.AdvanceProgress(100);
  z.AdvanceProgress(100);
  z.BeginFileProgress(0);
  z.AdvanceProgress(0);
  const std::vector<std::string> expected = {"pump", "50/10", "pump", "100/20", "pump", "0/20"};
  EXPECT_EQ(calls, expected);
}

// daFileDate keeps the file's own date, daMaxFileDate the newest date given to NoteFileDate (2010,
// though 2005 came later), daSysDate the current time within five seconds.
TEST(ZipCommon, DateAttribute) {
  TZipCommon z;
  const TDateTime own = vro::EncodeDateTime(2001, 2, 3, 4, 5, 6);
  z.NoteFileDate(vro::EncodeDateTime(2010, 1, 1));
  z.NoteFileDate(vro::EncodeDateTime(2005, 1, 1));
  EXPECT_DOUBLE_EQ(z.DateToApply(own), own);
  z.DateAttribute = daMaxFileDate;
  EXPECT_DOUBLE_EQ(z.DateToApply(own), vro::EncodeDateTime(2010, 1, 1));
  z.DateAttribute = daSysDate;
  EXPECT_NEAR(z.DateToApply(own), vro::Now(), 1.0 / 86400 * 5);
}

// A reader takes only an existing regular file: a missing name or a folder leaves ArchiveFile
// empty and the type unknown, and ArchiveSize is the file's 21 bytes.
TEST(ZipCommon, ReaderArchiveFile) {
  TempFolder tmp;
  TZipCommon z;
  z.SetArchiveFile(tmp.Str() + "missing.zip");
  EXPECT_EQ(z.ArchiveFile(), "");
  EXPECT_EQ(z.ArcType(), atNA);
  const std::string file = tmp.File("some.zip", "not really an archive");
  z.SetArchiveFile(file);
  EXPECT_EQ(z.ArchiveFile(), file);
  EXPECT_EQ(z.ArchiveSize, 21);
  // A folder is not an archive file.
  z.SetArchiveFile(tmp.Str());
  EXPECT_EQ(z.ArchiveFile(), "");
  EXPECT_EQ(z.ArcType(), atNA);
}

// The writer rule adds DefaultExt to a name without an extension, keeps a name that has one,
// clears a set cancel flag and sets ArchiveStart to -1.
TEST(ZipCommon, WriterArchiveFileDeletesNothing) {
  TempFolder tmp;
  TestWriter w;
  w.DefaultExt = ".zip";
  *w.CancelFlag() = true;
  w.SetArchiveFile(tmp.Str() + "backup");
  EXPECT_EQ(w.ArchiveFile(), tmp.Str() + "backup.zip");
  EXPECT_FALSE(w.Cancel());
  EXPECT_EQ(w.ArchiveStart, -1);
  w.SetArchiveFile(tmp.Str() + "named.lzh");
  EXPECT_EQ(w.ArchiveFile(), tmp.Str() + "named.lzh");

  // cmTarGzip: ".gz" is dropped, but the user's existing tar stays where it is.
  const std::string tar = tmp.File("x.tar", "keep me");
  w.DefaultExt = ".tar";
  w.CompressMethod = cmTarGzip;
  w.SetArchiveFile(tmp.Str() + "x.tar.gz");
  EXPECT_EQ(w.ArchiveFile(), tar);
  EXPECT_EQ(w.ArcType(), atTarGZip);
  EXPECT_TRUE(vro::FileExists(tar));
}

// TempDir falls back to the system folder when none is set, when the set one is missing and
// creating it is declined, and when a stored one has since been removed.
TEST(ZipCommon, TempDir) {
  TempFolder tmp;
  TZipCommon z;
  EXPECT_EQ(z.TempDir(), vro::SystemTempFolder());
  z.SetTempDir(tmp.Str());
  EXPECT_EQ(z.TempDir(), tmp.Str());

  // A missing folder: the default answer is No, and the system folder is used.
  const std::string missing = tmp.Str() + "new";
  z.SetTempDir(missing);
  EXPECT_EQ(z.TempDir(), vro::SystemTempFolder());
  EXPECT_FALSE(vro::DirectoryExists(missing));

  std::string asked;
  // The handler gets the folder name followed by the question; returning true creates the folder,
  // which is then stored with a trailing separator.
  z.ConfirmCreateDir = [&](const std::string& q) {
    asked = q;
    return true;
  };
  z.SetTempDir(missing);
  EXPECT_EQ(asked, missing + "\r\rDirectory does not exist... Create?");
  EXPECT_TRUE(vro::DirectoryExists(missing));
  EXPECT_EQ(z.TempDir(), missing + vro::PlatformSeparator());

  // A stored folder that disappears falls back to the system folder.
  fs::remove_all(missing);
  EXPECT_EQ(z.TempDir(), vro::SystemTempFolder());
  z.SetTempDir("");
  EXPECT_EQ(z.TempDir(), vro::SystemTempFolder());
}

// A member matching FileSpec but also ExcludeSpec is refused and passed to OnExcludeFile;
// IsFileExcluded checks disk paths, where a folder entry matches that folder anywhere in the path.
TEST(ZipCommon, MemberSelectionReportsExclusions) {
  TZipCommon z;
  std::vector<std::string> excluded;
  z.OnExcludeFile = [&](TZipCommon&, const std::string& f) { excluded.push_back(f); };
  z.FileSpec = {"*.*"};
  z.ExcludeSpec = {"*.bak"};
  EXPECT_TRUE(z.IsMemberSelected("README"));
  EXPECT_TRUE(z.IsMemberSelected("docs\\a.txt"));
  EXPECT_FALSE(z.IsMemberSelected("docs\\a.bak"));
  EXPECT_EQ(excluded, std::vector<std::string>{"docs\\a.bak"});
  z.ExcludeSpec = {"tmp\\*"};
  EXPECT_TRUE(z.IsFileExcluded("C:\\w\\tmp\\x.c", false));
  EXPECT_FALSE(z.IsFileExcluded("C:\\w\\src\\x.c", false));
}

// Targets fall under the archive's folder by default; a name climbing out with .. yields an empty
// target and E_UNSAFEPATH naming the member, and a path through a folder link yields
// E_LINKREFUSED.
TEST(ZipCommon, TargetsStayInsideAndRefusalsAreReported) {
  TempFolder tmp;
  TZipCommon z;
  ErrorLog log;
  log.Attach(z);
  z.SetArchiveFile(tmp.File("a.zip"));
  EXPECT_EQ(z.ResolveExtractDir(), tmp.Str());  // the archive's folder by default
  EXPECT_EQ(z.TargetFor("docs\\x.txt"), tmp.Str() + "docs" + vro::PlatformSeparator() + "x.txt");
  EXPECT_EQ(z.TargetFor("..\\..\\evil.txt"), "");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].code, E_UNSAFEPATH);
  EXPECT_EQ(log.entries[0].file, "..\\..\\evil.txt");
#ifndef _WIN32
  fs::create_directory_symlink(fs::temp_directory_path(), tmp.Str() + "link");
  EXPECT_EQ(z.TargetFor("link\\x.txt"), "");
  EXPECT_EQ(log.entries.back().code, E_LINKREFUSED);
#endif
}

#ifndef _WIN32
// The folders of one target are checked once per run, but the name itself every time, and a
// new run checks the folders again.
TEST(ZipCommon, LinksAreRefusedAfterTheFolderWasChecked) {
  TempFolder tmp;
  TZipCommon z;
  ErrorLog log;
  log.Attach(z);
  z.SetArchiveFile(tmp.File("a.zip"));
  fs::create_directories(tmp.Str() + "sub");
  const std::string sub = tmp.Str() + "sub" + vro::PlatformSeparator();
  EXPECT_EQ(z.TargetFor("sub\\a.txt"), sub + "a.txt");
  // The link appears after sub was already checked, yet b.txt is still refused.
  fs::create_symlink(fs::temp_directory_path() / "elsewhere.txt", sub + "b.txt");
  EXPECT_EQ(z.TargetFor("sub\\b.txt"), "");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].code, E_LINKREFUSED);

  fs::remove_all(sub);
  fs::create_directory_symlink(fs::temp_directory_path(), tmp.Str() + "sub");
  // Without this the earlier check of sub would still count; afterwards sub, now a link, is
  // checked again and refused.
  z.ForgetCheckedFolders();
  EXPECT_EQ(z.TargetFor("sub\\c.txt"), "");
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1].code, E_LINKREFUSED);
}
#endif

// Without OnNextVolume, NextVolume raises E_REQUIREDEVENT. With it, each call offers the next name
// and whether that file exists: set.r00 exists and is taken, the next name does not, and setting
// cancel on that offer raises E_CANCELED.
TEST(ZipCommon, NextVolume) {
  TempFolder tmp;
  TZipCommon z;
  ErrorLog log;
  log.Attach(z);
  z.SetArchiveFile(tmp.File("set.rar"));
  z.SetArcType(atRar);  // until detection recognises RAR content
  try {
    z.NextVolume();
    FAIL();
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_REQUIREDEVENT);
  }
  EXPECT_EQ(log.entries.back().ext, "OnNextVolume");

  tmp.File("set.r00");
  std::vector<std::pair<std::string, bool>> offered;
  z.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t, bool exists, bool& cancel) {
    offered.push_back({name, exists});
    cancel = offered.size() == 2;
  };
  EXPECT_EQ(z.NextVolume(), tmp.Str() + "set.r00");
  EXPECT_EQ(z.VolumeName, tmp.Str() + "set.r00");
  try {
    z.NextVolume();
    FAIL();
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_CANCELED);
  }
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_TRUE(offered[0].second);
  EXPECT_FALSE(offered[1].second);
  EXPECT_EQ(log.entries.back().code, E_CANCELED);
}
