// The zip reader against the fixtures (byte-exact by SHA-256), passwords, damaged archives,
// test mode, memory output and hostile member names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroPaths.h"
#include "engine/zip/vroUnZip.h"
#include "engine/zip/vroZipDir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file into memory. A path that cannot be opened gives an empty vector, because
// both stream iterators are at the end at once.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects every report a reader raises, in order, in three parallel vectors indexed alike, so a
// test can match code, member name and text by position.
struct Errors {
  std::vector<int32_t> codes;
  std::vector<std::string> files;
  std::vector<std::string> texts;  // message text and extended message, as a host shows them
  // Replaces the reader's OnError handler with a lambda that captures this, so the Errors object
  // must outlive every Extract or Test call made on z.
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string& extended, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      files.push_back(f);
      // The text is the code's message, then the extended part in parentheses. For example, "Name
      // too long for the file system" with extended "a name of 5000 bytes, at most 255" gives the
      // exact string the name-refusal test compares.
      texts.push_back(std::string(MessageText(c)) + " (" + extended + ")");
    };
  }
  // How many times one code was reported, zero if never.
  int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

class UnZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder named after it, so tests never share output; remove_all first
    // clears anything left by an earlier run that stopped before TearDown.
    root_ = fs::temp_directory_path() /
            ("vro_unzip_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
  }
  // Removes the whole scratch tree, the archive and out/ included.
  void TearDown() override { fs::remove_all(root_); }

  // A reader over `archive`, writing into out/, every member selected.
  void Prepare(TUnZip& z, const fs::path& archive, Errors& e) {
    // Prepare only sets fields on the reader; nothing is read until Extract or Test is called.
    z.SetArchiveFile(archive.string());
    z.ExtractDir = (root_ / "out").string();
    z.FileSpec = {"*.*"};
    // Attaching here routes every report into e. A test that assigns OnError afterwards would
    // replace this handler and lose those reports.
    e.Attach(z);
  }
  // Writes raw bytes as an archive beside out/. The default name t.zip is the one the hostile-name
  // test expects to find in the root listing.
  fs::path WriteArchive(const std::vector<uint8_t>& bytes, const std::string& name = "t.zip") {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // Extracts every member of a zip built from `members` into out/; returns the count.
  int32_t ExtractBuilt(const std::vector<ziptest::Member>& members, const fs::path& archive) {
    const std::vector<uint8_t> bytes = ziptest::Build(members);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    // The Errors object here is local, so callers see no reports; the returned count is the only
    // sign of how extraction went.
    TUnZip z;
    Errors errors;
    Prepare(z, archive, errors);
    return z.Extract();
  }
  // Lists every entry below out/, folders included, as sorted paths relative to out/ with forward
  // slashes, so comparisons do not depend on the order the directory is walked.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
      names.push_back(fs::relative(e.path(), root_ / "out").generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lists only the top level of the scratch folder by file name, sorted.
  std::vector<std::string> RootListing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_;
};

// What the manifest says a sound reader yields for a member, given the methods and
// encryption this engine supports.
enum class Expect { Content, Nothing, Unchecked };
struct MemberExpect {
  std::string name, sha256;
  // Unchecked means the test asserts neither that the file exists nor that it is absent.
  Expect what = Expect::Unchecked;
  int32_t code = 0;  // the report expected instead of content
};

// Names the manifest reads differently from the engine, for a stated reason.
const std::map<std::pair<std::string, std::string>, std::string> kNameReadings = {
    // Stored in the creator's OEM code page 866 without a UTF-8 marker; OEM here is 437.
    {{"pub_sc_Zip.deflate64.zip", "тест.txt"}, "ΓÑßΓ.txt"},
};

// The path below the extraction folder that a member's name gives.
std::string OutputPath(const std::string& archive, std::string n) {
  // Looked up by archive file name and member name together; a hit swaps in the name the engine is
  // expected to produce for that member.
  auto it = kNameReadings.find({archive, n});
  if (it != kNameReadings.end()) n = it->second;
  std::replace(n.begin(), n.end(), '\\', '/');  // WinZip writes "\" separators
  // Collapses runs of slashes, erasing one character per pass from the first "//" found. For
  // example, "a///b" becomes "a//b" and then "a/b", after which the loop ends.
  for (size_t i; (i = n.find("//")) != std::string::npos;) n.erase(i, 1);
  return n;
}

// A plain substring search over each entry of the manifest's notes array. A manifest without notes
// never matches.
bool NotesSay(const nlohmann::json& man, const std::string& text) {
  for (const auto& n : man.value("notes", nlohmann::json::array()))
    if (n.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

std::vector<MemberExpect> Expectations(const nlohmann::json& man) {
  // An archive with expected_error is treated as damaged. Its members without a status string are
  // then left Unchecked instead of defaulting to ok.
  const bool damaged = man.contains("expected_error");
  std::map<std::string, int> seen;
  // Names are counted first so that duplicates can be skipped. Two members both named a.txt map to
  // one output path, so neither can be checked against its own hash.
  for (const auto& m : man["members"]) ++seen[m["name"].get<std::string>()];
  std::vector<MemberExpect> out;
  for (const auto& m : man["members"]) {
    MemberExpect e;
    e.name = m["name"].get<std::string>();
    // Folders and duplicated names get no expectation at all and are not pushed.
    if (m.value("is_dir", false) || seen[e.name] > 1) continue;
    // A method that is absent or not a string counts as empty, so only the string checks below
    // decide anything.
    const std::string method = m.contains("method") && m["method"].is_string() ? m["method"].get<std::string>() : "";
    const std::string status = m.contains("status") && m["status"].is_string() ? m["status"].get<std::string>()
                               : damaged                                        ? ""
                                                                                : "ok";
    // The CRC note is tested first, so it wins over the method and the status of the same member.
    if (NotesSay(man, "stored CRC-32 of " + e.name + " differs")) {
      e.what = Expect::Nothing;  // a sound reader reports the CRC error (or the damage first)
      // In a damaged archive no particular code is required, since the reader may report the
      // damage before the CRC.
      e.code = damaged ? 0 : E_CRCFAIL;
    } else if (method == "Bzip2" || method == "LZMA") {
      e.what = Expect::Nothing;
      e.code = E_UNSUPPORTEDMETHOD;
    } else if (status == "ok") {
      e.what = Expect::Content;
      // expected_sha256_if_intact is preferred when present; otherwise the member's plain sha256
      // is used.
      e.sha256 = m.contains("expected_sha256_if_intact") ? m["expected_sha256_if_intact"].get<std::string>()
                                                          : m["sha256"].get<std::string>();
    } else if (status == "damaged") {
      // Any status other than ok or damaged leaves the member Unchecked, but it is still pushed.
      e.what = Expect::Nothing;
    }
    out.push_back(e);
  }
  return out;
}

// Walks four fixture folders and keeps an archive only when its manifest format is zip, jar or
// sfx-zip; other formats in those folders are dropped.
std::vector<fs::path> ZipFixtures() {
  std::vector<fs::path> all;
  for (const char* folder : {"zip", "jar", "sfx", "damaged"})
    for (const fs::path& p : fixture::Archives(folder)) {
      const auto man = fixture::Manifest(p);
      const std::string f = man["format"].get<std::string>();
      if (f == "zip" || f == "jar" || f == "sfx-zip") all.push_back(p);
    }
  return all;
}

TEST_F(UnZipTest, EveryZipFixtureExtractsByteExact) {
  const auto fixtures = ZipFixtures();
  // A lower bound on the fixture count; without it, an empty or misplaced fixture set would pass
  // the loop trivially.
  ASSERT_GE(fixtures.size(), 45u);
  for (const fs::path& archive : fixtures) {
    SCOPED_TRACE(archive.filename().string());
    // Output is cleared per archive, so a file left by an earlier archive cannot satisfy this
    // archive's checks.
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    const auto man = fixture::Manifest(archive);
    const bool jar = man["format"] == "jar";
    TUnZip zip;
    TUnJar jarReader;
    // Both readers are built on every pass, and a jar archive goes through TUnJar by a TUnZip
    // reference, so the rest of the loop is the same for both.
    TUnZip& z = jar ? jarReader : zip;
    Errors errors;
    Prepare(z, archive, errors);
    if (man["password"].is_string()) z.Password = man["password"].get<std::string>();
    int prompts = 0;
    z.OnGetPassword = [&](TZipCommon&, const std::string&, std::string&, bool& again) {
      ++prompts;
      again = false;
    };
    const int32_t n = z.Extract();
    std::string reports;
    // Gathers every file:code pair into one trace, so a failure shows all the reports the archive
    // produced.
    for (size_t i = 0; i < errors.codes.size(); ++i)
      reports += errors.files[i] + ":" + std::to_string(errors.codes[i]) + " ";
    SCOPED_TRACE("reports: " + reports);
    int expectedContent = 0;
    for (const MemberExpect& e : Expectations(man)) {
      SCOPED_TRACE(e.name);
      // The member name goes through OutputPath and then u8path, so UTF-8 names map to the same
      // path on disk that the engine writes.
      const fs::path target = root_ / "out" / fs::u8path(OutputPath(archive.filename().string(), e.name));
      if (e.what == Expect::Content) {
        ++expectedContent;
        EXPECT_TRUE(fs::is_regular_file(target));
        // Hashes only when the file exists; otherwise ReadBytes would hash an empty vector and add
        // a second, misleading failure.
        if (fs::is_regular_file(target)) {
          EXPECT_EQ(fixture::Sha256Hex(ReadBytes(target)), e.sha256);
        }
      } else if (e.what == Expect::Nothing) {
        EXPECT_FALSE(fs::exists(target));
      }
      // A code of 0 means no particular report is required for this member.
      if (e.code) {
        EXPECT_GE(errors.Count(e.code), 1);
      }
    }
    // At least, not equal: folders, duplicates and Unchecked members may also come out and add to
    // n.
    EXPECT_GE(n, expectedContent);
    EXPECT_EQ(prompts, 0);
    // A damaged archive must raise at least one report of some kind.
    if (man.contains("expected_error")) {
      EXPECT_FALSE(errors.codes.empty());
    }
  }
}

TEST_F(UnZipTest, TestModeChecksEveryMemberAndWritesNothing) {
  const fs::path archive = fixture::Root() / "zip" / "zip_deflate_fast.zip";
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  const auto man = fixture::Manifest(archive);
  // Test returns the count of members that pass. For this fixture that is every member in the
  // manifest, and nothing is reported.
  EXPECT_EQ(z.Test(), static_cast<int32_t>(man["members"].size()));
  EXPECT_TRUE(errors.codes.empty());
  // Test mode must leave out/ empty, folders included.
  EXPECT_TRUE(Listing().empty());
}

TEST_F(UnZipTest, TestModeFindsTheDamagedMember) {
  TUnZip z;
  Errors errors;
  Prepare(z, fixture::Root() / "damaged" / "zip_stored_crc_flip.zip", errors);
  std::vector<std::string> failed;
  // OnEnd fires per member with its pass flag; only the failing names are kept.
  z.OnEnd = [&](TZipCommon&, const std::string& name, bool pass) {
    if (!pass) failed.push_back(name);
  };
  const auto man = fixture::Manifest(fixture::Root() / "damaged" / "zip_stored_crc_flip.zip");
  // Exactly one member fails, so the count is the manifest's member count minus one, and the
  // failed list is README.txt alone.
  EXPECT_EQ(z.Test(), static_cast<int32_t>(man["members"].size()) - 1);
  EXPECT_EQ(failed, std::vector<std::string>{"README.txt"});
  EXPECT_TRUE(Listing().empty());
}

TEST_F(UnZipTest, MemoryOutputHoldsTheMember) {
  const fs::path archive = fixture::Root() / "zip" / "pub_sc_Zip.shrink.zip";
  const auto man = fixture::Manifest(archive);
  const auto& first = man["members"][0];
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  // Narrows the selection to the first member alone, so only one member is written into the
  // buffer.
  z.FileSpec = {first["name"].get<std::string>()};
  // The buffer is sized to the member's unpacked size from the manifest, then handed to the reader
  // as raw pointer and length.
  std::vector<uint8_t> mem(first["size"].get<size_t>());
  z.OutputMode = eoMemory;
  z.OutMemory = mem.data();
  z.OutMemorySize = mem.size();
  EXPECT_EQ(z.Extract(), 1);
  EXPECT_EQ(fixture::Sha256Hex(mem), first["sha256"].get<std::string>());
  // With memory output nothing is created under out/.
  EXPECT_TRUE(Listing().empty());
}

TEST_F(UnZipTest, WrongPasswordWritesNothing) {
  const fs::path archive = fixture::Root() / "zip" / "zip_zipcrypto_deflate.zip";
  const auto man = fixture::Manifest(archive);
  size_t encrypted = 0;
  // Counts the members the manifest marks as encrypted; the test means nothing if there are none.
  for (const auto& m : man["members"]) encrypted += m.value("encrypted", false) ? 1 : 0;
  ASSERT_GT(encrypted, 0u);
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  z.Password = "not the password";
  int prompts = 0;
  // Every prompt answers with another wrong password and leaves the retry flag untouched.
  z.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) {
    ++prompts;
    pw = "still wrong";
  };
  // Only the unencrypted members extract.
  EXPECT_EQ(z.Extract(), static_cast<int32_t>(man["members"].size() - encrypted));
  EXPECT_EQ(prompts, static_cast<int>(3 * encrypted));
  // Prompts and E_BADPASSWORD reports both come to three per encrypted member; with two encrypted
  // members that is six of each.
  EXPECT_EQ(errors.Count(E_BADPASSWORD), static_cast<int>(3 * encrypted));
  for (const auto& m : man["members"])
    if (m.value("encrypted", false)) {
      EXPECT_FALSE(fs::exists(root_ / "out" / fs::u8path(m["name"].get<std::string>())));
    }
}

TEST_F(UnZipTest, WrongPasswordWithoutHandlerIsReportedPerMember) {
  const fs::path archive = fixture::Root() / "zip" / "zip_zipcrypto_store.zip";
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  z.Password = "wrong";
  EXPECT_EQ(z.Extract(), 0);
  // With no OnGetPassword handler, each refused member is reported as E_REQUIREDEVENT; this
  // fixture gives four such reports and extracts nothing.
  EXPECT_EQ(errors.Count(E_REQUIREDEVENT), 4);
  EXPECT_TRUE(Listing().empty());
}

// A wrong candidate that passes the one-byte header check must not win: the member is
// proven by its CRC, and the next candidate is tried.
TEST_F(UnZipTest, PasswordPassingTheCheckByteButNotTheCrcIsPassedOver) {
  const fs::path archive = fixture::Root() / "zip" / "zip_zipcrypto_store.zip";
  const auto bytes = ReadBytes(archive);
  // README.txt is the first member: its encryption header follows its local header.
  const size_t data = 30 + vro::Get16(bytes.data() + 26) + vro::Get16(bytes.data() + 28);
  vro::TZipCryptoHeader header;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(data),
            bytes.begin() + static_cast<std::ptrdiff_t>(data + 12), header.begin());
  // Flags at offset 6 and the DOS time at offset 10 come from the same local header, because
  // CheckPassword takes them together with the CRC.
  const uint16_t flags = vro::Get16(bytes.data() + 6);
  const uint32_t dosTime = vro::Get32(bytes.data() + 10);
  const uint32_t crc = 0x380e4868;
  std::string impostor;
  // Tries p0, p1, … up to 100000 until a wrong candidate passes CheckPassword, using a fresh
  // TZipCrypto for each so no key state carries over between tries.
  for (int i = 0; impostor.empty() && i < 100000; ++i) {
    vro::TZipCrypto c;
    const std::string pw = "p" + std::to_string(i);
    if (c.CheckPassword(header, flags, crc, dosTime, pw)) impostor = pw;
  }
  // Without such a candidate the rest of the test proves nothing, so the test stops here.
  ASSERT_FALSE(impostor.empty());

  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  z.FileSpec = {"README.txt"};
  z.Password = impostor;
  z.Passwords = {"secret"};
  EXPECT_EQ(z.Extract(), 1);
  EXPECT_TRUE(errors.codes.empty());
  EXPECT_EQ(fixture::Sha256Hex(ReadBytes(root_ / "out" / "README.txt")),
            "33f0b597aeb42ed9cf1ca9bab2c9928cceebd564b8df01c01b69a88e49ae68cb");

  fs::remove_all(root_ / "out");
  // A second reader given only the impostor must extract nothing and leave no file, so a matching
  // check byte alone never counts as success.
  TUnZip alone;
  Errors errors2;
  Prepare(alone, archive, errors2);
  alone.FileSpec = {"README.txt"};
  alone.Password = impostor;
  EXPECT_EQ(alone.Extract(), 0);
  EXPECT_FALSE(fs::exists(root_ / "out" / "README.txt"));
}

TEST_F(UnZipTest, ExistingFileSurvivesAMemberFailingItsCrc) {
  const fs::path archive = fixture::Root() / "damaged" / "zip_stored_crc_flip.zip";
  // A file placed where the member would land, to see whether a failing member overwrites it.
  std::ofstream(root_ / "out" / "README.txt") << "keep me";
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  z.FileSpec = {"README.txt"};
  EXPECT_EQ(z.Extract(), 0);
  // Exactly one report, the CRC failure, and nothing else.
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_CRCFAIL});
  std::ifstream in(root_ / "out" / "README.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "keep me");
  // out/ holds only the original file, so no partial or temporary output remains from the failed
  // member.
  EXPECT_EQ(Listing(), std::vector<std::string>{"README.txt"});
}

TEST_F(UnZipTest, HostileNamesStayInsideTheExtractionFolder) {
  // Parent steps with either separator, a drive, a UNC share, an absolute path, a device name and
  // a colon name; the member names are used exactly as written.
  const std::vector<std::string> hostile = {"../x",  "..\\..\\x", "C:\\x",         "\\\\server\\share\\x",
                                            "/etc/x", "x/../../y", "CON",          "a:b",
                                            "d/../../../z"};
  std::vector<ziptest::Member> members;
  for (const std::string& n : hostile) members.emplace_back(n, "hostile " + n);
  members.emplace_back("ok.txt", "fine");
  const fs::path archive = WriteArchive(ziptest::Build(members));
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  const int32_t n = z.Extract();
  EXPECT_GE(n, 1);
  // Nothing beside the archive and the output folder, and every file written lies inside it.
  EXPECT_EQ(RootListing(), (std::vector<std::string>{"out", "t.zip"}));
  EXPECT_FALSE(fs::exists("/etc/x"));
  // The trailing slash stops a sibling such as out2 from passing the prefix check.
  const std::string out = fs::weakly_canonical(root_ / "out").string() + "/";
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "out")) {
    // rfind with position 0 returning 0 is a starts-with test on the resolved path.
    EXPECT_EQ(fs::weakly_canonical(e.path()).string().rfind(out, 0), 0u) << e.path();
    files += e.is_regular_file() ? 1 : 0;
  }
  // Every extracted member must match one regular file; directories created for members are not
  // counted.
  EXPECT_EQ(files, n);
  // Each of the ten members is either extracted, possibly under a changed name, or refused as
  // unsafe; none disappears unreported.
  EXPECT_EQ(static_cast<size_t>(n + errors.Count(E_UNSAFEPATH)), members.size());
  EXPECT_TRUE(fs::exists(root_ / "out" / "ok.txt"));
}

// Names no file can be made with are refused one by one with the reason, before anything
// is written for them; the other members come out.
TEST_F(UnZipTest, NamesTheFileSystemCannotTakeAreReportedWithTheReason) {
  const struct {
    std::string name;
    int32_t code;
    const char* text;
  } cases[] = {
      {std::string("a\0b.txt", 7), E_UNSAFEPATH, "Unsafe path refused (NUL in name)"},
      {std::string(5000, 'L'), E_NAMETOOLONG, "Name too long for the file system (a name of 5000 bytes, at most 255)"},
      {"d/" + std::string(300, 'D') + "/f.txt", E_NAMETOOLONG,
       "Name too long for the file system (a name of 300 bytes, at most 255)"},
  };
  std::vector<ziptest::Member> members;
  for (const auto& c : cases) members.emplace_back(c.name, "refused");
  members.emplace_back("ok.txt", "fine");
  const fs::path archive = WriteArchive(ziptest::Build(members));
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  EXPECT_EQ(z.Extract(), 1);
  // ASSERT, not EXPECT, so the indexed checks below never read past the reports.
  ASSERT_EQ(errors.codes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(errors.codes[i], cases[i].code);
    // Names are reported with backslashes, so "d/DDD…/f.txt" is expected as "d\DDD…\f.txt".
    EXPECT_EQ(errors.files[i], vro::ToBackslashes(cases[i].name));
    EXPECT_EQ(errors.texts[i], cases[i].text);
  }
  // The refused names leave nothing behind, not even the folder d.
  EXPECT_EQ(Listing(), std::vector<std::string>{"ok.txt"});
}

TEST_F(UnZipTest, UnsupportedMethodIsReportedAndTheRestExtracts) {
  std::vector<ziptest::Member> members;
  members.emplace_back("a.txt", "alpha");
  // Each of these five method numbers is set on a member and must be refused with its own report.
  for (uint16_t method : {7, 10, 12, 14, 99}) {
    ziptest::Member m("m" + std::to_string(method) + ".bin", "payload");
    m.method = method;
    members.push_back(m);
  }
  members.emplace_back("z.txt", "zulu");
  const fs::path archive = WriteArchive(ziptest::Build(members));
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  // Only a.txt and z.txt, on either side of the refused members, come out.
  EXPECT_EQ(z.Extract(), 2);
  EXPECT_EQ(errors.Count(E_UNSUPPORTEDMETHOD), 5);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.txt", "z.txt"}));
}

// Layouts the directory reader understands must extract too: zip64 sizes and offsets,
// enciphered headers, a stub in front, a local method that disagrees (refused: 25249).
TEST_F(UnZipTest, ExtractsEveryDirectoryLayout) {
  struct Case {
    const char* what;
    bool zip64, enciphered;
    size_t stub;
  };
  // Three layouts alone and then all of them together, the last with a shorter stub.
  for (const Case c : {Case{"zip64", true, false, 0}, Case{"enciphered headers", false, true, 0},
                       Case{"stub", false, false, 4096}, Case{"all", true, true, 100}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    // A 70000-byte member whose name uses a backslash; it must land in docs/a.txt, so the
    // backslash becomes a folder separator.
    ziptest::Member a("docs\\a.txt", std::string(70000, 'a'));
    ziptest::Member b("b.txt", "bravo");
    a.zip64 = b.zip64 = c.zip64;
    ziptest::Options o;
    o.zip64End = c.zip64;
    o.encipherHeaders = c.enciphered;
    o.stub = c.stub;
    const fs::path archive = WriteArchive(ziptest::Build({a, b}, o));
    TUnZip z;
    Errors errors;
    Prepare(z, archive, errors);
    EXPECT_EQ(z.Extract(), 2);
    EXPECT_TRUE(errors.codes.empty());
    EXPECT_EQ(ReadBytes(root_ / "out" / "docs" / "a.txt").size(), 70000u);
    EXPECT_EQ(ReadBytes(root_ / "out" / "b.txt"), (std::vector<uint8_t>{'b', 'r', 'a', 'v', 'o'}));
  }
  ziptest::Member bad("c.txt", "charlie");
  // The local header names a different method from the central record; the member is refused with
  // E_INCONSISTENTLOCAL while d.txt still extracts.
  bad.localMethod = 8;
  const fs::path archive = WriteArchive(ziptest::Build({bad, ziptest::Member("d.txt", "delta")}));
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  fs::remove_all(root_ / "out");
  fs::create_directories(root_ / "out");
  EXPECT_EQ(z.Extract(), 1);
  EXPECT_EQ(errors.codes, std::vector<int32_t>{E_INCONSISTENTLOCAL});
  EXPECT_EQ(Listing(), std::vector<std::string>{"d.txt"});
}

TEST_F(UnZipTest, EncryptedMemberShorterThanItsHeaderIsRefused) {
  // Ten bytes of data is shorter than the 12-byte encryption header, so the member is refused with
  // E_BADHEADER instead of being deciphered.
  ziptest::Member m("short.bin", "0123456789", 1);  // flag bit 0, 10 bytes of "data"
  const fs::path archive = WriteArchive(ziptest::Build({m}));
  TUnZip z;
  Errors errors;
  Prepare(z, archive, errors);
  z.Password = "pw";
  EXPECT_EQ(z.Extract(), 0);
  EXPECT_EQ(errors.Count(E_BADHEADER), 1);
  EXPECT_TRUE(Listing().empty());
}

// A Unix host's mode is restored as far as the file-creation mask allows, never with
// set-id bits; DOS read-only still takes the write bits away; other hosts' high words
// are no mode.
TEST_F(UnZipTest, RestoresTheStoredUnixModeAndDosReadOnly) {
  // umask can only be read by setting it, so it is set once and at once restored to the value it
  // returned.
  const mode_t mask = umask(022);
  umask(mask);
  const struct {
    const char* name;
    uint16_t madeBy;
    uint32_t extAttr;
    unsigned want;
  } cases[] = {
      {"ro.txt", 0x0314, 0x81A40001u, 0444u & ~mask},  // rw-r--r--, DOS read-only
      {"rwx.txt", 0x0314, 0x81FF0000u, 0777u & ~mask},
      {"private.txt", 0x0314, 0x81A00000u, 0640u & ~mask},
      {"setuid.txt", 0x0314, 0x8DED0000u, 0755u & ~mask},  // rwsr-xr-x: no set-id bit
      {"dos.txt", 0x0014, 0x81FF0020u, 0666u & ~mask},     // a DOS host: no mode
  };
  // Each member carries its own host byte and external attributes from the table.
  std::vector<ziptest::Member> members;
  for (const auto& c : cases) {
    ziptest::Member m(c.name, "mode");
    m.madeBy = c.madeBy;
    m.extAttr = c.extAttr;
    members.push_back(m);
  }
  EXPECT_EQ(ExtractBuilt(members, root_ / "t.zip"), 5);
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned>(fs::status(root_ / "out" / c.name).permissions()) & 07777u, c.want) << c.name;
  // Gives the read-only file its owner write bit back once the checks are done.
  fs::permissions(root_ / "out" / "ro.txt", fs::perms::owner_write, fs::perm_options::add);
}

// Extended-timestamp and NTFS fields hold the exact last-write time; the DOS date is only
// to two seconds and in an unknown zone. Peers take the exact field, and so must we.
TEST_F(UnZipTest, ExactTimesOfTheExtraFieldsWinOverTheDosDate) {
  const int64_t exact = 1614834367;  // 2021-03-04 05:06:07 UTC, an odd second
  std::vector<uint8_t> ut = {0x55, 0x54, 5, 0, 1};  // flags: the modification time follows
  // Appends exact as four little-endian bytes after the header bytes above.
  for (int b = 0; b < 4; ++b) ut.push_back(static_cast<uint8_t>(exact >> (8 * b)));
  // Builds an NTFS field: the Unix time is shifted to the NTFS epoch and counted in 100-nanosecond
  // ticks (10000000 per second), then written three times, eight little-endian bytes each.
  auto ntfs = [](int64_t unix) {
    const uint64_t ft = static_cast<uint64_t>(unix + 11644473600LL) * 10000000u;
    std::vector<uint8_t> v = {0x0A, 0, 32, 0, 0, 0, 0, 0, 1, 0, 24, 0};
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 8; ++b) v.push_back(static_cast<uint8_t>(ft >> (8 * b)));
    return v;
  };
  // The extended timestamp holds exact and the NTFS field 100 seconds later; the expected result
  // is exact, so the extended timestamp is taken when both are present.
  std::vector<uint8_t> both = ut;
  const std::vector<uint8_t> later = ntfs(exact + 100);
  both.insert(both.end(), later.begin(), later.end());
  // The expected time for a member with no extra field is this DOS stamp, converted by the
  // engine's own date functions.
  const int64_t dos = vro::DateTimeToUnix(vro::DosToDateTime(0x52A66C20));
  const struct {
    const char* name;
    std::vector<uint8_t> extra;
    int64_t want;
  } cases[] = {{"ut.txt", ut, exact}, {"ntfs.txt", ntfs(exact), exact},
               {"both.txt", both, exact}, {"none.txt", {}, dos}};
  std::vector<ziptest::Member> members;
  for (const auto& c : cases) {
    ziptest::Member m(c.name, "time");
    m.centralExtra = c.extra;
    members.push_back(m);
  }
  const fs::path archive = root_ / "t.zip";
  // ASSERT, because the checks below read a file for every case.
  ASSERT_EQ(ExtractBuilt(members, archive), 4);
  for (const auto& c : cases) {
    const auto t = fs::last_write_time(root_ / "out" / c.name);
    // file_clock::to_sys turns the file time into system-clock seconds since the Unix epoch, for a
    // direct comparison with want.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
    EXPECT_EQ(secs, c.want) << c.name;
  }
  // The listing shows the same date the file gets.
  vro::TZipDirectory dir;
  vro::FileAccess in;
  ASSERT_TRUE(in.Open(archive.string()));
  ASSERT_TRUE(vro::ReadZipDirectory(in, vro::TZipReadOptions{}, dir));
  ASSERT_EQ(dir.Members.size(), 4u);
  for (size_t i = 0; i < dir.Members.size(); ++i)
    EXPECT_EQ(vro::DateTimeToUnix(vro::ZipMemberDate(dir.Members[i])), cases[i].want) << cases[i].name;
}

}  // namespace
