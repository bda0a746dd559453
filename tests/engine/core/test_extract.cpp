/*
 * Exercises the shared extraction path of TCustomDClass through FakeReader, which keeps members in
 * memory and hands each to ProcessMember with a writer that copies its data in three-byte pieces
 * and, for encrypted members, a password check. ExtractTest gives each test its own temporary
 * folder, points the reader at a small file there, and records every OnError code and text. The
 * tests cover unsafe paths, CRC and size checks, overwrite rules, password prompting, cancel and
 * disk-full handling, stream and memory output, selection, and members held until a stream verdict
 * settles them. Results are checked by content and by a full listing of the output folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroExtract.h"
#include "engine/core/vroFileOps.h"

namespace fs = std::filesystem;

namespace {

// A format stand-in: members held in memory, "decoded" by copying them out in small blocks.
class FakeReader : public TCustomDClass {
 public:
  // info is what ProcessMember sees, data is what gets written, and a non-empty password is the
  // only one the check accepts.
  struct Member {
    TMemberInfo info;
    std::string data;
    std::string password;  // empty: not encrypted
  };
  std::vector<Member> members;
  // Every password handed to a check, in order, so tests can see which were tried.
  std::vector<std::string> checkedPasswords;
  // Set: the members come from a stream whose check value follows them all, and this is
  // its verdict; `beforeVerdict` looks at the state just before it is given.
  std::optional<bool> streamVerdict;
  std::function<void()> beforeVerdict;

  // Sizes and CRC are computed from data, so a member passes unless a test alters info afterwards;
  // the returned reference points into members and is invalidated by the next Add.
  Member& Add(const std::string& name, const std::string& data) {
    Member m;
    m.info.Name = name;
    m.info.UnpackedSize = m.info.PackedSize = data.size();
    m.info.CRC = vro::Crc32(0, data.data(), data.size());
    m.info.Date = vro::EncodeDateTime(2020, 5, 17, 10, 30, 0);
    m.info.Attr = 0x20;
    m.data = data;
    members.push_back(m);
    return members.back();
  }

 protected:
  void ExtractMembers(TStream32*) override {
    // Holding verdicts before any member is processed makes their results wait for
    // SettleHeldMembers at the end.
    if (streamVerdict) HoldVerdicts();
    for (Member& m : members) {
      // Members not matched by FileSpec are skipped before any password is asked.
      if (!IsMemberSelected(m.info.Name)) continue;
      TPasswordCheck check;
      // Unencrypted members get an empty check.
      if (!m.password.empty())
        check = [this, &m](const std::string& pw) {
          checkedPasswords.push_back(pw);
          return pw == m.password;
        };
      ProcessMember(
          m.info,
          [&m](vro::ByteSink& out) {
            // Three-byte writes deliver the output in many small pieces, e.g. alpha as alp then
            // ha.
            for (size_t i = 0; i < m.data.size(); i += 3) {
              const size_t n = std::min<size_t>(3, m.data.size() - i);
              out.Write(reinterpret_cast<const uint8_t*>(m.data.data() + i), n);
            }
          },
          check);
    }
    // Without a stream verdict each member was already settled inside ProcessMember.
    if (!streamVerdict) return;
    if (beforeVerdict) beforeVerdict();
    SettleHeldMembers(*streamVerdict);
  }
};

struct Errors {
  std::vector<int32_t> codes;
  std::vector<std::string> texts;  // file | extended message
  // Replaces any OnError handler; the third string is ignored.
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string& e, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      texts.push_back(f + "|" + e);
    };
  }
  int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test name keeps tests apart; removing it first clears anything an earlier run
    // left.
    root_ = fs::temp_directory_path() /
            ("vro_extract_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    // The archive file only has to exist; FakeReader never reads it.
    std::ofstream(root_ / "a.fake") << "archive bytes";
    reader.SetArchiveFile((root_ / "a.fake").string());
    reader.ExtractDir = (root_ / "out").string();
    // *.* selects every member unless a test narrows it.
    reader.FileSpec = {"*.*"};
    errors.Attach(reader);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Out(const std::string& rel) const { return root_ / "out" / rel; }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Out(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(Out(rel).parent_path());
    std::ofstream(Out(rel), std::ios::binary) << content;
  }
  // Nothing but the expected entries in the output folder (no temporary files left over).
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
      names.push_back(fs::relative(e.path(), root_ / "out").generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  FakeReader reader;
  Errors errors;
};

}  // namespace

TEST_F(ExtractTest, WritesMembersAndRefusesHostileNames) {
  reader.Add("a.txt", "alpha");
  reader.Add("docs\\b.txt", "bravo bravo");
  // Parent steps are refused with E_UNSAFEPATH, and nothing is written above out.
  reader.Add("..\\..\\evil.txt", "x");
  // The leading slash is dropped, so the member lands under out/etc.
  reader.Add("/etc/passwd", "root");
  // Attribute 0x10 makes this a folder member; it counts as extracted, giving 4 of the 5 members.
  reader.Add("docs\\", "").info.Attr = 0x10;
  EXPECT_EQ(reader.Extract(), 4);
  EXPECT_EQ(Read("a.txt"), "alpha");
  EXPECT_EQ(Read("docs/b.txt"), "bravo bravo");
  EXPECT_EQ(Read("etc/passwd"), "root");
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_UNSAFEPATH});
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.txt", "docs", "docs/b.txt", "etc", "etc/passwd"}));
  // The member's date is applied.
  const int64_t mtime = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::file_clock::to_sys(fs::last_write_time(Out("a.txt")))
                                .time_since_epoch())
                            .count();
  // The file time is taken in whole seconds since the Unix epoch and compared with the member's
  // date through DateTimeToUnix.
  EXPECT_EQ(mtime, vro::DateTimeToUnix(vro::EncodeDateTime(2020, 5, 17, 10, 30, 0)));
}

TEST_F(ExtractTest, TestModeStoresNothing) {
  reader.Add("a.txt", "alpha");
  // Flipping one stored CRC bit makes b.txt fail, so one of two members passes.
  reader.Add("b.txt", "bravo").info.CRC ^= 1;
  EXPECT_EQ(reader.Test(), 1);
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_CRCFAIL});
  EXPECT_TRUE(Listing().empty());
  // Test leaves OutputMode at eoFiles.
  EXPECT_EQ(reader.OutputMode, eoFiles);
}

TEST_F(ExtractTest, FailedMemberLeavesExistingFileUntouched) {
  Write("a.txt", "precious");
  // The damaged output must not replace the existing file, and no temporary may stay in the
  // listing.
  reader.Add("a.txt", "damaged data").info.CRC ^= 0x10;
  std::vector<std::pair<std::string, bool>> ends;
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(Read("a.txt"), "precious");
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_CRCFAIL});
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});

  // With OnEnd the result goes there instead of an error report; a short member fails too.
  errors.codes.clear();
  // Restores the CRC and makes the size one byte too large, so the member now fails by length.
  reader.members[0].info.CRC ^= 0x10;
  reader.members[0].info.UnpackedSize += 1;
  reader.OnEnd = [&](TZipCommon&, const std::string& f, bool pass) { ends.push_back({f, pass}); };
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_TRUE(errors.codes.empty());
  EXPECT_EQ(ends, (std::vector<std::pair<std::string, bool>>{{"a.txt", false}}));
  EXPECT_EQ(Read("a.txt"), "precious");
}

TEST_F(ExtractTest, StoredCrcComplementPasses) {
  // A stored CRC equal to the complement of the computed one is accepted; CrcBits 16 makes CRC-16
  // the check for b.txt.
  reader.Add("a.txt", "alpha").info.CRC ^= 0xFFFFFFFF;
  auto& m16 = reader.Add("b.txt", "bravo");
  m16.info.CrcBits = 16;
  m16.info.CRC = vro::Crc16(0, "bravo", 5);
  EXPECT_EQ(reader.Extract(), 2);
  EXPECT_TRUE(errors.codes.empty());
}

TEST_F(ExtractTest, ConfirmOverwritesWithoutHandlerSkipsExisting) {
  Write("a.txt", "old a");
  Write("b.txt", "old b");
  reader.Add("a.txt", "new a");
  reader.Add("b.txt", "new b");
  reader.Add("c.txt", "new c");
  // With ConfirmOverwrites and no OnFileExists, each existing target is reported with
  // E_REQUIREDEVENT and kept, so only c.txt is written.
  reader.ConfirmOverwrites = true;
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(errors.Count(E_REQUIREDEVENT), 2);
  EXPECT_EQ(Read("a.txt"), "old a");
  EXPECT_EQ(Read("c.txt"), "new c");
}

TEST_F(ExtractTest, FileExistsHandlerIsAskedAgainForAnExistingNewName) {
  Write("a.txt", "old a");
  Write("a1.txt", "old a1");
  reader.Add("a.txt", "new a");
  reader.ConfirmOverwrites = true;
  std::vector<std::string> asked;
  // The handler gives a new name and a mode; a1.txt exists too, so the handler is asked again and
  // a2.txt is written.
  reader.OnFileExists = [&](TZipCommon&, const std::string& f, std::string& n, TOverwriteMode& m) {
    asked.push_back(fs::path(f).filename().string());
    n = (root_ / "out" / (asked.size() == 1 ? "a1.txt" : "a2.txt")).string();
    m = omOverwrite;
  };
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "a1.txt"}));
  EXPECT_EQ(Read("a.txt"), "old a");
  EXPECT_EQ(Read("a1.txt"), "old a1");
  EXPECT_EQ(Read("a2.txt"), "new a");
}

TEST_F(ExtractTest, SkipModeSkipsOnlyExistingTargets) {
  Write("a.txt", "old a");
  reader.Add("a.txt", "new a");
  reader.Add("b.txt", "new b");
  // omSkip keeps the existing a.txt and writes only b.txt.
  reader.OverwriteMode = omSkip;
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(Read("a.txt"), "old a");
  EXPECT_EQ(Read("b.txt"), "new b");
  // omOverwrite replaces silently, read-only files included.
  reader.OverwriteMode = omOverwrite;
  // Removing owner write makes a.txt read-only before it is overwritten.
  fs::permissions(Out("a.txt"), fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(reader.Extract(), 2);
  EXPECT_EQ(Read("a.txt"), "new a");
}

TEST_F(ExtractTest, WrongPasswordsAreCountedAndNeverShown) {
  auto& m = reader.Add("secret.txt", "classified");
  m.info.Encrypted = true;
  m.password = "right";
  int asked = 0;
  // With again set the prompt repeats, stopping after three wrong answers, each reported as
  // E_BADPASSWORD.
  reader.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool& again) {
    ++asked;
    pw = "wrong" + std::to_string(asked);
    again = true;
  };
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(errors.Count(E_BADPASSWORD), 3);
  // No error text may contain a rejected password.
  for (const std::string& t : errors.texts) EXPECT_EQ(t.find("wrong"), std::string::npos) << t;
  EXPECT_TRUE(Listing().empty());
}

TEST_F(ExtractTest, FittingPasswordIsTriedFirstForLaterMembers) {
  for (const char* name : {"1.txt", "2.txt"}) {
    auto& m = reader.Add(name, std::string("data of ") + name);
    m.info.Encrypted = true;
    m.password = "key";
  }
  // nope from Passwords is tried first; once key fits 1.txt it is tried first for 2.txt, so the
  // handler is asked once.
  reader.Passwords = {"nope"};
  int asked = 0;
  reader.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) {
    ++asked;
    pw = "key";
  };
  EXPECT_EQ(reader.Extract(), 2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reader.checkedPasswords, (std::vector<std::string>{"nope", "key", "key"}));
  EXPECT_TRUE(reader.Passwords.empty());  // wiped after the operation
  EXPECT_EQ(Read("2.txt"), "data of 2.txt");
}

TEST_F(ExtractTest, PasswordWithoutHandlerOrDeclined) {
  auto& m = reader.Add("s.txt", "x");
  m.info.Encrypted = true;
  m.password = "k";
  // Without OnGetPassword an encrypted member is reported with E_REQUIREDEVENT.
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(errors.Count(E_REQUIREDEVENT), 1);
  // Declining sets again false, reported as E_BADPASSWORD with the text User canceled.
  reader.OnGetPassword = [](TZipCommon&, const std::string&, std::string&, bool& again) { again = false; };
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(errors.texts.back(), "s.txt|User canceled");
  EXPECT_EQ(errors.codes.back(), E_BADPASSWORD);
}

TEST_F(ExtractTest, CancelDuringAMemberStopsQuietly) {
  Write("b.txt", "old b");
  reader.Add("a.txt", "alpha");
  reader.Add("b.txt", "a longer member that is cancelled half way");
  reader.Add("c.txt", "charlie");
  reader.OnProgress = [&](TZipCommon& s, uint8_t byFile, uint8_t) {
    // Cancelling once byFile passes 20 for b.txt keeps a.txt, leaves the old b.txt, and never
    // writes c.txt.
    if (s.CurrentFile == "b.txt" && byFile > 20) s.SetCancel(true);
  };
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(Read("b.txt"), "old b");
  EXPECT_FALSE(fs::exists(Out("c.txt")));
  // Every code reported must be E_CANCELED; the loop also passes when none is reported.
  for (int32_t c : errors.codes) EXPECT_EQ(c, E_CANCELED);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ExtractTest, FullDiskEndsTheOperation) {
  Write("b.txt", "old b");
  reader.Add("a.txt", "alpha");
  reader.Add("b.txt", std::string(300000, 'b'));
  reader.Add("c.txt", "charlie");
  // b.txt's 300000 bytes run past the 1000 allowed; clearing the fault right after Extract keeps
  // it from reaching later tests.
  vro::FailFileWritesAfter(1000);
  const int32_t n = reader.Extract();
  vro::ClearFileWriteFault();
  EXPECT_EQ(n, 1);
  // The full disk is reported once and ends the operation, so c.txt is never tried.
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_DISKFULL});
  EXPECT_EQ(Read("b.txt"), "old b");
  EXPECT_FALSE(fs::exists(Out("c.txt")));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ExtractTest, OtherOutputModes) {
  reader.Add("a.txt", "line1\nline2\r\nline3\n");
  // atGZip makes AsciiTranslation apply: a bare LF becomes CRLF while an existing CRLF is kept.
  reader.SetArcType(atGZip);
  reader.AsciiTranslation = true;
  TMemoryStream32 out;
  reader.OutStream = &out;
  reader.OutputMode = eoStream;
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), out.Size()),
            "line1\r\nline2\r\nline3\r\n");
  EXPECT_TRUE(errors.codes.empty());  // the CRC is of the decoded bytes

  // Translation is honoured only for gzip types.
  reader.SetArcType(atUnknown);
  // The zeroed 64-byte block leaves a zero after the 19-byte output, so it reads as a C string.
  uint8_t block[64] = {};
  reader.OutputMode = eoMemory;
  reader.OutMemory = block;
  reader.OutMemorySize = sizeof block;
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block)), "line1\nline2\r\nline3\n");
  // Four bytes cannot hold 19, so the member fails and nothing reaches the disk.
  reader.OutMemorySize = 4;  // too small: the member fails
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_TRUE(Listing().empty());
}

TEST_F(ExtractTest, MissingOrUnreadableArchive) {
  reader.Add("a.txt", "alpha");
  // The archive now names a missing file, reported as E_FILENOTFOUND with no member extracted.
  reader.SetArchiveFile((root_ / "none.fake").string());
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_FILENOTFOUND});
}

TEST_F(ExtractTest, SelectionAndFlatExtraction) {
  reader.Add("docs\\a.txt", "a");
  reader.Add("docs\\old\\b.txt", "b");
  reader.Add("c.txt", "c");
  // Without recursion docs\*.txt matches only a.txt directly in docs, and with UseStoredDirs false
  // it is written without the docs folder.
  reader.FileSpec = {"docs\\*.txt"};
  reader.RecurseDirs = false;
  reader.UseStoredDirs = false;
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
}

TEST_F(ExtractTest, MembersOfAStreamCheckedAtItsEndWaitForItsVerdict) {
  struct Ended {
    std::string Name;
    bool Pass, AfterVerdict;
    bool operator==(const Ended&) const = default;
  };
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good);
    fs::remove_all(root_ / "out");
    // Each pass starts with out holding only the old a.txt.
    Write("a.txt", "old a");
    reader.members.clear();
    reader.Add("a.txt", "alpha");
    reader.Add("b.txt", "bravo");
    // c.txt fails its own CRC at once, so its OnEnd comes before the verdict and is not held.
    reader.Add("c.txt", "charlie").info.CRC ^= 1;  // fails its own check at once
    reader.streamVerdict = good;
    bool verdictGiven = false;
    std::vector<Ended> ends;
    reader.OnEnd = [&](TZipCommon&, const std::string& f, bool pass) { ends.push_back({f, pass, verdictGiven}); };
    reader.beforeVerdict = [&] {
      // Written, but nothing in place: the old file untouched, the new one not there.
      EXPECT_EQ(Read("a.txt"), "old a");
      EXPECT_FALSE(fs::exists(Out("b.txt")));
      verdictGiven = true;
    };
    // A good verdict puts a.txt and b.txt in place; a bad one fails both and keeps the old a.txt.
    EXPECT_EQ(reader.Extract(), good ? 2 : 0);
    EXPECT_TRUE(verdictGiven);
    EXPECT_EQ(ends, (std::vector<Ended>{{"c.txt", false, false}, {"a.txt", good, true}, {"b.txt", good, true}}));
    EXPECT_EQ(Read("a.txt"), good ? "alpha" : "old a");
    EXPECT_EQ(Listing(), good ? (std::vector<std::string>{"a.txt", "b.txt"}) : std::vector<std::string>{"a.txt"});

    // Testing waits the same way; without OnEnd each failed member is reported.
    reader.OnEnd = nullptr;
    reader.beforeVerdict = nullptr;
    errors.codes.clear();
    EXPECT_EQ(reader.Test(), good ? 2 : 0);
    // Test reports c.txt's CRC failure, plus one for each held member when the verdict is bad: 1
    // or 3 codes.
    EXPECT_EQ(errors.codes, std::vector<int32_t>(good ? 1 : 3, E_CRCFAIL));
  }

  // Cancelled before the verdict: nothing held is kept, and no member passed or failed.
  errors.codes.clear();
  reader.streamVerdict = true;
  std::vector<std::string> ended;
  reader.OnEnd = [&](TZipCommon&, const std::string& f, bool) { ended.push_back(f); };
  // The cancel comes just before SettleHeldMembers; OnEnd then sees only c.txt, whose failure went
  // there instead of to OnError.
  reader.beforeVerdict = [&] { reader.SetCancel(true); };
  EXPECT_EQ(reader.Extract(), 0);
  EXPECT_EQ(ended, std::vector<std::string>{"c.txt"});
  EXPECT_EQ(errors.codes, std::vector<int32_t>(3, E_CANCELED));  // the cancel, then each held member
  EXPECT_EQ(Read("a.txt"), "old a");
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
}
