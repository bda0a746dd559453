// BH: the hand-built samples (every method the format knows, encryption of both key
// generations, odd headers) listed and extracted as their manifests say; archives written by
// TBlakHole with each method, encrypted or not, read back byte-exact by TUnBh and listed
// right; updates keep the other members' bytes; wrong passwords and hostile headers write
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/bh/vroBh.h"
#include "engine/bh/vroBhHeader.h"
#include "engine/bh/vroBhWriter.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFactory.h"
#include "tests/engine/core/lister_test_util.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Bytes = std::vector<uint8_t>;

const fs::path kSamples = fs::path(ORV_SOURCE_DIR) / "tests" / "fixtures-made" / "bh";

// Creates the parent folders first so nested names like "a/b/c/deep.txt" can be written. The
// stream is a temporary, so it is closed and flushed before Put returns.
void Put(const fs::path& p, const Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Lister names may use backslashes. Turning them into "/" lets them compare with manifest names
// and with Tree keys.
std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Every file under `dir`, by its path relative to it ("/" separators); folders end in "/".
std::map<std::string, Bytes> Tree(const fs::path& dir) {
  // Keys are sorted relative paths. A folder gets an empty value, and its trailing "/" keeps
  // "hollow/deeper/" apart from a file of the same name.
  std::map<std::string, Bytes> out;
  // A missing directory gives an empty map instead of throwing from the iterator, so a test can
  // check that nothing was written with empty().
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      out[rel + "/"] = {};
    } else {
      out[rel] = lzhtest::ReadFile(e.path().string());
    }
  }
  return out;
}

class BhTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name go into the folder name, so concurrent runs and separate
    // tests never share a tree. The remove_all below clears anything left by an earlier aborted
    // run.
    root_ = fs::temp_directory_path() /
            ("orv_bh_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "out");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A reader of `archive` into root/out that records its reports.
  void Reader(TUnBh& r, const std::string& archive) {
    // Extracts every member ("*.*") into root/out and recreates stored folders. Each OnError code
    // is appended to codes, which Count later tallies.
    r.SetArchiveFile(archive);
    r.ExtractDir = (root_ / "out").string();
    r.FileSpec = {"*.*"};
    r.CreateStoredDirs = true;
    r.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                       int32_t c) { codes.push_back(c); };
  }
  // Returns how many times `code` was reported during this test.
  int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }

  fs::path root_;
  std::vector<int32_t> codes;
};

// ---- the hand-built samples ----------------------------------------------------------

std::vector<std::string> Samples() {
  std::vector<std::string> out;
  // Only ".bh" files count; each must have a sibling ".expect.json" manifest. Sorting keeps the
  // instance order stable. This runs when the suite is instantiated, before any test.
  for (const auto& e : fs::directory_iterator(kSamples))
    if (e.path().extension() == ".bh") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class BhSample : public BhTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BhSample, ListsAndExtractsAsTheManifestSays) {
  const std::string archive = (kSamples / GetParam()).string();
  std::ifstream f(archive + ".expect.json");
  const json j = json::parse(f);
  const json& ms = j["members"];

  // The lister: names, sizes, CRCs, methods and flags.
  const listertest::Run listed = listertest::List(archive);
  ASSERT_TRUE(listed.Result);
  // Manifest members and listed members are compared by index, so the counts must match and the
  // order must agree.
  ASSERT_EQ(listed.Members.size(), ms.size());
  size_t files = 0, unsupported = 0;
  for (size_t i = 0; i < ms.size(); ++i) {
    const json& e = ms[i];
    const vro::TEntry& got = listed.Members[i].Entry;
    SCOPED_TRACE(e["name"].get<std::string>());
    EXPECT_EQ(Slashes(got.FileName), e["name"].get<std::string>());
    EXPECT_EQ(got.UnpackedSize, e["size"].get<int64_t>());
    // The manifest stores the CRC as a hex string, parsed here with base 16.
    EXPECT_EQ(got.FileCRC, std::stoul(e["crc32"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(got.MethodCode, e["method"].get<int>());
    EXPECT_EQ(got.Encrypted, e["encrypted"].get<bool>());
    // The manifest's packed_size includes the 12-byte encryption header and the lister's does not.
    // For example, a manifest value of 112 on an encrypted member must list as 100.
    EXPECT_EQ(got.PackedSize, e["packed_size"].get<int64_t>() - (got.Encrypted ? 12 : 0));
    // Bit 0x10 of the external attributes marks a folder.
    EXPECT_EQ((got.ExternalAttr & 0x10) != 0, e["is_dir"].get<bool>());
    if (e["is_dir"].get<bool>()) continue;
    // Non-folder members split into those expected to extract and those expected to be reported as
    // unsupported methods.
    if (vro::IsBhMethodSupported(static_cast<uint8_t>(e["method"].get<int>()))) {
      ++files;
    } else {
      ++unsupported;
    }
  }

  // The reader: every supported member byte-exact, an unknown method reported and passed.
  TUnBh r;
  Reader(r, archive);
  if (j["password"].is_string()) r.Password = j["password"];
  const int extracted = r.Extract();
  EXPECT_EQ(Count(E_UNSUPPORTEDMETHOD), int(unsupported));
  // Besides the unsupported-method reports, no other error may be raised.
  EXPECT_EQ(codes.size(), unsupported);
  const auto out = Tree(root_ / "out");
  for (const json& e : ms) {
    const std::string name = e["name"];
    SCOPED_TRACE(name);
    if (e["is_dir"].get<bool>()) {
      EXPECT_TRUE(out.count(name));
      continue;
    }
    if (!vro::IsBhMethodSupported(static_cast<uint8_t>(e["method"].get<int>()))) {
      EXPECT_FALSE(out.count(name));
      continue;
    }
    ASSERT_TRUE(out.count(name));
    EXPECT_EQ(lzhtest::Sha256Hex(out.at(name)), e["sha256"].get<std::string>());
  }
  size_t dirs = 0;
  for (const json& e : ms) dirs += e["is_dir"].get<bool>();
  // Extract's result counts written members. For example, 3 supported files, 1 unsupported file
  // and 1 folder give 3 + 1 = 4.
  EXPECT_EQ(extracted, int(files + dirs));
}

// gtest names must be identifiers, so every non-alphanumeric character becomes "_": "bh_stored.bh"
// gives "bh_stored_bh".
INSTANTIATE_TEST_SUITE_P(HandBuilt, BhSample, ::testing::ValuesIn(Samples()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST_F(BhTest, SampleAttributesAreRestored) {
  TUnBh r;
  Reader(r, (kSamples / "bh_stored.bh").string());
  r.RestoreFileAttr = true;
  // With RestoreFileAttr set, the stored attributes are applied to the extracted files.
  ASSERT_EQ(r.Extract(), 4);
  // NOISE.BIN carries the read-only attribute (0x21).
  const auto perms = fs::status(root_ / "out" / "DATA" / "NOISE.BIN").permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);
  // Owner write is given back to the extracted file before TearDown removes the tree.
  fs::permissions(root_ / "out" / "DATA" / "NOISE.BIN", fs::perms::owner_write, fs::perm_options::add);
}

// ---- hostile input -------------------------------------------------------------------

Bytes Header(const std::string& name, uint8_t flags, uint8_t method, uint32_t packed,
             uint32_t orig, uint32_t crc, uint32_t attr = 0x20) {
  // Builds one member header with a fixed size of 37, version 3 and a fixed DOS time, then appends
  // the name bytes. The caller appends exactly `packed` data bytes, so the next header starts
  // where PackedSize says.
  vro::TBhHeader h;
  h.HeaderSize = 37;
  h.Version = 3;
  h.Flags = flags;
  h.Method = method;
  h.DosDateTime = 0x50B16400;
  h.PackedSize = packed;
  h.OrigSize = orig;
  h.Crc32 = crc;
  h.Attr = attr;
  h.NameLength = static_cast<uint16_t>(name.size());
  const auto b = vro::MakeBhHeader(h);
  Bytes out(b.begin(), b.end());
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

TEST_F(BhTest, EncryptedMemberShorterThanItsEncryptionHeaderIsRefused) {
  const Bytes good = lzhtest::Text(500, 7);
  Bytes arc;
  // Flags value 1 marks these members encrypted. Packed sizes 0, 5 and 11 all leave no room for
  // the 12-byte encryption header.
  for (uint32_t packed : {0u, 5u, 11u}) {  // each shorter than the 12-byte header
    Bytes m = Header("SHORT" + std::to_string(packed) + ".BIN", 1, 0, packed, 100, 0x12345678);
    m.resize(m.size() + packed, 0xAA);
    arc.insert(arc.end(), m.begin(), m.end());
  }
  Bytes ok = Header("GOOD.TXT", 0, 0, uint32_t(good.size()), uint32_t(good.size()),
                    vro::Crc32(0, good.data(), good.size()));
  ok.insert(ok.end(), good.begin(), good.end());
  arc.insert(arc.end(), ok.begin(), ok.end());
  Put(root_ / "short.bh", arc);

  TUnBh r;
  Reader(r, (root_ / "short.bh").string());
  r.Password = "anything";
  // Only GOOD.TXT is written. Each short member is reported once as E_BADHEADER, and the scan
  // still reaches the fourth member.
  EXPECT_EQ(r.Extract(), 1);
  EXPECT_EQ(Count(E_BADHEADER), 3);
  const auto out = Tree(root_ / "out");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at("GOOD.TXT"), good);
  // The lister never shows a negative packed size.
  const listertest::Run listed = listertest::List((root_ / "short.bh").string());
  ASSERT_EQ(listed.Members.size(), 4u);
  // For these members, subtracting the 12-byte header would give -12, -7 and -1. The lister must
  // clamp or skip rather than show that.
  for (const auto& m : listed.Members) EXPECT_GE(m.Entry.PackedSize, 0);
}

TEST_F(BhTest, TruncatedAndDamagedMembersFailAlone) {
  const Bytes text = lzhtest::Text(4000, 3);
  Bytes arc;
  // Methods 1, 3 and 8 each get 300 noise bytes as packed data and a claimed CRC of 1. Whatever
  // the decoder does, no valid output can result.
  for (uint8_t method : {uint8_t(1), uint8_t(3), uint8_t(8)}) {  // garbage for each decoder
    const Bytes junk = lzhtest::Noise(300, method);
    Bytes m = Header("JUNK" + std::to_string(method), 0, method, 300, 4000, 1);
    m.insert(m.end(), junk.begin(), junk.end());
    arc.insert(arc.end(), m.begin(), m.end());
  }
  // The last member claims more data than the file holds.
  Bytes cut = Header("CUT.TXT", 0, 0, 4000, 4000, vro::Crc32(0, text.data(), text.size()));
  // Only 1000 of the declared 4000 bytes follow, so the read runs past the end of the file.
  cut.insert(cut.end(), text.begin(), text.begin() + 1000);
  arc.insert(arc.end(), cut.begin(), cut.end());
  Put(root_ / "bad.bh", arc);
  TUnBh r;
  Reader(r, (root_ / "bad.bh").string());
  EXPECT_EQ(r.Extract(), 0);
  // One report per member (three junk, one cut). A failed member leaves no partial file in out.
  EXPECT_EQ(codes.size(), 4u);
  EXPECT_TRUE(Tree(root_ / "out").empty());
}

TEST_F(BhTest, LongNamesAreNotListedButTheScanGoesOn) {
  const Bytes file = lzhtest::ReadFile((kSamples / "bh_oddities.bh").string());
  vro::MemoryAccess in(file);
  vro::TBhHeader h;
  // The oddities sample starts with a 300-byte name. The header still parses, with NameTooLong set
  // and Name left empty.
  ASSERT_TRUE(vro::ReadBhHeader(in, 0, h));
  EXPECT_TRUE(h.NameTooLong);
  EXPECT_TRUE(h.Name.empty());
  EXPECT_EQ(h.NameLength, 300);
  // The next header starts right after the previous member's data. h is reused, so its fields are
  // overwritten by the second read.
  ASSERT_TRUE(vro::ReadBhHeader(in, h.DataOffset + h.PackedSize, h));
  EXPECT_EQ(h.Name, "METHOD9.BIN");
}

// ---- TBlakHole ---------------------------------------------------------------------------

std::vector<std::pair<std::string, Bytes>> SourceTree() {
  // Seven files cover an empty file, one byte, a nested path, incompressible noise, a large text
  // and a long single-byte run.
  return {
      {"top.txt", lzhtest::Text(20000, 1)},
      {"empty.txt", {}},
      {"one.bin", {'z'}},
      {"a/b/c/deep.txt", lzhtest::Text(3000, 2)},
      {"a/random.bin", lzhtest::Noise(40000, 3)},
      {"a/mega.txt", lzhtest::Text(300000, 4)},
      {"runs.bin", Bytes(70000, 0x55)},
  };
}

struct WriteCase {
  TCompressMethod method;
  bool encrypt;
  // Members that are not empty, and not stored because compression did not shrink them, are
  // expected to get this method code.
  int textMethod;  // the method a compressible member gets
  const char* name;
};

class BhWriter : public BhTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  std::string Arc() const { return (root_ / "t.bh").string(); }
  void Target(TBlakHole& w) {
    w.SetArchiveFile(Arc());
    w.FileSpec = {(root_ / "src" / "*.*").string()};
    w.StoreEmptySubDirs = true;
    w.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                       int32_t c) { codes.push_back(c); };
  }
};

TEST_P(BhWriter, ReadsBackByteExactAndListsRight) {
  const WriteCase& c = GetParam();
  for (const auto& [name, data] : SourceTree()) Put(root_ / "src" / name, data);
  // With StoreEmptySubDirs, the two empty folders become members. That gives 7 files + 2 = 9 from
  // Execute below. Folders "a/", "a/b/" and "a/b/c/" hold files and add no members.
  fs::create_directories(root_ / "src" / "hollow" / "deeper");
  TBlakHole w;
  Target(w);
  w.CompressMethod = c.method;
  if (c.encrypt) {
    w.EncryptionMethod = emZIP_v2;
    w.Password = "pa55 word";
  }
  ASSERT_EQ(w.Execute(), int(SourceTree().size()) + 2);
  EXPECT_TRUE(codes.empty());

  // Listed right: names, sizes, CRCs, the method each member got, encryption, folders.
  const listertest::Run listed = listertest::List(Arc());
  ASSERT_TRUE(listed.Result);
  std::map<std::string, vro::TEntry> byName;
  for (const auto& m : listed.Members) byName[Slashes(m.Entry.FileName)] = m.Entry;
  ASSERT_EQ(byName.size(), SourceTree().size() + 2);
  for (const auto& [name, data] : SourceTree()) {
    SCOPED_TRACE(name);
    const vro::TEntry& e = byName.at(name);
    EXPECT_EQ(e.UnpackedSize, int64_t(data.size()));
    EXPECT_EQ(e.FileCRC, data.empty() ? 0u : vro::Crc32(0, data.data(), data.size()));
    // An empty file is never encrypted, even when encryption is requested.
    EXPECT_EQ(e.Encrypted, c.encrypt && !data.empty());
    int want = c.textMethod;
    if (data.empty()) want = 0;
    // Fuse falls back to method 0 when the packed form is not smaller: the 40000 noise bytes and
    // the one-byte file.
    if (c.method == cmFuse && (name == "a/random.bin" || data.size() == 1)) want = 0;  // not smaller
    EXPECT_EQ(e.MethodCode, want);
    if (want == 0) {
      // A stored member's listed packed size equals its data size, even when encrypted, because
      // the 12 header bytes are excluded.
      EXPECT_EQ(e.PackedSize, int64_t(data.size()));
    }
  }
  EXPECT_TRUE(byName.count("hollow/"));
  EXPECT_TRUE(byName.count("hollow/deeper/"));
  EXPECT_TRUE(byName.at("hollow/deeper/").ExternalAttr & 0x10);

  // Read back byte-exact.
  TUnBh r;
  Reader(r, Arc());
  if (c.encrypt) r.Password = "pa55 word";
  EXPECT_EQ(r.Extract(), int(SourceTree().size()) + 2);
  EXPECT_TRUE(codes.empty());
  auto out = Tree(root_ / "out");
  for (const auto& [name, data] : SourceTree()) EXPECT_EQ(out[name], data) << name;
  EXPECT_TRUE(out.count("hollow/deeper/"));
  // The output tree must match the source tree entry for entry, including intermediate folders
  // such as "a/b/".
  EXPECT_EQ(out.size(), Tree(root_ / "src").size());

  if (!c.encrypt) return;
  // A wrong password writes nothing.
  fs::remove_all(root_ / "out");
  fs::create_directories(root_ / "out");
  codes.clear();
  TUnBh wrong;
  Reader(wrong, Arc());
  // This password differs from the right one by a single character.
  wrong.Password = "pa55 w0rd";
  int asked = 0;
  // Each time the reader asks, the callback supplies another wrong password. PasswordAttempts caps
  // how many retries it makes.
  wrong.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) {
    ++asked;
    pw = "still wrong";
  };
  wrong.PasswordAttempts = 2;
  // The 3 are empty.txt, "hollow/" and "hollow/deeper/". No encrypted member may produce a file,
  // whole or partial.
  EXPECT_EQ(wrong.Extract(), 3);  // the empty file and the two folders only
  EXPECT_GT(asked, 0);
  EXPECT_GT(Count(E_BADPASSWORD), 0);
  for (const auto& [name, bytes] : Tree(root_ / "out")) {
    EXPECT_TRUE(name.back() == '/' || name == "empty.txt") << name;
  }
}

// Each case pairs a writer method with its expected member code: Store gives 0, Deflate gives 8
// and Fuse gives 3.
INSTANTIATE_TEST_SUITE_P(Methods, BhWriter,
                         ::testing::Values(WriteCase{cmStore, false, 0, "store"},
                                           WriteCase{cmDeflate, false, 8, "deflate"},
                                           WriteCase{cmFuse, false, 3, "fuse"},
                                           WriteCase{cmStore, true, 0, "store_encrypted"},
                                           WriteCase{cmDeflate, true, 8, "deflate_encrypted"},
                                           WriteCase{cmFuse, true, 3, "fuse_encrypted"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BhTest, WriterHeaderFieldsAreTheFormats) {
  Put(root_ / "src" / "t.txt", lzhtest::Text(5000, 9));
  TBlakHole w;
  EXPECT_EQ(w.DefaultExt, ".BH");
  EXPECT_EQ(w.CompressMethod, cmDeflate);
  w.SetArchiveFile((root_ / "h.bh").string());
  w.FileSpec = {(root_ / "src" / "*.*").string()};
  // dtDeflateX must show up as header flag value 2, which is checked below.
  w.DeflateType = dtDeflateX;
  ASSERT_EQ(w.Execute(), 1);
  const Bytes file = lzhtest::ReadFile((root_ / "h.bh").string());
  vro::MemoryAccess in(file);
  vro::TBhHeader h;
  ASSERT_TRUE(vro::ReadBhHeader(in, 0, h));
  EXPECT_EQ(h.Method, 8);
  EXPECT_EQ(h.Flags, 2);  // zip's option bits for the strongest Deflate
  EXPECT_EQ(h.HeaderSize, 37);
  EXPECT_GE(h.Version, vro::kBhCurrentKeysVersion);
  EXPECT_EQ(h.Name, "t.txt");
  EXPECT_EQ(h.FollowLength, 0);
  // The archive is this single member with nothing after it, so the file ends where its data ends.
  EXPECT_EQ(h.DataOffset + h.PackedSize, file.size());
  // Settings the format cannot honour are refused before anything is written.
  for (auto set : {+[](TBlakHole& b) { b.CompressMethod = cmFrozen5; },
                   +[](TBlakHole& b) { b.EncryptionMethod = emZIP_v2; }}) {
    TBlakHole bad;
    std::vector<int32_t> got;
    bad.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                      int32_t c) { got.push_back(c); };
    bad.SetArchiveFile((root_ / "bad.bh").string());
    bad.FileSpec = {(root_ / "src" / "*.*").string()};
    set(bad);
    EXPECT_EQ(bad.Execute(), 0);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_FALSE(fs::exists(root_ / "bad.bh"));
  }
}

TEST_F(BhTest, UpdatesKeepTheOtherMembersBytes) {
  const std::string arc = (root_ / "u.bh").string();
  Put(root_ / "src" / "a.txt", lzhtest::Text(6000, 1));
  Put(root_ / "src" / "b.txt", lzhtest::Text(7000, 2));
  Put(root_ / "src" / "c.bin", lzhtest::Noise(3000, 3));
  TBlakHole w;
  w.SetArchiveFile(arc);
  w.FileSpec = {(root_ / "src" / "*.*").string()};
  w.CompressMethod = cmFuse;
  ASSERT_EQ(w.Execute(), 3);
  // Maps each member name to its raw bytes, from the header start to the end of its packed data.
  // It walks headers until ReadBhHeader fails.
  auto raw = [&] {
    std::map<std::string, Bytes> m;
    const Bytes file = lzhtest::ReadFile(arc);
    vro::MemoryAccess in(file);
    vro::TBhHeader h;
    for (uint64_t pos = 0; vro::ReadBhHeader(in, pos, h); pos = h.DataOffset + h.PackedSize)
      m[h.Name].assign(file.begin() + pos, file.begin() + h.DataOffset + h.PackedSize);
    return m;
  };
  const auto before = raw();
  ASSERT_EQ(before.size(), 3u);

  // Add a new file: the others stay byte for byte.
  Put(root_ / "src2" / "d.txt", lzhtest::Text(100, 4));
  w.FileSpec = {(root_ / "src2" / "*.*").string()};
  // Adding with Deflate must leave the three Fuse members untouched rather than re-encode them.
  w.CompressMethod = cmDeflate;
  ASSERT_EQ(w.Execute(), 4);
  auto now = raw();
  ASSERT_EQ(now.size(), 4u);
  for (const auto& [name, bytes] : before) EXPECT_EQ(now.at(name), bytes) << name;

  // Delete one.
  w.Switch = swDelete;
  // Deletion matches the name stored in the archive, given without a source path.
  w.FileSpec = {"b.txt"};
  w.Execute();
  EXPECT_EQ(w.Deleted(), 1);
  now = raw();
  EXPECT_EQ(now.size(), 3u);
  EXPECT_FALSE(now.count("b.txt"));
  EXPECT_EQ(now.at("a.txt"), before.at("a.txt"));

  // Refresh takes only the newer file.
  const Bytes fresh = lzhtest::Text(9000, 5);
  Put(root_ / "src" / "a.txt", fresh);
  // The modification time is pushed an hour ahead so refresh sees a.txt as newer than its archived
  // copy. Only that member is replaced, which Added() confirms as 1.
  fs::last_write_time(root_ / "src" / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  w.Switch = swRefresh;
  w.FileSpec = {(root_ / "src" / "*.*").string()};
  w.Execute();
  EXPECT_EQ(w.Added(), 1);
  now = raw();
  EXPECT_EQ(now.size(), 3u);
  EXPECT_EQ(now.at("c.bin"), before.at("c.bin"));

  // Move: added, then the source is gone.
  Put(root_ / "src3" / "e.txt", lzhtest::Text(500, 6));
  w.Switch = swMove;
  w.FileSpec = {(root_ / "src3" / "*.*").string()};
  w.Execute();
  EXPECT_FALSE(fs::exists(root_ / "src3" / "e.txt"));

  // Everything reads back.
  TUnBh r;
  Reader(r, arc);
  // After deleting b.txt, the archive holds a.txt, c.bin, d.txt and e.txt.
  EXPECT_EQ(r.Extract(), 4);
  const auto out = Tree(root_ / "out");
  EXPECT_EQ(out.at("a.txt"), fresh);
  EXPECT_EQ(out.at("c.bin"), lzhtest::Noise(3000, 3));
  EXPECT_EQ(out.at("d.txt"), lzhtest::Text(100, 4));
  EXPECT_EQ(out.at("e.txt"), lzhtest::Text(500, 6));
}

TEST_F(BhTest, FactoryMakesBothSidesForBh) {
  std::string msg;
  // With atNA, the factory works out the type from the path. The assertion below expects atBh for
  // a ".bh" name.
  auto w = CreateCompressor((root_ / "new.bh").string(), atNA, &msg);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ArcType(), atBh);
  EXPECT_TRUE(CreateDecompressor(atBh));
  // The self-extracting variant atBhExe must also get a decompressor.
  EXPECT_TRUE(CreateDecompressor(atBhExe));
}

}  // namespace
