// TUnARJ on the extraction driver: every ARJ fixture (each method, garbled, multi-volume,
// Unix-host, self-extracting) extracted byte-exact against its manifest, and archives
// altered here to prove the refusals: version, header CRC, file type, method, passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/arj/vroUnArj.h"
#include "engine/codec/ArjFast.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/core/lister_test_util.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

struct Errors {
  std::vector<int32_t> codes;
  std::vector<std::string> files;
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& file, const std::string&, const std::string&, int32_t c) {
      codes.push_back(c);
      files.push_back(file);
    };
  }
  int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
};

// The ARJ fixtures and the ARJ self-extractor.
std::vector<fs::path> ArjFixtures() {
  std::vector<fs::path> out;
  for (const auto& p : fixture::Archives("arj")) out.push_back(p);
  for (const auto& p : fixture::Archives("sfx"))
    if (fixture::Manifest(p)["format"] == "sfx-arj") out.push_back(p);
  return out;
}

// Header positions of an archive, walked independently of the reader: {offset, size}.
std::vector<std::pair<size_t, size_t>> Headers(const Bytes& a) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t p = 0;
  while (p + 4 <= a.size() && a[p] == 0x60 && a[p + 1] == 0xEA) {
    const size_t size = a[p + 2] | a[p + 3] << 8;
    if (!size) break;
    out.emplace_back(p, size);
    size_t q = p + 4 + size + 4;
    while (a[q] | a[q + 1] << 8) q += 2 + (a[q] | a[q + 1] << 8) + 4;
    q += 2;
    const bool main = out.size() == 1;
    const uint32_t packed = main ? 0 : a[p + 4 + 12] | a[p + 4 + 13] << 8 | a[p + 4 + 14] << 16 | uint32_t(a[p + 4 + 15]) << 24;
    p = q + packed;
  }
  return out;
}

void FixCrc(Bytes& a, const std::pair<size_t, size_t>& h) {
  const uint32_t crc = vro::Crc32(0, a.data() + h.first + 4, h.second);
  for (int i = 0; i < 4; ++i) a[h.first + 4 + h.second + i] = uint8_t(crc >> (8 * i));
}

time_t Utc(const std::string& iso) {
  std::tm tm{};
  strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  return timegm(&tm);
}

class ArjReader : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orv_unarj_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    reader.ExtractDir = (root_ / "out").string();
    reader.FileSpec = {"*.*"};
    reader.CreateStoredDirs = true;
    reader.OnNextVolume = [this](TZipCommon&, std::string& name, int32_t, bool, bool&) { volumes.push_back(name); };
    errors.Attach(reader);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Out(const std::string& name) const { return root_ / "out" / name; }
  std::string Write(const std::string& name, const Bytes& b) {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }
  static Bytes Fixture(const std::string& rel) { return lzhtest::ReadFile(std::string(ORV_FIXTURES) + "/" + rel); }
  bool Same(const std::string& member, const std::string& sha) const {
    return fs::exists(Out(member)) && lzhtest::Sha256Hex(lzhtest::ReadFile(Out(member).string())) == sha;
  }

  fs::path root_;
  TUnARJ reader;
  Errors errors;
  std::vector<std::string> volumes;
};

TEST_F(ArjReader, EveryFixtureExtractsByteExactWithItsDatesAndModes) {
  for (const fs::path& arc : ArjFixtures()) {
    SCOPED_TRACE(arc.filename().string());
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    errors = Errors();
    errors.Attach(reader);
    const json j = fixture::Manifest(arc);
    reader.Password = j["password"].is_string() ? j["password"].get<std::string>() : "";
    reader.SetArchiveFile(arc.string());
    EXPECT_EQ(reader.Extract(), int(j["members"].size()));
    EXPECT_TRUE(errors.codes.empty()) << errors.codes.front();
    const Bytes raw = lzhtest::ReadFile(arc.string());
    const bool unixHost = raw.size() > 7 && Headers(raw).size() > 1 && raw[Headers(raw)[1].first + 7] == 2;
    for (const json& e : j["members"]) {
      const std::string name = e["name"];
      if (e["is_dir"].get<bool>()) {
        EXPECT_TRUE(fs::is_directory(Out(name))) << name;
        continue;
      }
      EXPECT_TRUE(Same(name, e["sha256"])) << name;
      struct stat st{};
      ASSERT_EQ(stat(Out(name).c_str(), &st), 0) << name;
      // Unix-born dates are Unix seconds: the same instant whatever the time zone.
      if (unixHost) {
        EXPECT_EQ(st.st_mtime, Utc(e["mtime"])) << name;
        EXPECT_EQ(st.st_mode & 0777, name == "readonly.txt" ? 0444u : 0644u) << name;
      }
    }
    if (j.contains("volumes")) {
      ASSERT_EQ(volumes.size(), j["volumes"].size() - 1);
      for (size_t i = 1; i < j["volumes"].size(); ++i)
        EXPECT_EQ(fs::path(volumes[i - 1]).filename(), j["volumes"][i].get<std::string>());
      volumes.clear();
    }
  }
}

TEST_F(ArjReader, ListerShowsNamesSizesAndDatesOfTheManifests) {
  for (const fs::path& arc : ArjFixtures()) {
    SCOPED_TRACE(arc.filename().string());
    const json j = fixture::Manifest(arc);
    const listertest::Run r = listertest::List(arc.string(), true);
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_EQ(r.Members.size(), j["members"].size());
    for (const json& e : j["members"]) {
      std::string name = e["name"];
      std::replace(name.begin(), name.end(), '/', '\\');
      const auto it = std::find_if(r.Members.begin(), r.Members.end(),
                                   [&](const listertest::Listed& l) { return l.Entry.FileName == name; });
      ASSERT_NE(it, r.Members.end()) << name;
      if (!e["is_dir"].get<bool>()) {
        EXPECT_EQ(it->Entry.UnpackedSize, e["size"].get<uint64_t>()) << name;
        // Split members show the CRC of the whole file, made from their parts' CRCs.
        EXPECT_EQ(it->Entry.FileCRC, std::stoul(e["crc32"].get<std::string>(), nullptr, 16)) << name;
      }
      // The listed time is local: its Unix seconds are the manifest's UTC instant for members
      // from a Unix host; DOS date-times are wall-clock fields, the same in any zone.
      const std::string iso = e["mtime"];
      const vro::DateParts d = vro::DecodeDateTime(it->Entry.FileDateTime);
      const std::string local = fixture::Iso(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second);
      EXPECT_TRUE(local == iso || vro::DateTimeToUnix(it->Entry.FileDateTime) == Utc(iso)) << name << " " << local;
    }
  }
}

TEST_F(ArjReader, UnixHostDatesAreUnixSeconds) {
  // arj on Linux writes the member time as Unix seconds: 2021-03-14 15:06:28 UTC here,
  // which read as a DOS date-time would be a day in 2028.
  const listertest::Run r = listertest::List(std::string(ORV_FIXTURES) + "/arj/arj_m2.arj", true);
  ASSERT_FALSE(r.Members.empty());
  for (const auto& l : r.Members)
    if (l.Entry.FileName == "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9.txt") {
      EXPECT_EQ(vro::DateTimeToUnix(l.Entry.FileDateTime), Utc("2021-03-14T15:06:28"));
      return;
    }
  ADD_FAILURE() << "UTF-8 name not listed";
}

TEST_F(ArjReader, TestDecodesEveryMethodAndWritesNothing) {
  for (const char* fx : {"arj/arj_m1_dos.arj", "arj/arj_m2.arj", "arj/arj_m3_dos.arj", "arj/arj_m4.arj",
                         "arj/pub_sc_Arj.method4.largefile.arj"}) {
    SCOPED_TRACE(fx);
    reader.SetArchiveFile(std::string(ORV_FIXTURES) + "/" + fx);
    EXPECT_EQ(reader.Test(), int(fixture::Manifest(std::string(ORV_FIXTURES) + "/" + fx)["members"].size()));
  }
  EXPECT_TRUE(errors.codes.empty());
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(ArjReader, GarbledMemberWithAWrongPasswordWritesNothing) {
  struct Case {
    const char* fixture;
    const char* member;
    const char* right;
  } cases[] = {{"arj/arj_garbled.arj", "docs/manual.txt", "secret"},
               {"arj/pub_sc_Arj.encrypted.arj", "JPG/TEST.JPG", "test"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = std::string(ORV_FIXTURES) + "/" + c.fixture;
    const json j = fixture::Manifest(path);
    std::string sha;
    for (const json& e : j["members"])
      if (e["name"] == c.member) sha = e["sha256"];
    reader.SetArchiveFile(path);
    reader.FileSpec = {c.member};

    // Wrong every time: asked for up to the attempts allowed (capped at ten), nothing written.
    errors = Errors();
    errors.Attach(reader);
    int asked = 0;
    reader.Password = "wrong";
    reader.PasswordAttempts = 25;
    reader.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) { ++asked, pw = "Secret!"; };
    EXPECT_EQ(reader.Extract(), 0);
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(errors.Count(E_BADPASSWORD), 10);
    EXPECT_FALSE(fs::exists(Out(c.member)));
    EXPECT_EQ(reader.PasswordAttempts, 25);  // the cap does not change the property

    // Right at the third answer: each attempt starts from the password as typed.
    asked = 0;
    reader.PasswordAttempts = 3;
    reader.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) {
      pw = ++asked == 3 ? c.right : "nope";
    };
    EXPECT_EQ(reader.Extract(), 1);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(Same(c.member, sha));

    // Without a handler, a wrong Password is said and the member skipped.
    fs::remove(Out(c.member));
    errors = Errors();
    errors.Attach(reader);
    reader.OnGetPassword = nullptr;
    reader.Password = "wrong";
    EXPECT_EQ(reader.Extract(), 0);
    EXPECT_EQ(errors.Count(E_REQUIREDEVENT), 1);
    EXPECT_FALSE(fs::exists(Out(c.member)));
  }
}

TEST_F(ArjReader, MultiVolumeNeedsItsHandlerAndStopsWhenRefused) {
  const std::string arc = std::string(ORV_FIXTURES) + "/arj/arj_multivol.arj";
  reader.SetArchiveFile(arc);
  reader.OnNextVolume = nullptr;
  EXPECT_EQ(reader.Extract(), 1);  // README.txt precedes the first split member
  EXPECT_EQ(errors.Count(E_REQUIREDEVENT), 1);
  EXPECT_FALSE(fs::exists(Out("data/big.dat")));

  errors = Errors();
  errors.Attach(reader);
  reader.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool, bool& cancel) { cancel = true; };
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(errors.Count(E_CANCELED), 1);

  // Only the split member chosen: it is whole, and the set is asked for from its start again.
  errors = Errors();
  errors.Attach(reader);
  reader.OnNextVolume = [this](TZipCommon&, std::string& name, int32_t, bool, bool&) { volumes.push_back(name); };
  reader.FileSpec = {"data/big.dat"};
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_TRUE(Same("data/big.dat", "af39d77649fb1281e9dbf35ebc7ed56dea97095e101d0b9d4a2d66bf617571e3"));
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(fs::path(volumes.front()).filename(), "arj_multivol.a01");
}

// Archives altered here: each case changes the second member of a two-member archive and
// expects that member refused with its message while the first is still extracted.
TEST_F(ArjReader, RefusedMembersAreSkippedAndTheRestRead) {
  struct Case {
    const char* what;
    size_t offset;  // into the basic header; 0: no field change
    uint8_t value;
    bool fixCrc;
    int32_t code;
    bool stops;  // the damage ends the scan (a header that cannot be trusted)
  } cases[] = {
      {"minimum version 4", 2, 4, true, 25402, false},
      {"method 5", 5, 5, true, E_UNSUPPORTEDMETHOD, false},
      {"unknown file type", 6, 7, true, E_UNKNOWNTYPE, false},
      {"header CRC wrong", 12, 0x77, false, E_BADHEADER, true},
      {"volume label skipped", 6, 4, true, 0, false},
  };
  const Bytes base = Fixture("arj/pub_cc_bla.arj");
  const auto h = Headers(base);
  ASSERT_EQ(h.size(), 3u);  // main header and two members
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "out");
    errors = Errors();
    errors.Attach(reader);
    Bytes a = base;
    a[h[1].first + 4 + c.offset] = c.value;  // the first member's header
    if (c.fixCrc) FixCrc(a, h[1]);
    reader.SetArchiveFile(Write("altered.arj", a));
    // The altered member comes first so that the scan is seen going on past it.
    const int after = c.stops ? 0 : 1;
    EXPECT_EQ(reader.Extract(), after);
    if (c.code) {
      EXPECT_EQ(errors.Count(c.code), 1);
    } else {
      EXPECT_TRUE(errors.codes.empty());
    }
    EXPECT_FALSE(fs::exists(Out("test1.xml")));
    EXPECT_EQ(fs::exists(Out("test2.xml")), after == 1);
  }
  // The lister agrees on the version: that member is not listed and the error is said.
  Bytes a = base;
  a[h[1].first + 4 + 2] = 4;
  FixCrc(a, h[1]);
  const listertest::Run r = listertest::List(Write("version.arj", a), true);
  EXPECT_TRUE(r.HasError(25402));
  ASSERT_EQ(r.Members.size(), 1u);
  EXPECT_EQ(r.Members[0].Entry.FileName, "test2.xml");
}

TEST_F(ArjReader, HeaderSizesBeyondTheLimitAndExtendedHeadersAreHandled) {
  const Bytes base = Fixture("arj/pub_cc_bla.arj");
  const auto h = Headers(base);
  {  // a basic header declared larger than 2600 bytes is refused, not read
    Bytes a = base;
    a[h[2].first + 2] = 0x29, a[h[2].first + 3] = 0x0A;  // 2601
    reader.SetArchiveFile(Write("big.arj", a));
    EXPECT_EQ(reader.Extract(), 1);
    EXPECT_EQ(errors.Count(E_BADHEADER), 1);
  }
  {  // an extended header after the first member's basic header is passed over by its size
    fs::remove_all(root_ / "out");
    errors = Errors();
    errors.Attach(reader);
    Bytes a = base;
    const size_t at = h[1].first + 4 + h[1].second + 4;  // its (empty) extended-header chain
    const Bytes ext = {5, 0, 'x', 't', 'r', 'a', '!'};
    Bytes chain = ext;
    const uint32_t crc = vro::Crc32(0, ext.data() + 2, 5);
    for (int i = 0; i < 4; ++i) chain.push_back(uint8_t(crc >> (8 * i)));
    a.insert(a.begin() + std::ptrdiff_t(at), chain.begin(), chain.end());
    reader.SetArchiveFile(Write("ext.arj", a));
    EXPECT_EQ(reader.Extract(), 2);
    EXPECT_TRUE(errors.codes.empty());
    const json j = fixture::Manifest(std::string(ORV_FIXTURES) + "/arj/pub_cc_bla.arj");
    for (const json& e : j["members"]) EXPECT_TRUE(Same(e["name"], e["sha256"]));
  }
}

TEST_F(ArjReader, TruncatedDataFailsThatMemberOnly) {
  const Bytes base = Fixture("arj/arj_m4.arj");
  for (size_t cut : {base.size() / 3, base.size() / 2, base.size() - 20}) {
    SCOPED_TRACE(cut);
    fs::remove_all(root_ / "out");
    errors = Errors();
    errors.Attach(reader);
    reader.SetArchiveFile(Write("cut.arj", Bytes(base.begin(), base.begin() + std::ptrdiff_t(cut))));
    const int n = reader.Extract();
    EXPECT_LT(n, 14);
    EXPECT_FALSE(errors.codes.empty());
  }
}

// Method 4 streams written bit by bit: a literal is a 0 and 8 bits; a match a length code
// (here "10" and one bit: 3 or 4 bytes) and a distance ("0" and 9 bits: 1-512 back).
TEST(ArjFast, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes packed;
    uint64_t size;
    std::string out;   // when it decodes
    int32_t error;     // otherwise
  } cases[] = {
      {"literal, then a match of 3 one back", {0x20, 0xC0, 0x00}, 4, "AAAA", 0},
      {"a match before the first byte", {0x80, 0x00}, 3, "", E_CORRUPTINPUT},
      {"the stream ends inside a literal", {0x20}, 1, "", E_UNEXPECTEDEOF},
      {"a match clipped to the size", {0x20, 0xC0, 0x00}, 2, "AA", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vro::MemorySource in(c.packed);
    vro::VectorSink out;
    int32_t error = 0;
    try {
      vro::ArjFastDecode(in, out, c.size);
    } catch (const E_RAISE& e) {
      error = e.ECode;
    }
    EXPECT_EQ(error, c.error);
    if (!c.error) {
      EXPECT_EQ(std::string(out.data.begin(), out.data.end()), c.out);
    }
  }
}

}  // namespace
