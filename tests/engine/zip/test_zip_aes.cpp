// WinZip AES members: the platform primitives against published vectors, archives made by
// 7-Zip with each key length read byte-exact, what TZip writes read back by 7-Zip (and
// bsdtar), wrong passwords and tampered members that must leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/codec/WinZipAes.h"
#include "engine/codec/vroAesCrypto.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroUnZip.h"
#include "engine/zip/vroZip.h"
#include "engine/zip/vroZipDir.h"
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/zip/aes_vectors.h"
#include "tests/engine/zip/zipwrite_test_util.h"

using namespace zwtest;

namespace {

const char* const kPassword = "correct horse";

struct Strength {
  const char* Label;      // 7-Zip's -mem value
  TEncryptionMethod Kind;
  uint8_t Code;           // the 0x9901 strength
};
const Strength kStrengths[] = {{"AES128", emAES2_128, 1}, {"AES192", emAES2_192, 2}, {"AES256", emAES2_256, 3}};

class ZipAesTest : public ZipScratchTest {
 protected:
  ZipAesTest() : ZipScratchTest("vro_zipaes_") {}

  // Extracts `archive` into `dir` with `password`; the count of members extracted.
  int32_t Extract(const fs::path& archive, const fs::path& dir, const std::string& password,
                  int* prompts = nullptr) {
    TUnZip z;
    z.SetArchiveFile(archive.string());
    z.ExtractDir = dir.string();
    z.FileSpec = {"*.*"};
    z.Password = password;
    z.OnGetPassword = [prompts](TZipCommon&, const std::string&, std::string&, bool& again) {
      if (prompts) ++*prompts;
      again = false;
    };
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string&, int32_t c) {
      codes.push_back(c);
      messages.push_back(f + " " + x);
    };
    fs::create_directories(dir);
    return z.Extract();
  }

  // Writes the source tree with one AES kind.
  void WriteAes(const fs::path& archive, TEncryptionMethod kind, TDeflateType deflate = dtDeflateN) {
    TZip z;
    Configure(z, archive.filename().string());
    z.EncryptionMethod = kind;
    z.Password = kPassword;
    z.DeflateType = deflate;
    ASSERT_EQ(z.Execute(), 9);
    ASSERT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
  }

  vro::TZipDirectory Directory(const fs::path& archive) {
    vro::FileAccess f;
    EXPECT_TRUE(f.Open(archive.string()));
    vro::TZipDirectory dir;
    EXPECT_TRUE(vro::ReadZipDirectory(f, {}, dir));
    for (auto& m : dir.Members) vro::LocateZipMemberData(f, {}, m);
    return dir;
  }

  int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

}  // namespace

// The published vectors, on both builds (the Windows one runs them through CNG).
TEST(AesCrypto, PublishedVectors) { aestest::CheckPublishedVectors(); }

// The AES fixtures extract byte-exact with their password.
TEST_F(ZipAesTest, FixturesExtractByteExact) {
  int checked = 0;
  for (const fs::path& archive : fixture::Archives("zip")) {
    const auto man = fixture::Manifest(archive);
    if (!man["password"].is_string()) continue;
    bool aes = false;
    for (const auto& n : man.value("notes", nlohmann::json::array()))
      aes |= n.get<std::string>().find("AES") != std::string::npos ||
             n.get<std::string>().find("AE-2") != std::string::npos;
    if (!aes) continue;
    SCOPED_TRACE(archive.filename().string());
    const fs::path out = root_ / ("x_" + archive.stem().string());
    int files = 0;
    for (const auto& m : man["members"]) files += m.value("is_dir", false) ? 0 : 1;
    EXPECT_EQ(Extract(archive, out, man["password"].get<std::string>()), static_cast<int32_t>(man["members"].size()));
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
    for (const auto& m : man["members"]) {
      if (m.value("is_dir", false)) continue;
      const std::string got = Slurp(out / fs::u8path(m["name"].get<std::string>()));
      EXPECT_EQ(fixture::Sha256Hex(std::vector<uint8_t>(got.begin(), got.end())), m["sha256"].get<std::string>())
          << m["name"];
      ++checked;
    }
    EXPECT_GT(files, 0);
  }
  EXPECT_GE(checked, 4);
}

// Archives 7-Zip makes with each key length, stored and deflated, with small, large and
// empty members, extract to exactly the source tree.
TEST_F(ZipAesTest, SevenZipArchivesOfEveryStrengthExtractByteExact) {
  if (!HaveTool("7z")) GTEST_SKIP() << "7z missing";
  // A larger member than the tree holds: several hundred kilobytes over many batches.
  std::string big;
  uint32_t x = 7;
  for (int i = 0; i < 700000; ++i) {
    x = x * 1103515245u + 12345u;
    big.push_back(static_cast<char>(i % 3 ? (x >> 24) : 'a'));
  }
  Put(root_ / "src" / "big.bin", big);
  for (const Strength& s : kStrengths)
    for (const char* level : {"-mx0", "-mx5"}) {
      const std::string label = std::string(s.Label) + level;
      SCOPED_TRACE(label);
      const fs::path a = root_ / (label + ".zip");
      std::string out;
      ASSERT_EQ(Shell("cd " + Quote(root_ / "src") + " && 7z a -bd -tzip '-p" + kPassword + "' -mem=" + s.Label +
                          " " + level + " " + Quote(a) + " . >/dev/null",
                      &out),
                0)
          << out;
      const auto dir = Directory(a);
      int aesMembers = 0;
      for (const auto& m : dir.Members)
        if (m.Aes) {
          ++aesMembers;
          EXPECT_EQ(m.AesStrength, s.Code) << m.Name;
          // 7-Zip stores what deflate cannot shrink.
          const bool compressible = m.Name == "readme.txt" || m.Name == "data.bin";
          if (std::string(level) == "-mx0" || !compressible) {
            EXPECT_TRUE(m.AesMethod == 0 || m.AesMethod == 8) << m.Name;
          } else {
            EXPECT_EQ(m.AesMethod, 8) << m.Name;
          }
        }
      EXPECT_GE(aesMembers, 9);
      codes.clear();
      const fs::path x = root_ / ("x_" + label);
      EXPECT_EQ(Extract(a, x, kPassword), static_cast<int32_t>(dir.Members.size()));
      EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
      const auto src = Facts(root_ / "src"), got = Facts(x);
      ASSERT_EQ(src.size(), got.size());
      for (const auto& [name, f] : src) EXPECT_EQ(f.Content, got.at(name).Content) << name;
    }
}

// What TZip writes with each AES kind: AE-2 records (method 99, the real method in the
// 0x9901 block, CRC 0, version 5.1, sizes with salt, verifier and code), a fresh salt per
// member, and peers that test and extract it byte-exact.
TEST_F(ZipAesTest, WrittenArchivesAreReadByPeersAndByUs) {
  for (const Strength& s : kStrengths)
    for (TDeflateType deflate : {dtDeflateS, dtDeflateN}) {
      const std::string label = std::string(s.Label) + (deflate == dtDeflateS ? "_store" : "_deflate");
      SCOPED_TRACE(label);
      const fs::path a = root_ / (label + ".zip");
      codes.clear();
      WriteAes(a, s.Kind, deflate);
      const auto bytes = Slurp(a);
      std::set<std::string> salts;
      for (const auto& m : Directory(a).Members) {
        SCOPED_TRACE(m.Name);
        if (m.Folder || m.UnpackedSize == 0) {
          EXPECT_FALSE(m.Aes);  // nothing to protect
          continue;
        }
        EXPECT_TRUE(m.Aes);
        EXPECT_EQ(m.Method, 99);
        EXPECT_EQ(m.AesStrength, s.Code);
        EXPECT_EQ(vro::Get16(m.AesBlock.data() + 4), 2);  // AE-2
        if (deflate == dtDeflateS) {
          EXPECT_EQ(m.AesMethod, 0);
        } else if (m.Name == "readme.txt" || m.Name == "data.bin") {
          EXPECT_EQ(m.AesMethod, 8);
        }
        EXPECT_EQ(m.Crc32, 0u);
        EXPECT_EQ(m.Central.VersionNeeded, 51);
        EXPECT_EQ(m.Flags & 1, 1);
        if (m.AesMethod == 0) {
          EXPECT_EQ(m.PackedSize, m.UnpackedSize + vro::AesOverhead(s.Code));
        }
        salts.insert(bytes.substr(static_cast<size_t>(m.DataOffset), vro::AesSaltSize(s.Code)));
      }
      EXPECT_EQ(salts.size(), 8u);  // every encrypted member has its own salt

      const fs::path x = root_ / ("x_" + label);
      EXPECT_EQ(Extract(a, x, kPassword), 9);
      EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
      ExpectSameTree(root_ / "src", x, "TUnZip");
      if (HaveTool("7z")) {
        std::string out;
        EXPECT_EQ(Shell("7z t '-p" + std::string(kPassword) + "' " + Quote(a), &out), 0) << out;
        EXPECT_NE(Shell("7z t -pwrong " + Quote(a), &out), 0) << out;
        EXPECT_EQ(Shell("7z x -y '-p" + std::string(kPassword) + "' -o" + Quote(root_ / ("7z_" + label)) + " " + Quote(a), &out), 0) << out;
        ExpectSameTree(root_ / "src", root_ / ("7z_" + label), "7z");
      }
    }
}

// bsdtar reads AES zips through libarchive (with its crypto back end).
TEST_F(ZipAesTest, BsdtarExtractsWhatWeWrite) {
  if (!HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar missing";
  const fs::path a = root_ / "b.zip";
  WriteAes(a, emAES2_256);
  fs::create_directories(root_ / "bsd");
  std::string out;
  ASSERT_EQ(Shell("bsdtar -x --passphrase '" + std::string(kPassword) + "' -C " + Quote(root_ / "bsd") + " -f " + Quote(a), &out), 0) << out;
  const auto src = Facts(root_ / "src"), got = Facts(root_ / "bsd");
  ASSERT_EQ(src.size(), got.size());
  for (const auto& [name, f] : src) EXPECT_EQ(f.Content, got.at(name).Content) << name;
  fs::create_directories(root_ / "bsd2");
  EXPECT_NE(Shell("bsdtar -x --passphrase wrong -C " + Quote(root_ / "bsd2") + " -f " + Quote(a), &out), 0) << out;
}

// A wrong password writes nothing and is asked again as with the traditional cipher.
TEST_F(ZipAesTest, WrongPasswordWritesNothing) {
  const fs::path a = root_ / "w.zip";
  WriteAes(a, emAES2_128);
  int prompts = 0;
  const fs::path x = root_ / "x";
  // The empty file is not encrypted; the eight others are refused.
  EXPECT_EQ(Extract(a, x, "not it", &prompts), 1);
  EXPECT_EQ(prompts, 8);
  EXPECT_EQ(Count(E_BADPASSWORD), 8);
  EXPECT_EQ(Count(E_AUTHFAIL), 0);
  for (const auto& e : fs::recursive_directory_iterator(x)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().filename(), "empty.dat");
    }
  }
}

// One flipped byte in the salt, the verifier, the data or the code: the member is refused
// and nothing is written; damage the password cannot explain is reported as such.
TEST_F(ZipAesTest, TamperedMembersAreRefused) {
  const fs::path a = root_ / "t.zip";
  WriteAes(a, emAES2_256);
  const std::string original = Slurp(a);
  vro::TZipMember readme;
  for (const auto& m : Directory(a).Members)
    if (m.Name == "readme.txt") readme = m;
  ASSERT_TRUE(readme.Aes);
  const size_t at = static_cast<size_t>(readme.DataOffset);
  const size_t end = at + readme.PackedSize;
  const struct {
    const char* Part;
    size_t Offset;
    bool Authentication;  // reported as damage rather than as a wrong password
  } cases[] = {{"salt", at + 3, false},
               {"verifier", at + 16 + 1, false},
               {"data first byte", at + 18, true},
               {"data", at + 18 + (end - 10 - at - 18) / 2, true},
               {"code", end - 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Part);
    std::string bytes = original;
    bytes[c.Offset] = static_cast<char>(bytes[c.Offset] ^ 0x20);
    const fs::path bad = root_ / "bad.zip";
    Put(bad, bytes);
    codes.clear();
    const fs::path x = root_ / "xt";
    fs::remove_all(x);
    TUnZip z;
    z.SetArchiveFile(bad.string());
    z.ExtractDir = x.string();
    z.FileSpec = {"readme.txt"};
    z.Password = kPassword;
    z.OnGetPassword = [](TZipCommon&, const std::string&, std::string&, bool& again) { again = false; };
    z.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      codes.push_back(code);
    };
    fs::create_directories(x);
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_FALSE(fs::exists(x / "readme.txt"));
    EXPECT_TRUE(fs::is_empty(x));
    EXPECT_EQ(Count(E_AUTHFAIL), c.Authentication ? 1 : 0);
    EXPECT_FALSE(codes.empty());
  }
}

// Members whose AES block names an unknown strength or a method we do not decode are
// reported without a password prompt.
TEST_F(ZipAesTest, UnknownStrengthIsSkipped) {
  const fs::path a = root_ / "u.zip";
  WriteAes(a, emAES2_192);
  std::string bytes = Slurp(a);
  // Every 0x9901 block (local and central) gets strength 9.
  for (size_t i = 0; (i = bytes.find("\x01\x99\x07\x00\x02\x00" "AE", i)) != std::string::npos; i += 8)
    bytes[i + 8] = 9;
  Put(a, bytes);
  int prompts = 0;
  EXPECT_EQ(Extract(a, root_ / "x", kPassword, &prompts), 1);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(Count(E_SKIPPED), 8);
}

// Adding to an archive of AES members copies them as they are: neither deciphered nor
// enciphered again, whatever cipher the new member gets.
TEST_F(ZipAesTest, UpdateKeepsAesMembersAsTheyAre) {
  const fs::path a = root_ / "m.zip";
  WriteAes(a, emAES2_256);
  const std::string before = Slurp(a);
  std::map<std::string, std::string> raw;  // each member's stored data
  for (const auto& m : Directory(a).Members)
    raw[m.Name] = before.substr(static_cast<size_t>(m.DataOffset), static_cast<size_t>(m.PackedSize));

  Put(root_ / "more" / "added.txt", "added with the traditional cipher\n");
  TZip z;
  Configure(z, "m.zip");
  z.FileSpec = {(root_ / "more" / "added.txt").string()};
  z.RecurseDirs = false;
  z.EncryptionMethod = emZIP_v2;
  z.Password = "other";
  ASSERT_EQ(z.Execute(), 10);  // the members of the new archive
  const std::string after = Slurp(a);
  int kept = 0;
  for (const auto& m : Directory(a).Members) {
    if (m.Name == "added.txt") {
      EXPECT_FALSE(m.Aes);
      EXPECT_TRUE(m.Encrypted);
      continue;
    }
    EXPECT_EQ(after.substr(static_cast<size_t>(m.DataOffset), static_cast<size_t>(m.PackedSize)), raw.at(m.Name)) << m.Name;
    ++kept;
  }
  EXPECT_EQ(kept, 9);

  TUnZip u;
  u.SetArchiveFile(a.string());
  u.ExtractDir = (root_ / "x").string();
  u.FileSpec = {"*.*"};
  u.Passwords = {kPassword, "other"};
  EXPECT_EQ(u.Extract(), 10);
  EXPECT_EQ(Slurp(root_ / "x" / "added.txt"), "added with the traditional cipher\n");
  EXPECT_EQ(Slurp(root_ / "x" / "readme.txt"), Slurp(root_ / "src" / "readme.txt"));
  if (HaveTool("7z")) {
    std::string out;
    EXPECT_EQ(Shell("7z t '-p" + std::string(kPassword) + "' " + Quote(a) + " -x!added.txt", &out), 0) << out;
  }
}

// AE-1 members carry the plain data's CRC as well: it is checked beside the code.
TEST_F(ZipAesTest, AeOneMembersAlsoCheckTheirCrc) {
  TZip z;
  Configure(z, "one.zip");
  z.FileSpec = {(root_ / "src" / "readme.txt").string()};
  z.RecurseDirs = false;
  z.EncryptionMethod = emAES2_128;
  z.Password = kPassword;
  ASSERT_EQ(z.Execute(), 1);
  const std::string original = Slurp(root_ / "one.zip");
  const std::string text = Slurp(root_ / "src" / "readme.txt");
  const uint32_t crc = vro::Crc32(0, text.data(), text.size());
  for (const uint32_t stored : {crc, crc ^ 1u}) {
    SCOPED_TRACE(stored == crc ? "right CRC" : "wrong CRC");
    std::string bytes = original;
    for (size_t i = 0; (i = bytes.find("\x01\x99\x07\x00\x02\x00" "AE", i)) != std::string::npos; i += 8)
      bytes[i + 4] = 1;  // vendor version 1
    const size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    vro::Put32(reinterpret_cast<uint8_t*>(&bytes[14]), stored);
    vro::Put32(reinterpret_cast<uint8_t*>(&bytes[central + 16]), stored);
    Put(root_ / "ae1.zip", bytes);
    codes.clear();
    const fs::path x = root_ / "x";
    fs::remove_all(x);
    EXPECT_EQ(Extract(root_ / "ae1.zip", x, kPassword), stored == crc ? 1 : 0);
    if (stored == crc) {
      EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
      EXPECT_EQ(Slurp(x / "readme.txt"), text);
    } else {
      EXPECT_EQ(Count(E_CRCFAIL), 1);
      EXPECT_TRUE(fs::is_empty(x));
    }
  }
}
