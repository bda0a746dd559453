// Extract and TestArchive through the contract: content, the overwrite question in both
// modes, passwords, damaged members, split sets and re-entrant calls.
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/targz_test_util.h"
#include "tests/plugin/PluginTestUtil.h"
#include "engine/core/vroError.h"

namespace {

using namespace plugintest;

std::vector<uint8_t> Bytes(const fs::path& p) {
  const std::string s = ReadAll(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void Extract(const Object& o, const std::string& fileSpec, const fs::path& dest, int32_t mode) {
  plat::BStr s(fileSpec), d(dest.string());
  // Extract must return 0 even when members fail; the tests read failures from LastReport instead.
  EXPECT_EQ(o->Extract(s.get(), d.get(), 1, mode), 0);
}

TEST(VireoExtract, EveryMemberMatchesItsSha256) {
  for (const char* fixture : {"zip/zip_store.zip", "zip/zip_deflate_fast.zip", "tar/gnutar_gnu.tar",
                              "lzh/jlha_lh5_h1.lzh"}) {
    // A fixture that is absent is skipped instead of failing the test.
    if (!fs::exists(Fixtures() / fixture)) continue;
    Scratch s;
    Object o(s / "Vireo.ini");
    Open(o, Fixtures() / fixture);
    Extract(o, "*", s / "out", plat::kOverwriteAlways);
    EXPECT_FALSE(o->LastReport().Fatal) << fixture;
    // The manifest lists each member's name, is_dir flag and sha256.
    const auto j = fixture::Manifest(Fixtures() / fixture);
    int files = 0;
    for (const auto& m : j["members"]) {
      const std::string name = m["name"].get<std::string>();
      // Info-ZIP stores UTF-8 names without marking them; the engine reads those as CP437.
      if (std::any_of(name.begin(), name.end(), [](char ch) { return ch & 0x80; })) continue;
      const fs::path p = s / "out" / name;
      if (m["is_dir"].get<bool>()) {
        EXPECT_TRUE(fs::is_directory(p)) << p;
        continue;
      }
      ASSERT_TRUE(fs::exists(p)) << p;
      EXPECT_EQ(fixture::Sha256Hex(Bytes(p)), m["sha256"].get<std::string>()) << p;
      ++files;
    }
    // At least one file must be checked, so a manifest whose names were all skipped cannot pass
    // with nothing compared.
    EXPECT_GT(files, 0) << fixture;
  }
}

TEST(VireoExtract, AFolderEntryTakesEverythingBeneathIt) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, Fixtures() / "zip" / "zip_store.zip");
  Extract(o, "data\\", s / "out", plat::kOverwriteAlways);
  EXPECT_TRUE(fs::exists(s / "out" / "data" / "runs.bin"));
  EXPECT_FALSE(fs::exists(s / "out" / "one.txt"));
}

struct OverwriteCase {
  const char* name;
  int32_t mode;
  std::vector<TOverwriteAnswer> answers;
  // The negative codes let one case fit any fixture size.
  int questions;          // questions shown; -1 one per existing file
  int overwritten;       // of the files that existed; -1 all of them, -2 all but one
};

class VireoOverwrite : public testing::TestWithParam<OverwriteCase> {};

TEST_P(VireoOverwrite, AnswersDecideEveryExistingFile) {
  const OverwriteCase& c = GetParam();
  Scratch s;
  ScriptedWindows w;
  w.OverwriteAnswers.assign(c.answers.begin(), c.answers.end());
  Object o(s / "Vireo.ini", &w);
  const fs::path archive = Fixtures() / "zip" / "zip_deflate_fast.zip";
  Open(o, archive);
  // The first pass extracts everything. Each file is then rewritten as the 3 bytes "old", which is
  // why ExistingSize must be 3.
  Extract(o, "*", s / "out", plat::kOverwriteAlways);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(s / "out"))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 3u);
  for (const auto& f : files) WriteAll(f, "old");
  Extract(o, "*", s / "out", c.mode);
  EXPECT_EQ(w.Questions.size(), c.questions >= 0 ? static_cast<size_t>(c.questions) : files.size());
  size_t replaced = 0;
  // A file counts as replaced when its content is no longer "old".
  for (const auto& f : files) replaced += ReadAll(f) != "old";
  const size_t want = c.overwritten >= 0 ? static_cast<size_t>(c.overwritten)
                                         : files.size() + 1 - static_cast<size_t>(-c.overwritten);
  EXPECT_EQ(replaced, want);
  if (!w.Questions.empty()) {
    const TOverwriteQuestion& q = w.Questions[0];
    EXPECT_EQ(q.ExistingSize, 3u);
    // The question text starts with "Replace" and the target, with the 3 existing bytes. It then
    // names the member's size and ends with " ?".
    EXPECT_EQ(q.Text.rfind("Replace " + q.Target + "\r  3 bytes, ", 0), 0u) << q.Text;
    EXPECT_NE(q.Text.find("\r\r With " + q.Target + "\r  " + std::to_string(q.MemberSize) + " bytes, "),
              std::string::npos);
    EXPECT_EQ(q.Text.substr(q.Text.size() - 2), " ?");
  }
}

// yesToAll: No keeps the first file, then YesToAll replaces the rest without more questions.
// noToAll and cancel both replace only the first file. noEach: an empty script answers No to every
// question, so nothing is replaced.
INSTANTIATE_TEST_SUITE_P(
    Modes, VireoOverwrite,
    testing::Values(
        OverwriteCase{"mode10", plat::kOverwriteAlways, {}, 0, -1},
        OverwriteCase{"yesToAll", plat::kOverwriteAsk, {TOverwriteAnswer::No, TOverwriteAnswer::YesToAll}, 2, -2},
        OverwriteCase{"noToAll", plat::kOverwriteAsk, {TOverwriteAnswer::Yes, TOverwriteAnswer::NoToAll}, 2, 1},
        OverwriteCase{"cancel", plat::kOverwriteAsk, {TOverwriteAnswer::Yes, TOverwriteAnswer::Cancel}, 2, 1},
        OverwriteCase{"noEach", plat::kOverwriteAsk, {}, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VireoExtract, PasswordWindowIsAskedUntilTheAttemptsAreUsedUp) {
  const fs::path zip = Fixtures() / "zip" / "zip_zipcrypto_store.zip";
  // Asking stops after 3 attempts. A cancel, which is an empty queue, uses up an attempt just as a
  // wrong password does.
  const struct { const char* name; std::vector<std::string> answers; bool extracted; size_t asked; } cases[] = {
      {"right", {"secret"}, true, 1},
      {"wrong then right", {"nope", "secret"}, true, 2},
      {"cancel three times", {}, false, 3},
      {"wrong three times", {"a", "b", "c"}, false, 3}};
  for (const auto& c : cases) {
    Scratch s;
    ScriptedWindows w;
    w.Passwords.assign(c.answers.begin(), c.answers.end());
    Object o(s / "Vireo.ini", &w);
    Open(o, zip);
    Extract(o, "README.txt", s / "out", plat::kOverwriteAlways);
    EXPECT_EQ(fs::exists(s / "out" / "README.txt"), c.extracted) << c.name;
    EXPECT_EQ(w.PasswordMembers.size(), c.asked) << c.name;
    if (!w.PasswordMembers.empty()) {
      EXPECT_EQ(w.PasswordMembers[0], "README.txt");
    }
    const bool failed = !o->LastReport().Failures.empty();
    EXPECT_EQ(failed, !c.extracted) << c.name;
    if (failed) {
      // The last failure must carry E_BADPASSWORD, whether the attempts ran out through cancels or
      // through wrong answers.
      EXPECT_EQ(o->LastReport().Failures.back().Code, E_BADPASSWORD) << c.name;
    }
  }
}

TEST(VireoTest, StatusRowsNameTheDamagedMember) {
  Scratch s;
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  Open(o, Fixtures() / "damaged" / "zip_stored_crc_flip.zip");
  plat::BStr all("*");
  EXPECT_EQ(o->TestArchive(all.get()), 0);
  EXPECT_EQ(w.TestOpen, 0) << "opened and closed once";
  ASSERT_FALSE(w.TestRows.empty());
  // Only README.txt may be reported as failing; every other row must pass.
  for (const auto& [member, ok] : w.TestRows) EXPECT_EQ(ok, member != "README.txt") << member;
  EXPECT_EQ(o->LastReport().FailedMembers, 1);
}

// A tar.gz whose damage only the gzip trailer tells, after the whole tar has been read.
fs::path TarGzFailingItsCrc(const Scratch& s) {
  auto bytes = targztest::GzipPieces(targztest::SmallTar({{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}}));
  // The last 8 bytes of a gzip stream are its trailer, which starts with the CRC-32. Flipping one
  // bit there keeps the tar data readable, but the check fails at the end.
  bytes[bytes.size() - 8] ^= 1;
  const fs::path archive = s / "damaged.tar.gz";
  targztest::WriteFile(archive.string(), bytes);
  return archive;
}

TEST(VireoExtract, MembersOfATarGzFailingItsGzipCheckFailAndLeaveNothing) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, TarGzFailingItsCrc(s));
  Extract(o, "*", s / "out", plat::kOverwriteAlways);
  const TVireoReport& r = o->LastReport();
  EXPECT_EQ(r.Processed, 0);
  EXPECT_EQ(r.FailedMembers, 2);
  for (const char* member : {"a.txt", "b.txt"})
    EXPECT_TRUE(std::any_of(r.Failures.begin(), r.Failures.end(), [&](const TVireoFailure& f) {
      return f.Member == member && f.Code == E_CRCFAIL;
    })) << member;
  // Members whose bytes were read correctly still leave no files, because the gzip check fails
  // after them.
  EXPECT_TRUE(!fs::exists(s / "out") || fs::is_empty(s / "out"));
}

TEST(VireoTest, StatusRowsOfATarGzWaitForItsGzipCheck) {
  Scratch s;
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  Open(o, TarGzFailingItsCrc(s));
  plat::BStr all("*");
  o->TestArchive(all.get());
  // Status rows wait for the gzip check, so both members show as failed even though their tar data
  // was read.
  EXPECT_EQ(w.TestRows, (std::vector<std::pair<std::string, bool>>{{"a.txt", false}, {"b.txt", false}}));
  EXPECT_EQ(o->LastReport().Processed, 0);
  EXPECT_EQ(o->LastReport().FailedMembers, 2);
}

TEST(VireoTest, ATypeOutsideTheReadersSaysSo) {
  Scratch s;
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  // A .uue file is outside the readers, so testing it is fatal.
  Open(o, Fixtures() / "uu" / "one.txt.uue");
  plat::BStr all("*");
  o->TestArchive(all.get());
  EXPECT_TRUE(o->LastReport().Fatal);
}

TEST(VireoReentrancy, ASecondOperationOnABusyObjectIsRefused) {
  Scratch s;
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  Open(o, Fixtures() / "zip" / "zip_deflate_fast.zip");
  int32_t countInside = -1;
  bool refused = false;
  w.DuringProgress = [&] {
    // A window's message loop lets the shell call in again: open another archive, close.
    plat::BStr other((Fixtures() / "zip" / "zip_store.zip").string());
    // The nested open on the busy object must be refused and reported as fatal.
    o->OpenArchive(other.get());
    refused = o->LastReport().Fatal;
    o->CloseArchive();
    countInside = o->GetCount();
  };
  Extract(o, "*", s / "out", plat::kOverwriteAlways);
  EXPECT_TRUE(refused);
  // The test expects the listing to still hold members after the nested close, and the outer
  // extract to finish with members processed.
  EXPECT_GT(countInside, 0);
  EXPECT_FALSE(o->Busy());
  EXPECT_GT(o->LastReport().Processed, 0);
}

TEST(VireoReentrancy, ReleasedDuringAnOperationLivesUntilItEnds) {
  Scratch s;
  ScriptedWindows w;
  auto* p = new TVireoCompressedFile;
  p->SetCacheFile((s / "Vireo.ini").string());
  p->SetWindows(&w);
  plat::BStr name((Fixtures() / "zip" / "zip_deflate_fast.zip").string());
  p->OpenArchive(name.get());
  // This is the object's only Release; nothing after it touches p again in this test.
  w.DuringProgress = [&] { p->Release(); };  // the caller lets go of its last reference
  plat::BStr all("*"), dest((s / "out").string());
  p->Extract(all.get(), dest.get(), 1, plat::kOverwriteAlways);
  // Reaching here without a crash (ASan checks the rest) and with the files written.
  EXPECT_TRUE(fs::exists(s / "out" / "README.txt"));
}

TEST(VireoVolumes, NextVolumeBesideTheArchiveOrAClearMessage) {
  Scratch s;
  // All three volumes sit beside the first one, so opening finds each next volume without asking.
  for (const char* v : {"arj/arj_multivol.arj", "arj/arj_multivol.a01", "arj/arj_multivol.a02"}) s.Copy(v);
  {
    ScriptedWindows w;
    Object o(s / "Vireo.ini", &w);
    Open(o, s / "arj_multivol.arj");
    EXPECT_FALSE(o->LastReport().Fatal);
    EXPECT_TRUE(w.Informed.empty());
    EXPECT_GE(o->GetCount(), 7);
  }
  // Without the last volume, opening is fatal, and one message names the missing file.
  fs::remove(s / "arj_multivol.a02");
  ScriptedWindows w;
  Object o(s / "", &w);
  Open(o, s / "arj_multivol.arj");
  EXPECT_TRUE(o->LastReport().Fatal);
  ASSERT_EQ(w.Informed.size(), 1u);
  EXPECT_NE(w.Informed[0].find("arj_multivol.a02"), std::string::npos) << w.Informed[0];
}

}  // namespace
