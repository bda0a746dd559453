// The plug-in's Win32 windows, driven like a user would: a second thread finds each dialog
// of this process and presses its buttons while the operation waits on the first thread.
// Needs a display (xvfb-run); without one Wine makes no windows and the tests are skipped.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Plugins/Vireo/VireoCompressedFile.h"
#include "Plugins/Vireo/VireoRun.h"
#include "Plugins/Vireo/win/VireoDialogIds.h"
#include "Plugins/Vireo/win/VireoWindows_win.h"
#include "common/ComTypes.h"
#include "engine/core/vroBase.h"
#include "tests/win/WinTestScreen.h"

namespace {

namespace fs = std::filesystem;

// Builds a path from the string's bytes taken as UTF-8, so a name with non-ASCII characters is
// never read through the ANSI code page; Str below turns a path back into UTF-8 bytes.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string Str(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
// A file that cannot be opened reads back as an empty string, because the failed stream yields
// end-of-file at once.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// Truncates any existing file, so the content afterwards is exactly `s`.
void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::wstring Text(HWND w) {
  // The buffer starts zeroed, so a null window or a failed call gives an empty string; longer
  // captions are cut to 1023 characters.
  wchar_t buf[1024] = {};
  GetWindowTextW(w, buf, 1024);
  return buf;
}
std::wstring ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

// A visible dialog of this process with the caption, or null after `ms`.
HWND FindDialog(const std::wstring& caption, int ms = 10000) {
  // EnumWindows takes a plain function, so the captureless lambda gets the caption and its result
  // through this struct passed as the LPARAM.
  struct Search {
    const std::wstring* caption;
    HWND found;
  } s{&caption, nullptr};
  // Polls every 50 ms; with `ms` = 200 the search makes at most four passes before giving up.
  for (int waited = 0; waited < ms && !s.found; waited += 50) {
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          // Requiring an enabled window skips a window that is disabled behind a modal dialog,
          // such as an owner, even if its caption matches.
          if (pid == GetCurrentProcessId() && IsWindowVisible(w) && IsWindowEnabled(w) && Text(w) == *s->caption) {
            s->found = w;
            // Returning FALSE ends the enumeration at the first match.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    if (!s.found) Sleep(50);
  }
  return s.found;
}

// SendMessageW to a window of another thread blocks until that thread handles the click, so the
// press is finished when this returns.
void Press(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }


// The user: answers every dialog with the caption until told to stop.
class User {
 public:
  using Answer = std::function<void(HWND dialog, int n)>;
  // The thread starts in the initializer list; it is declared after every other member, so
  // caption_, answer_, stop_ and n_ already exist when Run begins.
  User(std::wstring caption, Answer answer)
      : caption_(std::move(caption)), answer_(std::move(answer)), thread_([this] { Run(); }) {}
  // Stopping here also joins the thread when an ASSERT leaves the test early.
  ~User() { Stop(); }
  void Stop() {
    // The thread notices the flag after its current search, which lasts at most 200 ms, or after
    // its current answer.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Answered() const { return n_; }

 private:
  // `n` passed to the answer counts earlier answers, so it is 0 for the first dialog.
  void Run() {
    while (!stop_) {
      HWND d = FindDialog(caption_, 200);
      if (!d) continue;
      answer_(d, n_);
      ++n_;
      // Waits up to 2 s for the answered dialog to close or hide, so the same dialog is not
      // answered twice.
      for (int i = 0; i < 100 && IsWindow(d) && IsWindowVisible(d); ++i) Sleep(20);  // gone before the next
    }
  }
  std::wstring caption_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> n_{0};
  std::thread thread_;
};

struct Scratch {
  fs::path dir;
  Scratch() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // Two Scratch objects made in the same tick still get different folders through this counter.
    static int serial = 0;
    dir = fs::path(tmp) / ("vireoui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) +
                           "-" + std::to_string(serial++));
    // Clears a leftover folder with the same name before use.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    // Extraction restores read-only members, which Windows will not delete as they are.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
};

// A compressed-file object on a copy of a fixture, talking through the Win32 windows.
struct Archive {
  // Declared first, so the scratch folder exists before the other members and the constructor body
  // use it.
  Scratch s;
  TWin32VireoWindows windows;
  // Freed through Release in the destructor, not delete.
  TVireoCompressedFile* o = new TVireoCompressedFile;
  fs::path path;
  explicit Archive(const std::string& fixture, HWND owner = nullptr) : windows(owner) {
    path = s.dir / U8(fixture).filename();
    fs::copy_file(U8(ORV_FIXTURES) / U8(fixture), path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // fixtures are read-only
    // Keeps the cache file inside the scratch folder, so tests do not share one.
    o->SetCacheFile(Str(s.dir / "cache.ini"));
    o->SetWindows(&windows);
    plat::BStr name(Str(path));
    o->OpenArchive(name.get());
  }
  ~Archive() { o->Release(); }
  void Extract(const fs::path& dest, int32_t mode, const std::string& members = "*.*") {
    // `members` lists names separated by "\r\n", as the overwrite test shows; the default "*.*"
    // selects every member.
    plat::BStr list(members), d(Str(dest));
    o->Extract(list.get(), d.get(), 0, mode);
  }
};

// ---- progress --------------------------------------------------------------------------------

TEST(VireoProgress, ShownOverADisabledOwnerAndCancelStopsTheComponent) {
  REQUIRE_DISPLAY();
  // A visible window of this thread stands in for the caller, so its enabled state can be checked
  // while the progress window is up.
  HWND owner = CreateWindowExW(0, L"STATIC", L"caller", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  TZipCommon component;
  {
    TWin32VireoWindows w(owner);
    w.ShowProgress("Extracting from x.zip");
    w.SetProgressComponent(&component);
    HWND p = w.ProgressWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p), L"Orvane");
    EXPECT_EQ(ItemText(p, IDC_PROGRESS_LABFILE), L"Extracting from x.zip");
    EXPECT_EQ(ItemText(p, IDC_PROGRESS_CANCEL), L"&Cancel");
    EXPECT_EQ(GetWindow(p, GW_OWNER), owner);
    EXPECT_FALSE(IsWindowEnabled(owner));  // no second operation from the caller's window
    // Cancels the first window captioned "Orvane" it finds.
    User user(L"Orvane", [](HWND d, int) { Press(d, IDC_PROGRESS_CANCEL); });
    int position = 0;
    // Runs until the component reports the cancel, for at most 1000 steps of 10 ms; `position`
    // stays in 0..100, e.g. i = 205 gives 5.
    for (int i = 0; i < 1000 && !component.Cancel(); ++i) {
      position = i % 101;
      w.SetProgress("member.txt", position);
      Sleep(10);
    }
    user.Stop();
    EXPECT_TRUE(component.Cancel());
    // The bar must hold the last position set before the cancel was seen.
    EXPECT_EQ(SendDlgItemMessageW(p, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), position);
    w.CloseProgress();
    EXPECT_EQ(w.ProgressWindow(), nullptr);
    EXPECT_FALSE(IsWindow(p));
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  DestroyWindow(owner);
}

// ---- overwrite question (Extract mode 5) ------------------------------------------------------

struct OverwriteCase {
  const char* name;
  int button;
  // With -1 the expected count is the number of changed files, three here.
  int questions;  // -1: one per existing file
  bool replaced;
};

class VireoOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(VireoOverwrite, AnsweredInTheDialog) {
  REQUIRE_DISPLAY();
  const OverwriteCase& c = GetParam();
  Archive a("zip/zip_store.zip");
  const fs::path dest = a.s.dir / "out";
  // A first extraction in mode 10 creates the files; they are then overwritten with "older" so
  // that mode 5 has existing files to ask about.
  a.Extract(dest, 10);
  const std::set<std::string> changed = {"one.txt", "README.txt", "docs/manual.txt"};
  for (const std::string& f : changed) WriteAll(dest / U8(f), "older");
  std::wstring firstText;
  User user(L"Confirm", [&](HWND d, int n) {
    if (n == 0) firstText = ItemText(d, IDC_OVERWRITE_TEXT);
    for (int id : {IDYES, IDNO, IDCANCEL, IDC_OVERWRITE_NOTOALL, IDC_OVERWRITE_YESTOALL})
      EXPECT_NE(GetDlgItem(d, id), nullptr);
    Press(d, c.button);
  });
  a.Extract(dest, 5, "one.txt\r\nREADME.txt\r\ndocs\\manual.txt");
  user.Stop();
  // An "all" answer ends the questions after one; answering each file gives three.
  EXPECT_EQ(user.Answered(), c.questions < 0 ? static_cast<int>(changed.size()) : c.questions);
  // rfind with position 0 only matches at the start, so this checks that the text begins with
  // "Replace ".
  EXPECT_EQ(firstText.rfind(L"Replace ", 0), 0u);
  EXPECT_NE(firstText.find(L" With "), std::wstring::npos);
  for (const std::string& f : changed)
    EXPECT_EQ(ReadAll(dest / U8(f)) == "older", !c.replaced) << f;
}

INSTANTIATE_TEST_SUITE_P(Answers, VireoOverwrite,
                         ::testing::Values(OverwriteCase{"YesToAll", IDC_OVERWRITE_YESTOALL, 1, true},
                                           OverwriteCase{"NoToAll", IDC_OVERWRITE_NOTOALL, 1, false},
                                           OverwriteCase{"YesEach", IDYES, -1, true},
                                           OverwriteCase{"NoEach", IDNO, -1, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- password --------------------------------------------------------------------------------

TEST(VireoPassword, OkTakesTheTypedPassword) {
  REQUIRE_DISPLAY();
  Archive a("zip/zip_zipcrypto_store.zip");
  std::wstring archiveShown, fileShown;
  User user(L"Enter Password", [&](HWND d, int) {
    archiveShown = ItemText(d, IDC_PASSWORD_ANAME);
    fileShown = ItemText(d, IDC_PASSWORD_FNAME);
    EXPECT_EQ(SendDlgItemMessageW(d, IDC_PASSWORD_EDIT, EM_GETPASSWORDCHAR, 0, 0), L'*');
    SetDlgItemTextW(d, IDC_PASSWORD_EDIT, L"secret");
    Press(d, IDOK);
  });
  const fs::path dest = a.s.dir / "out";
  a.Extract(dest, 10, "one.txt");
  user.Stop();
  EXPECT_EQ(user.Answered(), 1);
  EXPECT_EQ(fs::path(archiveShown), a.path);
  EXPECT_EQ(fileShown, L"one.txt");
  // The one-byte size shows the member came out with the typed password.
  EXPECT_EQ(fs::file_size(dest / "one.txt"), 1u);
}

TEST(VireoPassword, CancelThreeTimesLeavesTheMemberUnextracted) {
  REQUIRE_DISPLAY();
  Archive a("zip/zip_zipcrypto_store.zip");
  User user(L"Enter Password", [](HWND d, int) {
    SetDlgItemTextW(d, IDC_PASSWORD_EDIT, L"typed but cancelled");
    Press(d, IDCANCEL);
  });
  const fs::path dest = a.s.dir / "out";
  a.Extract(dest, 10, "one.txt");
  user.Stop();
  // Three cancelled prompts for the one member, after which it is left out.
  EXPECT_EQ(user.Answered(), 3);
  EXPECT_FALSE(fs::exists(dest / "one.txt"));
}

// ---- test status -----------------------------------------------------------------------------

TEST(VireoTestStatus, OneRowPerMemberThenModalUntilClosed) {
  REQUIRE_DISPLAY();
  Archive a("zip/zip_deflate_fast.zip");
  int rows = -1;
  std::wstring status;
  User user(L"Test archive status", [&](HWND d, int) {
    // Modal at last: the window waits for Close.
    Sleep(200);
    HWND list = GetDlgItem(d, IDC_TEST_FILES);
    rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    Press(d, IDC_TEST_CLOSE);
  });
  plat::BStr all("*.*");
  a.o->TestArchive(all.get());
  user.Stop();
  // At least one answer; the dialog may be found more than once before it closes.
  EXPECT_GE(user.Answered(), 1);
  int files = 0;
  // Counts listing entries with a name that does not end in a backslash, so "docs\\" is left out
  // and "docs\\manual.txt" counts.
  for (const TFile& f : a.o->Listing()) files += !f.FileName.empty() && f.FileName.back() != '\\';
  EXPECT_EQ(rows, files);
  EXPECT_GT(rows, 0);
}

// ---- the program runner -------------------------------------------------------------------

// The shell starts a real program on the extracted copy and the runner waits for it while
// serving messages: its exit code comes back and a change it made to the copy is seen.
struct RunCase {
  const char* name;
  const char* params;
  int32_t exitCode;
  bool changed;
};

class VireoRunner : public ::testing::TestWithParam<RunCase> {};

TEST_P(VireoRunner, ShellStartedProgramIsAwaited) {
  // No REQUIRE_DISPLAY here: the program runs hidden and no dialog is answered.
  const RunCase& c = GetParam();
  Scratch s;
  const fs::path zip = s.dir / "zip_store.zip";
  fs::copy_file(U8(ORV_FIXTURES) / "zip/zip_store.zip", zip);
  fs::permissions(zip, fs::perms::owner_write, fs::perm_options::add);
  const fs::path cwd = fs::current_path();
  std::string folder;
  {
    TBgZipRun run;
    run.SetArchiveFile(Str(zip));
    run.OpenMethod = omCmdLine;
    run.CommandLineProgram = "cmd.exe";
    // The params end in a redirect or a "rem", so whatever cmd.exe gets after them becomes the
    // redirect target or a remark.
    run.CommandLineParams = c.params;
    run.WindowState = esHidden;
    const TRunResult r = run.Execute("one.txt");
    folder = run.PrivateFolder();
    ASSERT_FALSE(r.File.empty());
    EXPECT_EQ(r.Outcome, TStartOutcome::Ended);
    EXPECT_EQ(r.ExitCode, c.exitCode);
    // TRunResult is compared with == only; a change means After differs from Before.
    EXPECT_EQ(!(r.After == r.Before), c.changed);
    // The run must leave the test process's working directory as it found it.
    EXPECT_EQ(fs::current_path(), cwd);
  }
  // The folder name is taken inside the scope because it is checked after the runner is destroyed.
  EXPECT_FALSE(fs::exists(U8(folder)));  // the run took its private folder with it
}

INSTANTIATE_TEST_SUITE_P(Programs, VireoRunner,
                         ::testing::Values(RunCase{"Edits", "/c echo edited>", 0, true},
                                           RunCase{"ExitCode", "/c exit 3 & rem", 3, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- screenshots -----------------------------------------------------------------------------

using wintest::SaveShot;
using wintest::Settle;

// Renders the three windows and keeps their pictures in the build tree. A blank picture
// (one or two colours: nothing drawn) fails.
TEST(VireoScreenshots, ThreeWindowsRender) {
  REQUIRE_DISPLAY();
  const fs::path dir = U8(ORV_SHOT_DIR);
  fs::create_directories(dir);
  // A picture needs more than four colours to count as drawn.
  const size_t kBlank = 4;
  {
    // Shot by the user while the operation goes on serving its window, then cancelled.
    TWin32VireoWindows w;
    TZipCommon component;
    w.ShowProgress("Extracting from zip_store.zip");
    w.SetProgressComponent(&component);
    size_t colours = 0;
    User user(L"Orvane", [&](HWND d, int) {
      // Waits so the window is painted before the shot is taken.
      Sleep(700);
      colours = SaveShot(d, dir / "progress.bmp");
      Press(d, IDC_PROGRESS_CANCEL);
    });
    // Serves the window until the cancel arrives, for at most 500 steps of 20 ms.
    for (int i = 0; i < 500 && !component.Cancel(); ++i) {
      w.SetProgress("docs\\manual.txt", 40);
      Sleep(20);
    }
    user.Stop();
    w.CloseProgress();
    EXPECT_GT(colours, kBlank);
  }
  {
    TWin32VireoWindows w;
    w.OpenTestStatus();
    w.AddTestRow("docs\\manual.txt", true);
    w.AddTestRow("data\\random.bin", false);
    // Lets the window paint before the shot.
    Settle(w.TestStatusWindow());
    EXPECT_GT(SaveShot(w.TestStatusWindow(), dir / "teststatus.bmp"), kBlank);
    // Started before CloseTestStatus, which waits modally until Close is pressed.
    User user(L"Test archive status", [](HWND d, int) { Press(d, IDC_TEST_CLOSE); });
    w.CloseTestStatus();
  }
  {
    TWin32VireoWindows w;
    size_t colours = 0;
    User user(L"Enter Password", [&](HWND d, int) {
      Sleep(500);  // painted by the modal loop meanwhile
      colours = SaveShot(d, dir / "password.bmp");
      Press(d, IDCANCEL);
    });
    std::string pw = "old";
    // GetPassword returns false on Cancel and leaves `pw` as it was.
    EXPECT_FALSE(w.GetPassword("C:\\archives\\secret.zip", "docs\\manual.txt", pw));
    user.Stop();
    EXPECT_EQ(pw, "old");
    EXPECT_GT(colours, kBlank);
  }
  for (const char* f : {"progress.bmp", "teststatus.bmp", "password.bmp"}) {
    ASSERT_TRUE(fs::exists(dir / f)) << f;
    // Over 1000 bytes rules out an empty or header-only bitmap.
    EXPECT_GT(fs::file_size(dir / f), 1000u) << f;
  }
}

}  // namespace
