// ViewFile: the member is copied into a private folder, handed to a (stand-in) program, and
// the folder goes afterwards unless it holds a copy the user may still want.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/engine/targz_test_util.h"
#include "tests/plugin/PluginTestUtil.h"
#include "Plugins/Vireo/VireoRun.h"
#include "Plugins/Vireo/VireoText.h"
#include "engine/core/vroCRC.h"

namespace {

using namespace plugintest;

// The viewer: records each start and may change the copy or stop the wait.
class FakeStarter : public TProgramStarter {
 public:
  TStartOutcome Outcome = TStartOutcome::Ended;
  std::function<void(const TStartRequest&)> Program;  // what the "program" does to the copy
  std::vector<TStartRequest> Starts;
  std::vector<std::string> Contents;  // the copy as the program saw it
  fs::path CurrentDirAtStart;
  bool StopAsked = false;

  TStartOutcome Start(const TStartRequest& r, const std::function<bool()>& stop, int32_t& exitCode) override {
    Starts.push_back(r);
    Contents.push_back(ReadAll(r.File));
    CurrentDirAtStart = fs::current_path();
    if (Program) Program(r);
    StopAsked = stop && stop();
    exitCode = Outcome == TStartOutcome::Ended ? 0 : -1;
    return StopAsked ? TStartOutcome::WaitCancelled : Outcome;
  }
  fs::path Folder() const { return fs::path(Starts.at(0).File).parent_path(); }
};

// A zip with one stored member.
std::string StoredZip(const std::string& name, const std::string& data) {
  const uint32_t crc = vro::Crc32(0, data.data(), data.size());
  auto u16 = [](uint16_t v) { return std::string{char(v & 255), char(v >> 8)}; };
  auto u32 = [&](uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); };
  const uint32_t n = uint32_t(data.size());
  const std::string local = "PK\x03\x04" + u16(10) + u16(0) + u16(0) + u16(0) + u16(0x21) + u32(crc) + u32(n) +
                            u32(n) + u16(uint16_t(name.size())) + u16(0) + name + data;
  const std::string central = "PK\x01\x02" + u16(20) + u16(10) + u16(0) + u16(0) + u16(0) + u16(0x21) + u32(crc) +
                              u32(n) + u32(n) + u16(uint16_t(name.size())) + u16(0) + u16(0) + u16(0) + u16(0) +
                              u32(0) + u32(0) + name;
  return local + central + "PK\x05\x06" + u16(0) + u16(0) + u16(1) + u16(1) + u32(uint32_t(central.size())) +
         u32(uint32_t(local.size())) + u16(0);
}

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    // Private folders are made in the temporary folder: point it into the scratch folder.
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    fs::create_directories(s_ / "tmp");
    setenv("TMPDIR", (s_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // Views `member` of `archive` and returns what the viewer saw.
  void ViewMember(const fs::path& archive, const std::string& member) {
    o_->SetProgramStarter(&starter_);
    Open(o_, archive);
    plat::BStr m(member);
    EXPECT_EQ(o_->ViewFile(m.get()), 0);
  }
  bool TmpEmpty() const { return fs::is_empty(s_ / "tmp"); }

  Scratch s_;
  ScriptedWindows w_;
  Object o_{s_ / "cache.ini", &w_};
  FakeStarter starter_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(View, UnchangedCopyIsOpenedFromItsPrivateFolderAndRemoved) {
  const fs::path zip = s_.Copy("zip/zip_store.zip");
  const fs::path cwd = fs::current_path();
  ViewMember(zip, "docs\\notes\\2021\\summary.md");
  ASSERT_EQ(starter_.Starts.size(), 1u);
  const TStartRequest& r = starter_.Starts[0];
  EXPECT_EQ(r.Method, omRegistryAssoc);
  EXPECT_TRUE(r.Wait);
  // The copy the reader wrote (stored folders kept), inside a folder of its own in the
  // temporary folder; the process's folder never moved.
  EXPECT_EQ(fs::path(r.File).filename(), "summary.md");
  EXPECT_EQ(fs::path(r.File).parent_path().filename(), "2021");
  EXPECT_EQ(fs::path(r.WorkDir), fs::path(r.File).parent_path());
  EXPECT_EQ(fs::path(r.File).string().rfind((s_ / "tmp").string(), 0), 0u);
  EXPECT_EQ(starter_.CurrentDirAtStart, cwd);
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_FALSE(starter_.Contents[0].empty());
  // Nothing changed: no question, and the private folder is gone.
  EXPECT_TRUE(w_.Confirmed.empty());
  EXPECT_TRUE(TmpEmpty());
  EXPECT_EQ(w_.Labels, std::vector<std::string>{kExtractingForViewing});
  EXPECT_EQ(w_.ProgressOpen, 0);
  EXPECT_FALSE(o_->LastReport().Fatal);
}

// What happens to the private folder by what the program did and how the start ended.
struct KeepCase {
  const char* name;
  TStartOutcome outcome;
  bool edit;
  TConfirmAnswer answer;
  bool asked;
  bool kept;
};

class ViewKeep : public View, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(ViewKeep, FolderKeptOnlyWhenItHoldsSomethingWanted) {
  const KeepCase& c = GetParam();
  starter_.Outcome = c.outcome;
  if (c.edit) starter_.Program = [](const TStartRequest& r) { WriteAll(r.File, "edited by the user\n"); };
  w_.ConfirmAnswer = c.answer;
  ViewMember(s_.Copy("zip/zip_store.zip"), "one.txt");
  ASSERT_EQ(starter_.Starts.size(), 1u);
  EXPECT_EQ(w_.Confirmed, c.asked ? std::vector<std::string>{kEditDetected} : std::vector<std::string>{});
  EXPECT_EQ(!TmpEmpty(), c.kept);
  const fs::path copy = starter_.Starts[0].File;
  EXPECT_EQ(fs::exists(copy), c.kept);
  if (c.kept && c.edit) {
    EXPECT_EQ(ReadAll(copy), "edited by the user\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewKeep,
    ::testing::Values(
        KeepCase{"EndedUnchanged", TStartOutcome::Ended, false, TConfirmAnswer::No, false, false},
        KeepCase{"EditedDeclined", TStartOutcome::Ended, true, TConfirmAnswer::No, true, true},
        KeepCase{"EditedAccepted", TStartOutcome::Ended, true, TConfirmAnswer::Yes, true, false},
        KeepCase{"NoProcessCameBack", TStartOutcome::HandedOver, false, TConfirmAnswer::No, false, true},
        KeepCase{"StartedWithoutWait", TStartOutcome::NoWait, false, TConfirmAnswer::No, false, true},
        KeepCase{"NothingStarted", TStartOutcome::NotStarted, false, TConfirmAnswer::No, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

// Yes puts the edited copy back in place of the member, in the member's own folder.
TEST_F(View, EditedCopyAcceptedReplacesTheMember) {
  starter_.Program = [](const TStartRequest& r) { WriteAll(r.File, "edited notes\n"); };
  w_.ConfirmAnswer = TConfirmAnswer::Yes;
  const fs::path zip = s_.Copy("zip/zip_store.zip");
  ViewMember(zip, "docs\\manual.txt");
  EXPECT_FALSE(o_->LastReport().Fatal);
  EXPECT_TRUE(w_.Informed.empty());
  EXPECT_TRUE(TmpEmpty());
  int found = 0;
  for (const TFile& f : o_->Listing()) found += f.FileName == "docs\\manual.txt";
  EXPECT_EQ(found, 1);
  plat::BStr list("docs\\manual.txt"), dest((s_ / "out").string());
  o_->Extract(list.get(), dest.get(), 0, plat::kOverwriteAlways);
  EXPECT_EQ(ReadAll(s_ / "out" / "docs" / "manual.txt"), "edited notes\n");
}

TEST_F(View, CancelDuringTheWaitKeepsTheCopy) {
  // The progress window's Cancel stops the run while the program is open.
  starter_.Program = [this](const TStartRequest&) {
    ASSERT_NE(w_.Component, nullptr);
    w_.Component->SetCancel(true);
  };
  ViewMember(s_.Copy("zip/zip_store.zip"), "one.txt");
  EXPECT_TRUE(starter_.StopAsked);
  EXPECT_FALSE(TmpEmpty());
  EXPECT_EQ(w_.ProgressOpen, 0);
}

TEST_F(View, EncryptedMemberAsksForThePassword) {
  w_.Passwords = {"secret"};
  ViewMember(s_.Copy("zip/zip_zipcrypto_store.zip"), "one.txt");
  ASSERT_EQ(starter_.Starts.size(), 1u);
  EXPECT_EQ(w_.PasswordMembers, std::vector<std::string>{"one.txt"});
  EXPECT_EQ(starter_.Contents[0].size(), 1u);
  EXPECT_TRUE(TmpEmpty());
}

// An edited copy of an encrypted member goes back encrypted with the password that opened it.
TEST_F(View, EditedEncryptedMemberGoesBackEncrypted) {
  w_.Passwords = {"secret"};
  starter_.Program = [](const TStartRequest& r) { WriteAll(r.File, "edited in secret\n"); };
  w_.ConfirmAnswer = TConfirmAnswer::Yes;
  const fs::path zip = s_.Copy("zip/zip_zipcrypto_store.zip");
  ViewMember(zip, "one.txt");
  ASSERT_FALSE(o_->LastReport().Fatal);
  EXPECT_TRUE(TmpEmpty());
  int encrypted = 0;
  for (const TFile& f : o_->Listing()) encrypted += f.FileName == "one.txt" && f.Encrypted;
  EXPECT_EQ(encrypted, 1);
  const fs::path out = s_ / "out.txt";
  const std::string unzip = "unzip -p -P secret '" + zip.string() + "' one.txt >'" + out.string() + "' 2>/dev/null";
  if (std::system("command -v unzip >/dev/null") == 0) {
    EXPECT_EQ(std::system(unzip.c_str()), 0);
    EXPECT_EQ(ReadAll(out), "edited in secret\n");
  }
  // Without the password nothing readable comes out.
  w_.Passwords.clear();
  plat::BStr list("one.txt"), dest((s_ / "plain").string());
  o_->Extract(list.get(), dest.get(), 0, plat::kOverwriteAlways);
  EXPECT_FALSE(fs::exists(s_ / "plain" / "one.txt"));
}

TEST_F(View, PasswordCancelledRunsNothingAndLeavesNoFolder) {
  ViewMember(s_.Copy("zip/zip_zipcrypto_store.zip"), "one.txt");
  EXPECT_TRUE(starter_.Starts.empty());
  EXPECT_EQ(w_.PasswordMembers.size(), 3u);  // three attempts, each cancelled
  EXPECT_TRUE(TmpEmpty());
  EXPECT_TRUE(o_->LastReport().Fatal);
}

// Only a trailing ":" is taken off (a view without the progress window); any other colon
// belongs to the name, so "a:b.txt:" never turns into "ab.txt".
TEST_F(View, OnlyATrailingColonIsStripped) {
  const fs::path zip = s_ / "colon.zip";
  WriteAll(zip, StoredZip("ab.txt", "plain"));
  ViewMember(zip, "ab.txt:");
  EXPECT_TRUE(w_.Labels.empty());
  ASSERT_EQ(starter_.Starts.size(), 1u);
  EXPECT_EQ(starter_.Contents[0], "plain");
  EXPECT_TRUE(TmpEmpty());

  plat::BStr m("a:b.txt:");
  o_->ViewFile(m.get());
  EXPECT_EQ(starter_.Starts.size(), 1u);  // nothing more was opened
  EXPECT_TRUE(o_->LastReport().Fatal);
  EXPECT_TRUE(TmpEmpty());
}

TEST_F(View, HostileMemberNameIsNeverWrittenOutsideNorOpened) {
  const fs::path zip = s_ / "hostile.zip";
  WriteAll(zip, StoredZip("../evil.txt", "evil"));
  ViewMember(zip, "..\\evil.txt");
  for (const TStartRequest& r : starter_.Starts) {
    EXPECT_EQ(ReadAll(r.File), "evil");
    EXPECT_EQ(fs::path(r.File).string().rfind((s_ / "tmp").string(), 0), 0u) << r.File;
  }
  EXPECT_FALSE(fs::exists(s_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(s_ / "tmp" / "evil.txt"));
  EXPECT_TRUE(TmpEmpty());
}

TEST_F(View, InnerTarIsLeftForTheShell) {
  const fs::path zip = s_ / "inner.zip";
  WriteAll(zip, StoredZip("inner.tar", std::string(1024, '\0')));
  ViewMember(zip, "inner.tar");
  ASSERT_EQ(starter_.Starts.size(), 1u);
  EXPECT_TRUE(fs::exists(starter_.Starts[0].File));
}

TEST_F(View, AMemberOfATarGzIsOpenedOnlyWhenTheGzipCheckPasses) {
  const targztest::TarMembers members = {{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}};
  auto bytes = targztest::GzipPieces(targztest::SmallTar(members));
  const fs::path good = s_ / "good.tar.gz";
  targztest::WriteFile(good.string(), bytes);
  ViewMember(good, "b.txt");
  ASSERT_EQ(starter_.Starts.size(), 1u);
  EXPECT_EQ(starter_.Contents[0], "bravo\n");
  EXPECT_EQ(o_->LastReport().FailedMembers, 0);

  bytes[bytes.size() - 8] ^= 1;  // the gzip trailer's CRC-32
  const fs::path damaged = s_ / "damaged.tar.gz";
  targztest::WriteFile(damaged.string(), bytes);
  ViewMember(damaged, "b.txt");
  EXPECT_EQ(starter_.Starts.size(), 1u);  // nothing more was started
  EXPECT_TRUE(o_->LastReport().Fatal);
  EXPECT_EQ(o_->LastReport().FailedMembers, 1);
  EXPECT_TRUE(TmpEmpty());
}

TEST_F(View, MissingMemberAndMissingArchiveFail) {
  ViewMember(s_.Copy("zip/zip_store.zip"), "no such member.txt");
  EXPECT_TRUE(starter_.Starts.empty());
  EXPECT_TRUE(o_->LastReport().Fatal);
  EXPECT_TRUE(TmpEmpty());
  ViewMember(s_ / "missing.zip", "one.txt");
  EXPECT_TRUE(starter_.Starts.empty());
  EXPECT_TRUE(o_->LastReport().Fatal);
}

// Two runs alive at once never share a private folder, and each removes only its own.
TEST_F(View, EachRunHasAFolderOfItsOwn) {
  const fs::path zip = s_.Copy("zip/zip_store.zip");
  FakeStarter a, b;
  auto run1 = std::make_unique<TBgZipRun>();
  TBgZipRun run2;
  for (auto* r : {run1.get(), &run2}) r->SetArchiveFile(zip.string());
  run1->Starter = &a;
  run2.Starter = &b;
  ASSERT_FALSE(run1->Execute("one.txt").File.empty());
  ASSERT_FALSE(run2.Execute("one.txt").File.empty());
  EXPECT_NE(run1->PrivateFolder(), run2.PrivateFolder());
  run1.reset();
  EXPECT_FALSE(fs::exists(a.Starts.at(0).File));
  EXPECT_TRUE(fs::exists(b.Starts.at(0).File));
}

}  // namespace
