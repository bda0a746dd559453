// TMakeSFX: stub + archive with every zip directory offset moved by the stub's length.
// Peers (unzip, 7z) judge the programs made from real archives; the engine's own locator
// judges the variants only it writes (enciphered headers, its 64-bit records).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/ZipBuilder.h"
#include "engine/zip/vroMakeSFX.h"
#include "engine/core/vroStreams.h"
#include "engine/zip/vroZipDir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file yields an empty vector, which the comparisons
// below then fail on.
std::vector<uint8_t> Load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Save(const fs::path& p, const std::vector<uint8_t>& d) {
  // Truncates, so a shorter write leaves none of the old bytes behind.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

// A stub of a given length: "MZ" and bytes no zip reader mistakes for a record.
std::vector<uint8_t> Stub(size_t n) {
  std::vector<uint8_t> s(n);
  // Bytes cycle through the letters A to W, so a "P" is always followed by "Q" and no "PK" record
  // signature can appear.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(0x41 + i % 23);
  // Only the first two bytes change; a one-byte stub stays a single "A".
  if (n >= 2) s[0] = 'M', s[1] = 'Z';
  return s;
}

int Shell(const std::string& cmd, std::string* out = nullptr) {
  // stderr is merged into stdout, so a failing tool's messages reach the captured text.
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) s.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = s;
  // Gives -1 when popen fails or when the command did not exit normally, for example after a
  // signal; otherwise it gives the exit status.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Asks the shell through command -v. A tool that is not on PATH turns its peer checks off without
// failing the test.
bool Have(const char* tool) { return Shell(std::string("command -v ") + tool + " >/dev/null") == 0; }

// Single quotes keep spaces and other shell characters in temporary paths from splitting the
// command.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// One OnError call: its code and its extended text, which for E_FILENOTFOUND names the missing
// file.
struct Reported {
  int32_t code = 0;
  std::string extended;
};

// Each test works in a fresh folder with its own stubs directory, and every error the shared maker
// reports is collected in errors_.
class MakeSfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus the test name keeps concurrent runs and different tests out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("orv_makesfx_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "stubs");
    // Points the maker's stub lookup at the folder that PutStub fills.
    sfx_.SfxStubDir = (dir_ / "stubs").string();
    // Tests that build their own TMakeSFX copy this handler, so every report lands in the same
    // errors_ list.
    sfx_.OnError = [this](TZipCommon&, const std::string&, const std::string& ext, const std::string&,
                          int32_t code) { errors_.push_back({code, ext}); };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file is named "vro_" plus the type word plus ".SFX", for example vro_Zip.SFX, matching
  // SfxStubFileName below.
  void PutStub(const char* word, size_t n) { Save(dir_ / "stubs" / (std::string("vro_") + word + ".SFX"), Stub(n)); }

  fs::path PutArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
    Save(dir_ / name, bytes);
    return dir_ / name;
  }

  // Names in the work folder, stubs aside: nothing half-made may stay behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "stubs") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  TMakeSFX sfx_;
  std::vector<Reported> errors_;
};

// The engine finds the directory where the end record says and every member's local header
// where its central header says: no adjustment left.
void ExpectOffsetsExact(const fs::path& program, size_t stub, size_t members) {
  const std::vector<uint8_t> bytes = Load(program);
  vro::MemoryAccess in(bytes);
  vro::TZipDirectory dir;
  std::vector<int32_t> damage;
  vro::TZipReadOptions opt;
  opt.OnError = [&](int32_t code, const std::string&) { damage.push_back(code); };
  // Any damage report fails the check, so a directory that could only be read by guessing is
  // caught.
  ASSERT_TRUE(vro::ReadZipDirectory(in, opt, dir));
  EXPECT_TRUE(damage.empty());
  EXPECT_EQ(dir.Location.OffsetAdjust, 0);
  EXPECT_TRUE(dir.Location.HeadFlags & vro::hfCentral);
  ASSERT_EQ(dir.Members.size(), members);
  for (const vro::TZipMember& m : dir.Members) {
    // Every member must start after the stub, which is the full prefix length passed in.
    EXPECT_GE(m.LocalOffset, static_cast<int64_t>(stub)) << m.Name;
    // Bounds are checked before the four signature bytes are read, so an offset out of range fails
    // here rather than reading past the buffer.
    ASSERT_LE(static_cast<size_t>(m.LocalOffset) + 4, bytes.size()) << m.Name;
    const uint32_t sig = vro::Get32(&bytes[static_cast<size_t>(m.LocalOffset)]);
    // The recorded offset must land on a local-header signature, plain or enciphered.
    EXPECT_TRUE(sig == vro::kZipLocalSig || sig == vro::kZipLocalSigEnc) << m.Name;
  }
}

// One real archive from the fixture tree and the length of the stub to put in front of it.
struct FixtureCase {
  const char* path;        // below the fixture root
  const char* password;    // or nullptr
  size_t stub;
};

class MakeSfxFixtures : public MakeSfxTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(MakeSfxFixtures, PeersTestTheProgramWithoutComplaint) {
  const FixtureCase& c = GetParam();
  const fs::path src = fs::path(ORV_FIXTURES) / c.path;
  const std::vector<uint8_t> original = Load(src);
  // The fixture is copied into the work folder, so the program is written there and the fixture
  // tree is left alone.
  const fs::path archive = PutArchive(src.filename().string(), original);
  // A .jar extension selects the jar stub and type; any other name uses the zip one.
  const bool jar = archive.extension() == ".jar";
  PutStub(jar ? "Jar" : "Zip", c.stub);
  sfx_.SetArchiveFile(archive.string());
  ASSERT_EQ(sfx_.ArcType(), jar ? atJar : atZip);
  // On failure the first reported code is printed, or 0 if nothing was reported.
  ASSERT_TRUE(sfx_.MakeSfx()) << (errors_.empty() ? 0 : errors_[0].code);
  EXPECT_TRUE(errors_.empty());
  const fs::path program = sfx_.TargetFile;
  // The default target is the archive's stem plus ".exe" in the same folder.
  EXPECT_EQ(program, archive.parent_path() / (archive.stem().string() + ".exe"));

  const std::vector<uint8_t> made = Load(program);
  // The program's length is exactly the stub plus the archive, for example 40000 plus the
  // archive's size in the first case. Moving the offsets therefore changes no record's length.
  ASSERT_EQ(made.size(), c.stub + original.size());
  EXPECT_TRUE(std::equal(made.begin(), made.begin() + c.stub, Stub(c.stub).begin()));
  EXPECT_EQ(Load(archive), original);  // the source is never touched

  vro::MemoryAccess srcIn(original);
  vro::TZipDirectory srcDir;
  ASSERT_TRUE(vro::ReadZipDirectory(srcIn, {}, srcDir));
  // The member count read from the untouched source is what the program must still show.
  ExpectOffsetsExact(program, c.stub, srcDir.Members.size());

  // unzip takes the password after -P with a space; 7z takes it after -p with none.
  const std::string pw = c.password ? std::string(" -P ") + c.password : "";
  if (Have("unzip")) {
    std::string out;
    EXPECT_EQ(Shell("unzip -t" + pw + " " + Quote(program), &out), 0) << out;
    // unzip remarks on "extra bytes" when the offsets do not account for data in front. Its
    // absence shows that the shift was done.
    EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
  }
  if (Have("7z")) {
    std::string out;
    const std::string p7 = c.password ? std::string(" -p") + c.password : "";
    // As zip (the dummy stub is no PE program): an archive whose offsets ignore the stub
    // would be shown with "Offset = <stub length>".
    EXPECT_EQ(Shell("7z t -tzip" + p7 + " " + Quote(program), &out), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("Offset ="), std::string::npos) << out;
  }
}

// Stub lengths run from 1 to 65535. 65536 is refused in a test below, so 65535 is the largest
// length shown to work.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MakeSfxFixtures,
    ::testing::Values(FixtureCase{"zip/zip_deflate_fast.zip", nullptr, 40000},
                      FixtureCase{"zip/zip_store.zip", nullptr, 1},
                      FixtureCase{"zip/zip_bsdtar_deflate.zip", nullptr, 65535},
                      FixtureCase{"zip/zip_comments.zip", nullptr, 4096},
                      FixtureCase{"zip/zip_zipcrypto_deflate.zip", "secret", 30000},
                      FixtureCase{"zip/pub_la_test_read_format_zip_comment_stored_2.zip", nullptr, 777},
                      FixtureCase{"jar/app.jar", nullptr, 12345}));

// A synthetic archive. The flags choose zip64 member records, a zip64 end record, enciphered
// headers, and an unshifted prefix.
struct BuiltCase {
  const char* label;
  bool zip64Member;
  bool zip64End;
  bool enciphered;
  size_t unshiftedStub;  // bytes already in front that the offsets ignore
};

class MakeSfxBuilt : public MakeSfxTest, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(MakeSfxBuilt, EveryDirectoryOffsetIsMoved) {
  const BuiltCase& c = GetParam();
  std::vector<ziptest::Member> members = {{"a.txt", "alpha"}, {"dir\\b.txt", std::string(3000, 'b')}, {"c.bin", "gamma"}};
  for (auto& m : members) m.zip64 = c.zip64Member;
  ziptest::Options o;
  o.zip64End = c.zip64End;
  o.encipherHeaders = c.enciphered;
  // The builder writes this prefix itself, so the maker meets an archive that already has data in
  // front.
  o.stub = c.unshiftedStub;
  o.comment = "archive comment";
  const fs::path archive = PutArchive("built.zip", ziptest::Build(members, o));
  PutStub("Zip", 2048);
  sfx_.SetArchiveFile(archive.string());
  ASSERT_EQ(sfx_.ArcType(), atZip);
  ASSERT_TRUE(sfx_.MakeSfx()) << (errors_.empty() ? 0 : errors_[0].code);
  // The expected minimum offset counts both prefixes, for example 2048 + 5000 = 7048 for
  // StubAlreadyThere.
  ExpectOffsetsExact(sfx_.TargetFile, 2048 + c.unshiftedStub, members.size());

  const std::vector<uint8_t> made = Load(sfx_.TargetFile);
  vro::MemoryAccess in(made);
  vro::TZipLocation loc;
  ASSERT_GE(vro::LocateZipDirectory(in, {}, loc), 0);
  // With a zip64 end, the locator's stored pointer must equal where that record really is, and its
  // directory offset must equal where the directory starts. Otherwise the classic end record's
  // directory offset is checked.
  if (c.zip64End) {
    ASSERT_TRUE(loc.HeadFlags & vro::hfZip64End);
    EXPECT_EQ(loc.Zip64Locator.EndOffset, static_cast<uint64_t>(loc.Zip64EndPos));
    EXPECT_EQ(loc.Zip64End.DirOffset, static_cast<uint64_t>(loc.DirStart));
  } else {
    EXPECT_EQ(loc.End.DirOffset, static_cast<uint64_t>(loc.DirStart));
  }
  // The archive comment comes through the shift unchanged.
  EXPECT_EQ(loc.Comment, "archive comment");
  if (!c.enciphered && Have("unzip")) {
    std::string out;
    EXPECT_EQ(Shell("unzip -t " + Quote(sfx_.TargetFile), &out), 0) << out;
    EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, MakeSfxBuilt,
                         ::testing::Values(BuiltCase{"Plain", false, false, false, 0},
                                           BuiltCase{"Zip64", true, true, false, 0},
                                           BuiltCase{"Enciphered", false, false, true, 0},
                                           BuiltCase{"StubAlreadyThere", false, false, false, 5000},
                                           BuiltCase{"Zip64StubAlreadyThere", true, true, false, 300}),
                         [](const auto& info) { return std::string(info.param.label); });

// A two-member archive, for tests where only the outcome matters and not the content.
std::vector<uint8_t> SmallZip() { return ziptest::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}}); }

TEST_F(MakeSfxTest, StubOf64KiBOrMoreIsRefusedAndNothingIsMade) {
  const fs::path archive = PutArchive("small.zip", SmallZip());
  // One byte more than the 65535-byte stub that a fixture case accepts.
  PutStub("Zip", 65536);
  sfx_.SetArchiveFile(archive.string());
  EXPECT_FALSE(sfx_.MakeSfx());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, E_SFXSTUBSIZE);
  // Only the source is left; no partial program or temporary file remains.
  EXPECT_EQ(Files(), std::vector<std::string>{"small.zip"});
}

TEST_F(MakeSfxTest, TargetNamingTheSourceIsRefusedAndTheSourceKept) {
  // A zip named like a program: the default target is the same file in lower case.
  const std::vector<uint8_t> bytes = SmallZip();
  // On Linux, "setup.exe" and "Setup.EXE" are distinct files, yet every target below must be
  // refused. The comparison therefore ignores case no matter what the file system does.
  const fs::path archive = PutArchive("Setup.EXE", bytes);
  fs::create_symlink(archive, dir_ / "link.exe");
  PutStub("Zip", 100);
  struct Case { std::string target; };
  // The five targets are the default (lower-cased), the exact path, another case, a path through
  // "..", and a symbolic link to the source.
  const Case cases[] = {{""}, {archive.string()}, {(dir_ / "SETUP.exe").string()},
                        {(dir_ / "stubs" / ".." / "setup.exe").string()}, {(dir_ / "link.exe").string()}};
  for (const Case& c : cases) {
    errors_.clear();
    TMakeSFX sfx;
    sfx.SfxStubDir = sfx_.SfxStubDir;
    sfx.OnError = sfx_.OnError;
    // Overwriting is granted, so each refusal comes from the same-name check and not from the
    // overwrite question.
    sfx.OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& m) { m = omOverwrite; };
    sfx.TargetFile = c.target;
    sfx.SetArchiveFile(archive.string());
    if (c.target.empty()) {
      EXPECT_EQ(sfx.TargetFile, (dir_ / "setup.exe").string());
    }
    EXPECT_FALSE(sfx.MakeSfx()) << c.target;
    ASSERT_EQ(errors_.size(), 1u) << c.target;
    EXPECT_EQ(errors_[0].code, E_SAMENAME) << c.target;
    EXPECT_EQ(Load(archive), bytes) << c.target;
  }
  // No setup.exe was created for any of the five targets; the source and the link remain.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Setup.EXE", "link.exe"}));
}

// A damaged archive, the code the maker must report for it, and the function that builds its
// bytes.
struct BrokenCase {
  const char* label;
  int32_t code;
  std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> Truncated() {
  std::vector<uint8_t> z = SmallZip();
  // 30 bytes is more than the 22-byte fixed part of an end record, so no complete one can remain
  // at the end.
  z.resize(z.size() - 30);  // the end record is gone
  return z;
}
std::vector<uint8_t> LocalOffsetWrong() {
  std::vector<uint8_t> z = SmallZip();
  // The second central header's local offset points into the first member's data.
  vro::MemoryAccess in(z);
  vro::TZipLocation loc;
  vro::LocateZipDirectory(in, {}, loc);
  // The second central header follows the first one's fixed part and its 5-byte name "a.txt". This
  // assumes the first header has no extra field or comment.
  const size_t second = static_cast<size_t>(loc.DirStart) + vro::kZipCentralSize + 5;
  // Bytes 42 to 45 of a central header hold the local header's offset.
  vro::Put32(&z[second + 42], 7);
  return z;
}
std::vector<uint8_t> CountWrong() {
  ziptest::Options o;
  // Built with entryCountDelta 1. The maker must refuse it with the same code as a wrong local
  // offset.
  o.entryCountDelta = 1;
  return ziptest::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}}, o);
}

class MakeSfxBroken : public MakeSfxTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(MakeSfxBroken, FailureLeavesNoProgramAndAnOldTargetAsItWas) {
  const BrokenCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  const fs::path archive = PutArchive("broken.zip", bytes);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  Save(dir_ / "old.exe", old);
  PutStub("Zip", 500);
  sfx_.OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& m) { m = omOverwrite; };
  // A new target and an existing one, with overwriting granted, are both tried. Neither may be
  // created or changed.
  for (const char* target : {"new.exe", "old.exe"}) {
    errors_.clear();
    sfx_.TargetFile = (dir_ / target).string();
    sfx_.SetArchiveFile(archive.string());
    ASSERT_EQ(sfx_.ArcType(), atZip);
    EXPECT_FALSE(sfx_.MakeSfx()) << target;
    ASSERT_EQ(errors_.size(), 1u) << target;
    EXPECT_EQ(errors_[0].code, c.code) << target;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"broken.zip", "old.exe"}));
  EXPECT_EQ(Load(dir_ / "old.exe"), old);
  EXPECT_EQ(Load(archive), bytes);
}

INSTANTIATE_TEST_SUITE_P(Archives, MakeSfxBroken,
                         ::testing::Values(BrokenCase{"NoEndRecord", E_SFXNOEND, Truncated},
                                           BrokenCase{"LocalOffsetWrong", E_SFXSHIFT, LocalOffsetWrong},
                                           BrokenCase{"EntryCountWrong", E_SFXSHIFT, CountWrong}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MakeSfxTest, ExistingTargetFollowsTheOverwriteAnswer) {
  const fs::path archive = PutArchive("small.zip", SmallZip());
  PutStub("Zip", 64);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    bool handler;
    TOverwriteMode answer;
    bool made;
    int32_t error;
  };
  // With no handler, the maker reports E_REQUIREDEVENT and makes nothing. omSkip makes nothing and
  // reports nothing. omOverwrite replaces the old file.
  for (const Case& c : {Case{false, omOverwrite, false, E_REQUIREDEVENT}, Case{true, omSkip, false, 0},
                        Case{true, omOverwrite, true, 0}}) {
    errors_.clear();
    // The old target is rewritten before each case, so every case starts from the same three
    // bytes.
    Save(dir_ / "small.exe", old);
    TMakeSFX sfx;
    sfx.SfxStubDir = sfx_.SfxStubDir;
    sfx.OnError = sfx_.OnError;
    std::string asked;
    if (c.handler)
      sfx.OnFileExists = [&](TZipCommon&, const std::string& name, TDateTime date, TOverwriteMode& m) {
        asked = name;
        // The existing file's date is passed on and must be positive.
        EXPECT_GT(date, 0);
        m = c.answer;
      };
    sfx.SetArchiveFile(archive.string());
    EXPECT_EQ(sfx.MakeSfx(), c.made);
    if (c.handler) {
      EXPECT_EQ(asked, (dir_ / "small.exe").string());
    }
    EXPECT_EQ(errors_.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_EQ(errors_[0].code, c.error);
    }
    // A made program is 64 stub bytes plus the archive; otherwise the old three bytes remain.
    EXPECT_EQ(Load(dir_ / "small.exe").size(), c.made ? 64 + SmallZip().size() : old.size());
    EXPECT_EQ(Files(), (std::vector<std::string>{"small.exe", "small.zip"}));
  }
}

TEST_F(MakeSfxTest, MissingInputsAndUnsupportedTypesAreReported) {
  PutStub("Zip", 64);
  // No archive.
  sfx_.SetArchiveFile((dir_ / "none.zip").string());
  // SetArchiveFile fills in the default target even when the archive does not exist.
  EXPECT_EQ(sfx_.TargetFile, (dir_ / "none.exe").string());
  EXPECT_FALSE(sfx_.MakeSfx());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, E_FILENOTFOUND);
  // A tar archive has no stub.
  errors_.clear();
  const fs::path t = fs::path(ORV_FIXTURES) / "tar";
  fs::path tarFixture;
  // Any .tar fixture will do; the last one the listing yields is used.
  for (const auto& e : fs::directory_iterator(t))
    if (e.path().extension() == ".tar") tarFixture = e.path();
  ASSERT_FALSE(tarFixture.empty());
  fs::copy_file(tarFixture, dir_ / "x.tar");
  TMakeSFX tarSfx;
  tarSfx.OnError = sfx_.OnError;
  tarSfx.SfxStubDir = sfx_.SfxStubDir;
  tarSfx.SetArchiveFile((dir_ / "x.tar").string());
  // A tar is refused with E_BADARCTYPE; SfxStubFileName gives it no stub name.
  EXPECT_FALSE(tarSfx.MakeSfx());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, E_BADARCTYPE);
  // A jar without its stub: the stub's path is named.
  errors_.clear();
  const fs::path jar = PutArchive("app.jar", SmallZip());
  TMakeSFX jarSfx;
  jarSfx.OnError = sfx_.OnError;
  jarSfx.SfxStubDir = sfx_.SfxStubDir;
  jarSfx.SetArchiveFile(jar.string());
  EXPECT_EQ(jarSfx.ArcType(), atJar);
  EXPECT_FALSE(jarSfx.MakeSfx());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, E_FILENOTFOUND);
  // The extended text is the stub path that was looked for: the stub folder plus vro_Jar.SFX.
  EXPECT_EQ(errors_[0].extended, (dir_ / "stubs" / "vro_Jar.SFX").string());
  // None of the three failed attempts left a program behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"app.jar", "x.tar"}));
}

// A full disk or a cancel in the middle of the copy: reported, the temporary program
// removed, an existing target as it was.
TEST_F(MakeSfxTest, DiskFullOrCancelDuringTheCopyLeaveNothing) {
  std::vector<ziptest::Member> members;
  // 40 members of 20000 bytes each, with a 30000-byte stub, give the copy some length to run over.
  for (int i = 0; i < 40; ++i) members.push_back({"f" + std::to_string(i) + ".bin", std::string(20000, char('a' + i % 26))});
  const fs::path archive = PutArchive("big.zip", ziptest::Build(members));
  PutStub("Zip", 30000);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    const char* label;
    bool diskFull;
    int32_t code;
  };
  for (const Case& c : {Case{"disk full", true, E_DISKFULL}, Case{"cancel", false, E_CANCELED}}) {
    errors_.clear();
    Save(dir_ / "big.exe", old);
    TMakeSFX sfx;
    sfx.SfxStubDir = sfx_.SfxStubDir;
    sfx.OnError = sfx_.OnError;
    sfx.OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& m) { m = omOverwrite; };
    int progress = 0;
    if (!c.diskFull)
      sfx.OnProgress = [&](TZipCommon& s, uint8_t, uint8_t) {
        // Cancel is set from inside the third progress call, so the copy has already started
        // writing.
        if (++progress == 3) s.SetCancel(true);
      };
    sfx.SetArchiveFile(archive.string());
    // File writes are made to fail after 100000 bytes, which the maker must report as E_DISKFULL.
    // The fault is cleared right after MakeSfx, before any assertion can end the case, so later
    // cases write normally.
    if (c.diskFull) vro::FailFileWritesAfter(100000);
    EXPECT_FALSE(sfx.MakeSfx()) << c.label;
    vro::ClearFileWriteFault();
    ASSERT_EQ(errors_.size(), 1u) << c.label;
    EXPECT_EQ(errors_[0].code, c.code) << c.label;
    // The old target keeps its three bytes, and the listing below shows that no temporary file
    // remains.
    EXPECT_EQ(Load(dir_ / "big.exe"), old) << c.label;
    EXPECT_EQ(Files(), (std::vector<std::string>{"big.exe", "big.zip"})) << c.label;
  }
}

// Only the last extension is replaced by ".exe", and only the file name is lower-cased, non-ASCII
// letters included. The folder "B" keeps its case, and dots in folder names are not extensions.
TEST(MakeSfxNames, DefaultTargetAndStubNames) {
  struct Case {
    const char* archive;
    const char* target;
  };
  for (const Case& c : {Case{"/a/B/Data.ZIP", "/a/B/data.exe"}, Case{"x.tar.gz", "x.tar.exe"},
                        Case{"/p.q/NoExt", "/p.q/noext.exe"}, Case{"/a/Ünï.Zip", "/a/ünï.exe"}})
    EXPECT_EQ(vro::DefaultSfxTarget(c.archive), c.target) << c.archive;
  // Stub names are "vro_" plus a type word, with "Lha" for atLzh. atTar and atZipExe get an empty
  // name.
  EXPECT_EQ(vro::SfxStubFileName(atZip), "vro_Zip.SFX");
  EXPECT_EQ(vro::SfxStubFileName(atJar), "vro_Jar.SFX");
  EXPECT_EQ(vro::SfxStubFileName(atLzh), "vro_Lha.SFX");
  EXPECT_EQ(vro::SfxStubFileName(atTar), "");
  EXPECT_EQ(vro::SfxStubFileName(atZipExe), "");
}

}  // namespace
