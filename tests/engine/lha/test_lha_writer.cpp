// TLha on the update driver: archives it writes are read back byte-exact by lhasa and 7-Zip
// for every method it writes; updates keep the other members' bytes; the header limits are
// refused with their messages; renamed members keep their data and header level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/lha/vroLha.h"
#include "engine/lha/vroLhaWriter.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Member {
  vro::TLhaHeader h;
  Bytes raw;   // header and data as stored
  Bytes data;  // the data only
};

// Every member of an LHA archive file, in order.
std::vector<Member> Members(const std::string& path) {
  const Bytes file = lzhtest::ReadFile(path);
  std::vector<Member> list;
  const int64_t start = vro::FindLhaStart(file.data(), file.size());
  if (start < 0) return list;
  size_t pos = static_cast<size_t>(start);
  for (;;) {
    vro::MemorySource src(file.data() + pos, file.size() - pos);
    Member m;
    if (!vro::ReadLhaHeader(src, m.h)) break;
    const size_t dataAt = pos + m.h.HeaderSize;
    const size_t end = dataAt + static_cast<size_t>(m.h.PackedSize);
    if (end > file.size()) break;
    m.raw.assign(file.begin() + pos, file.begin() + end);
    m.data.assign(file.begin() + dataAt, file.begin() + end);
    list.push_back(std::move(m));
    pos = end;
  }
  return list;
}

std::map<std::string, Bytes> RawByName(const std::string& path) {
  std::map<std::string, Bytes> m;
  for (Member& e : Members(path)) m[e.h.Name] = std::move(e.raw);
  return m;
}

Bytes Decode(const Member& m) {
  vro::MemorySource in(m.data);
  vro::VectorSink out;
  vro::LzhDecodeMethod(m.h.Method, in, out, m.h.OrigSize);
  return out.data;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

void Put(const fs::path& p, const Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The test tree: empty files, nested folders, an incompressible and a 1 MiB member.
std::vector<std::pair<std::string, Bytes>> Tree() {
  return {
      {"top.txt", lzhtest::Text(5000, 1)},
      {"empty.txt", {}},
      {"one.bin", {'z'}},
      {"a/b/c/deep.txt", lzhtest::Text(3000, 2)},
      {"a/b/empty.dat", {}},
      {"a/random.bin", lzhtest::Noise(40000, 3)},
      {"a/mega.txt", lzhtest::Text(1 << 20, 4)},
      {"runs.bin", Bytes(70000, 0x55)},
  };
}

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

class LhaWriterBase : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orv_lhaw_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    w.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                       int32_t c) { codes.push_back(c); };
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::string Arc() const { return (root_ / "t.lzh").string(); }
  void Target() {
    w.SetArchiveFile(Arc());
    w.FileSpec = {(root_ / "src" / "*.*").string()};
  }
  int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
  // lhasa and 7-Zip both accept the archive (each only when it accepts `original`, the
  // archive it was made from: 7-Zip reads no level-3 headers).
  void PeersAccept(const std::string& original = {}) {
    for (const char* tool : {"lhasa t ", "7z t "}) {
      const std::string name(tool, std::string(tool).find(' '));
      if (!Have(name.c_str()) || (!original.empty() && Shell(tool + Quote(original)) != 0)) continue;
      EXPECT_EQ(Shell(tool + Quote(Arc())), 0) << tool;
    }
  }

  fs::path root_;
  TLha w;
  std::vector<int32_t> codes;
};

// ---- every method we write, read back by the peers ---------------------------------------

struct MethodCase {
  TCompressMethod method;
  const char* id;  // the id a compressible member gets
};

class LhaWriterMethods : public LhaWriterBase, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(LhaWriterMethods, PeersExtractTheTreeByteExact) {
  for (const auto& [name, data] : Tree()) Put(root_ / "src" / name, data);
  fs::create_directories(root_ / "src" / "hollow" / "deeper");
  Target();
  w.CompressMethod = GetParam().method;
  w.StoreEmptySubDirs = true;
  ASSERT_EQ(w.Execute(), int(Tree().size()) + 2);  // and the two empty folders
  EXPECT_TRUE(codes.empty());

  std::map<std::string, Member> byName;
  for (Member& m : Members(Arc())) byName[m.h.Name] = std::move(m);
  ASSERT_EQ(byName.size(), Tree().size() + 2);
  for (const auto& [name, data] : Tree()) {
    SCOPED_TRACE(name);
    const Member& m = byName.at(Backslashed(name));
    EXPECT_EQ(m.h.Level, 0);
    EXPECT_EQ(m.h.OrigSize, data.size());
    EXPECT_EQ(m.h.Crc, vro::Crc16(0, data.data(), data.size()));
    EXPECT_EQ(Decode(m), data);
    if (data.empty()) {
      EXPECT_EQ(m.h.MethodId, "-lh0-");
      EXPECT_EQ(m.h.PackedSize, 0u);
    } else if (name == "a/random.bin" || data.size() == 1) {
      EXPECT_EQ(m.h.MethodId, "-lh0-");  // not smaller when encoded: stored
    } else {
      EXPECT_EQ(m.h.MethodId, GetParam().id);
    }
  }
  const Member& folder = byName.at("hollow\\deeper\\");
  EXPECT_EQ(folder.h.MethodId, "-lhd-");
  EXPECT_EQ(folder.h.Attr, 0x10);
  EXPECT_EQ(folder.h.PackedSize + folder.h.OrigSize, 0u);

  PeersAccept();
  if (!Have("lhasa")) GTEST_SKIP() << "lhasa not installed";
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  ASSERT_EQ(Shell("cd " + Quote(out) + " && lhasa xq " + Quote(Arc())), 0);
  for (const auto& [name, data] : Tree()) EXPECT_EQ(lzhtest::ReadFile((out / name).string()), data) << name;
  EXPECT_TRUE(fs::is_directory(out / "hollow" / "deeper"));
  EXPECT_TRUE(byName.count("hollow\\"));

  // Our own reader agrees.
  TUnLha r;
  r.SetArchiveFile(Arc());
  r.FileSpec = {"*.*"};
  EXPECT_EQ(r.Test(), int(Tree().size()) + 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, LhaWriterMethods,
                         ::testing::Values(MethodCase{cmFrozen5, "-lh5-"}, MethodCase{cmFrozen6, "-lh6-"},
                                           MethodCase{cmStore, "-lh0-"}),
                         [](const auto& info) { return std::string(info.param.id).substr(1, 3); });

// "-lh6-" members keep their distances below 16 KiB: a decoder with a 16 KiB window and the
// -lh6- position tree reads them, as does the standard 32 KiB one.
TEST_F(LhaWriterBase, Lh6DistancesStayBelow16KiB) {
  Bytes data = lzhtest::Text(200000, 9);
  const Bytes far = lzhtest::Noise(20000, 5);  // repeats only 20000 bytes later
  for (int i = 0; i < 4; ++i) data.insert(data.end(), far.begin(), far.end());
  Put(root_ / "src" / "far.bin", data);
  Target();
  ASSERT_EQ(w.Execute(), 1);
  const std::vector<Member> list = Members(Arc());
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].h.MethodId, "-lh6-");
  vro::MemorySource in(list[0].data);
  vro::VectorSink out;
  vro::LzhDecode(vro::LzhParams{14, 5}, in, out, data.size());
  EXPECT_EQ(out.data, data);
  EXPECT_EQ(Decode(list[0]), data);
}

TEST_F(LhaWriterBase, HeaderCarriesDateAttributesAndStoredTypes) {
  Put(root_ / "src" / "plain.txt", lzhtest::Text(4000, 7));
  Put(root_ / "src" / "inner.zip", lzhtest::Text(4000, 8));  // stored by its type
  Put(root_ / "src" / "ro.txt", lzhtest::Text(4000, 6));
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(root_ / "src" / "plain.txt", when);
  fs::permissions(root_ / "src" / "ro.txt", fs::perms::owner_write | fs::perms::group_write |
                                                fs::perms::others_write,
                  fs::perm_options::remove);
  Target();
  ASSERT_EQ(w.Execute(), 3);
  std::map<std::string, Member> byName;
  for (Member& m : Members(Arc())) byName[m.h.Name] = std::move(m);
  EXPECT_EQ(byName.at("inner.zip").h.MethodId, "-lh0-");
  EXPECT_EQ(byName.at("plain.txt").h.MethodId, "-lh6-");
  EXPECT_EQ(byName.at("ro.txt").h.Attr & 0x01, 0x01);
  EXPECT_EQ(byName.at("plain.txt").h.Attr & 0x11, 0);
  const auto sys = std::chrono::file_clock::to_sys(when);
  const int64_t unix = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  EXPECT_EQ(byName.at("plain.txt").h.Time, vro::DateTimeToDos(vro::UnixToDateTime(unix)));
  EXPECT_NE(byName.at("plain.txt").h.Time, byName.at("inner.zip").h.Time);

  // daSysDate stamps every new member with the time of writing instead.
  fs::remove(Arc());
  w.DateAttribute = daSysDate;
  const uint32_t before = vro::DateTimeToDos(vro::Now());
  ASSERT_EQ(w.Execute(), 3);
  for (const Member& m : Members(Arc())) EXPECT_GE(m.h.Time, before) << m.h.Name;
}

// ---- level 0 where it holds the member, level 2 beyond ----------------------------------

// The longest name a level-0 header takes beside LHa for UNIX's extension; one byte more
// goes into a level-2 header. Both read back, and the peers take both.
TEST_F(LhaWriterBase, LongNamesGoToLevelTwo) {
  const std::string longest(221, 'n'), longer(222, 'n');
  Put(root_ / "src" / longest, Str("fits"));
  Put(root_ / "src" / longer, Str("level two"));
  Put(root_ / "src" / "short.txt", Str("short"));
  Target();
  EXPECT_EQ(w.Execute(), 3);
  EXPECT_EQ(Count(E_BADFILENAME), 0);
  std::map<std::string, int> levels;
  for (const Member& m : Members(Arc())) levels[m.h.Name] = m.h.Level;
  EXPECT_EQ(levels, (std::map<std::string, int>{{longest, 0}, {longer, 2}, {"short.txt", 0}}));
  PeersAccept();
}

// Names go to the OEM code page where it holds them (level 0); others are stored in UTF-8
// in a level-2 header rather than as something else.
TEST_F(LhaWriterBase, NamesGoToTheOemCodePageOrLevelTwo) {
  Put(root_ / "src" / "caf\xC3\xA9.txt", Str("accent"));       // "café.txt"
  Put(root_ / "src" / "\xE6\x97\xA5\xE6\x9C\xAC.txt", Str("kanji"));  // no code-page 437 form
  Target();
  EXPECT_EQ(w.Execute(), 2);
  EXPECT_EQ(Count(E_BADFILENAME), 0);
  std::map<std::string, int> levels;
  for (const Member& m : Members(Arc())) levels[m.h.Name] = m.h.Level;
  EXPECT_EQ(levels, (std::map<std::string, int>{{"caf\x82.txt", 0}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 2}}));
  TUnLha r;
  r.SetArchiveFile(Arc());
  r.FileSpec = {"*.*"};
  r.ExtractDir = (root_ / "out").string();
  EXPECT_EQ(r.Extract(), 2);
  EXPECT_TRUE(fs::exists(root_ / "out" / "caf\xC3\xA9.txt"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "\xE6\x97\xA5\xE6\x9C\xAC.txt"));
}

TEST_F(LhaWriterBase, FourGiBIsRefusedWithoutReadingIt) {
  Put(root_ / "src" / "small.txt", Str("small"));
  {
    std::ofstream(root_ / "src" / "huge.bin", std::ios::binary);
  }
  std::error_code ec;
  fs::resize_file(root_ / "src" / "huge.bin", uint64_t(1) << 32, ec);  // sparse
  if (ec) GTEST_SKIP() << "no room for a sparse 4 GiB file";
  Target();
  w.Execute();
  EXPECT_EQ(Count(vro::E_LHA_SIZE), 1);
  const std::vector<Member> list = Members(Arc());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].h.Name, "small.txt");
  PeersAccept();
}

// ---- updates keep every other member's bytes ------------------------------------------------

class LhaUpdate : public LhaWriterBase {
 protected:
  void SetUp() override {
    LhaWriterBase::SetUp();
    Put(root_ / "src" / "a.txt", lzhtest::Text(9000, 11));
    Put(root_ / "src" / "b.txt", lzhtest::Text(7000, 12));
    Put(root_ / "src" / "sub" / "c.bin", lzhtest::Noise(3000, 13));
    Target();
    ASSERT_EQ(w.Execute(), 3);
    before_ = RawByName(Arc());
  }
  // Members present both before and now are unchanged byte for byte, except `changed`.
  void OthersKept(const std::string& changed = {}) {
    const auto now = RawByName(Arc());
    for (const auto& [name, raw] : before_) {
      if (name == changed || !now.count(name)) continue;
      EXPECT_EQ(now.at(name), raw) << name;
    }
  }
  std::map<std::string, Bytes> before_;
};

TEST_F(LhaUpdate, AddKeepsTheOthers) {
  Put(root_ / "src" / "d.txt", Str("delta delta delta delta"));
  EXPECT_EQ(w.Execute(), 4);
  EXPECT_EQ(w.Added(), 1);
  const auto now = RawByName(Arc());
  EXPECT_EQ(now.size(), 4u);
  EXPECT_TRUE(now.count("d.txt"));
  OthersKept();
  PeersAccept();
}

TEST_F(LhaUpdate, RefreshReplacesOnlyTheNewerFile) {
  const Bytes fresh = lzhtest::Text(12000, 99);
  Put(root_ / "src" / "b.txt", fresh);
  fs::last_write_time(root_ / "src" / "b.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  w.Switch = swRefresh;
  w.Execute();
  EXPECT_EQ(w.Added(), 1);
  std::map<std::string, Member> byName;
  for (Member& m : Members(Arc())) byName[m.h.Name] = std::move(m);
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(Decode(byName.at("b.txt")), fresh);
  OthersKept("b.txt");
  PeersAccept();
}

TEST_F(LhaUpdate, DeleteDropsOnlyTheNamedMember) {
  w.Switch = swDelete;
  w.FileSpec = {"b.txt"};
  w.Execute();
  EXPECT_EQ(w.Deleted(), 1);
  const auto now = RawByName(Arc());
  EXPECT_EQ(now.size(), 2u);
  EXPECT_FALSE(now.count("b.txt"));
  OthersKept();
  PeersAccept();

  // Deleting the rest leaves the empty-archive form: the end mark alone.
  w.FileSpec = {"*"};
  w.Execute();
  EXPECT_EQ(lzhtest::ReadFile(Arc()), Bytes{0});
}

// Members of other header levels and methods, written by other tools, are copied as stored.
TEST_F(LhaWriterBase, AddToForeignArchivesKeepsTheirMembers) {
  for (const char* fx : {"lzh/jlha_lh6_h2.lzh", "lzh/jlha_lh7_h1.lzh",
                         "lzh/pub_la_test_read_format_lha_header3.lzh",
                         "sfx/pub_lh_lhmelt_sfx_winsfx32_213.exe"}) {
    SCOPED_TRACE(fx);
    const std::string src = std::string(ORV_FIXTURES) + "/" + fx;
    fs::remove(Arc());
    fs::copy_file(src, Arc());
    fs::permissions(Arc(), fs::perms::owner_write, fs::perm_options::add);  // fixtures are read-only
    const std::vector<Member> old = Members(src);
    ASSERT_FALSE(old.empty());
    Put(root_ / "src" / "added.txt", lzhtest::Text(3000, 21));
    Target();
    codes.clear();
    ASSERT_EQ(w.Execute(), int(old.size()) + 1) << ::testing::PrintToString(codes);
    EXPECT_TRUE(codes.empty());
    const std::vector<Member> now = Members(Arc());
    ASSERT_EQ(now.size(), old.size() + 1);
    for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(now[i].raw, old[i].raw) << old[i].h.Name;
    EXPECT_EQ(now.back().h.Name, "added.txt");
    // A self-extractor keeps its program part in front.
    const Bytes a = lzhtest::ReadFile(src), b = lzhtest::ReadFile(Arc());
    const int64_t start = vro::FindLhaStart(a.data(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + start, b.begin()));
    if (std::string(fx).find("sfx") == std::string::npos) PeersAccept(src);
  }
}

TEST_F(LhaWriterBase, DamagedOldArchiveIsNotRewritten) {
  Put(root_ / "src" / "x.txt", Str("x"));
  Bytes arc = lzhtest::ReadFile(std::string(ORV_FIXTURES) + "/lzh/jlha_lh5_h0.lzh");
  arc.resize(arc.size() - 10);  // the last member's data is cut
  Put(Arc(), arc);
  Target();
  EXPECT_EQ(w.Execute(), 0);
  EXPECT_EQ(Count(E_UNEXPECTEDEOF), 1);
  EXPECT_EQ(lzhtest::ReadFile(Arc()), arc);
}

TEST_F(LhaUpdate, ReadListsEveryHeader) {
  std::vector<std::string> names;
  w.Switch = swRead;
  w.OnRead = [&](TZipCommon& z, int32_t, int32_t) { names.push_back(z.CurrentFile); };
  EXPECT_EQ(w.Execute(), 3);
  std::vector<std::string> stored;
  for (const auto& m : Members(Arc())) stored.push_back(m.h.Name);
  EXPECT_EQ(names, stored);  // archive order
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub\\c.bin"}));
}

// ---- renaming in place ------------------------------------------------------------------

// The driver's rename action: members named in `renames` are copied with their new name.
class RenamingLha : public TLha {
 public:
  std::map<std::string, std::string> renames;

 protected:
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override {
    TLha::ReadMembers(old, list);
    for (THeaderEntry& e : list) {
      const auto it = renames.find(e.Name);
      if (it == renames.end()) continue;
      e.Action = THeaderEntry::acCopyRenamed;
      e.NewName = it->second;
    }
  }
};

// Runs the rename action alone on `archive` (no scan: nothing else changes); the result of
// Execute.
int RunRenames(const std::string& archive, std::map<std::string, std::string> renames,
               const decltype(TLha::OnError)& onError) {
  RenamingLha r;
  r.OnError = onError;
  r.SetArchiveFile(archive);
  r.Switch = swDelete;
  r.FileSpec = {"no such member"};
  r.renames = std::move(renames);
  return r.Execute();
}

// The extension types of a level-2 header, in order.
std::vector<uint8_t> Level2ExtTypes(const Bytes& raw) {
  std::vector<uint8_t> types;
  size_t at = 26;  // the first extension's type byte
  for (size_t size = raw[24] | raw[25] << 8; size >= 3 && at + size <= raw.size() + 1;) {
    types.push_back(raw[at]);
    const size_t next = at + size - 2;
    at += size;
    size = raw[next] | raw[next + 1] << 8;
  }
  return types;
}

struct RenameCase {
  const char* fixture;
  const char* newName;
};

class LhaRename : public LhaWriterBase, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(LhaRename, DataAndLevelStayTheNameChanges) {
  const std::string src = std::string(ORV_FIXTURES) + "/" + GetParam().fixture;
  fs::copy_file(src, Arc());
  fs::permissions(Arc(), fs::perms::owner_write, fs::perm_options::add);  // fixtures are read-only
  const std::vector<Member> old = Members(src);
  size_t pick = 0;
  while (pick < old.size() && (old[pick].h.IsDir || old[pick].h.OrigSize == 0)) ++pick;
  ASSERT_LT(pick, old.size());
  ASSERT_EQ(RunRenames(Arc(), {{old[pick].h.Name, GetParam().newName}}, w.OnError), int(old.size()))
      << ::testing::PrintToString(codes);
  EXPECT_TRUE(codes.empty());

  const std::vector<Member> now = Members(Arc());
  ASSERT_EQ(now.size(), old.size());
  for (size_t i = 0; i < old.size(); ++i) {
    if (i != pick) {
      EXPECT_EQ(now[i].raw, old[i].raw);
      continue;
    }
    EXPECT_EQ(vro::LhaNameToUtf8(now[i].h, true), GetParam().newName);
    EXPECT_EQ(now[i].h.Level, old[i].h.Level);
    EXPECT_EQ(now[i].h.CodePage, old[i].h.CodePage);
    if (now[i].h.Level == 2) {  // no UTF-16 copy of the old name is left behind
      for (uint8_t t : Level2ExtTypes(now[i].raw)) EXPECT_TRUE(t != 0x44 && t != 0x45) << int(t);
    }
    EXPECT_EQ(now[i].data, old[i].data);  // the reader checked checksum and header CRC
    EXPECT_EQ(now[i].h.Crc, old[i].h.Crc);
    EXPECT_EQ(now[i].h.Time, old[i].h.Time);
    EXPECT_EQ(now[i].h.Attr, old[i].h.Attr);
    EXPECT_EQ(now[i].h.UnixMode, old[i].h.UnixMode);
    const Bytes data = Decode(now[i]);
    EXPECT_EQ(vro::Crc16(0, data.data(), data.size()), now[i].h.Crc);
  }
  PeersAccept(src);
  // lhasa prints names as stored: compared for ASCII names only.
  const std::string wanted = GetParam().newName;
  if (Have("lhasa") && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c > 0; })) {
    std::string listing;
    FILE* p = ::popen(("lhasa l " + Quote(Arc())).c_str(), "r");
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) listing.append(buf, n);
    if (p) ::pclose(p);
    std::string shown = GetParam().newName;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    EXPECT_NE(listing.find(shown), std::string::npos) << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LhaRename,
    ::testing::Values(RenameCase{"lzh/jlha_lh5_h0.lzh", "renamed\\level0.txt"},
                      RenameCase{"lzh/jlha_lh5_h1.lzh", "renamed\\deeper\\level1.txt"},
                      RenameCase{"lzh/pub_la_test_read_format_lha_header1.lzh", "l1.txt"},
                      RenameCase{"lzh/jlha_lh6_h2.lzh", "renamed\\level2.txt"},
                      RenameCase{"lzh/pub_la_test_read_format_lha_header2.lzh", "top2.txt"},
                      RenameCase{"lzh/pub_la_test_read_format_lha_header3.lzh", "x\\level3.txt"},
                      // Names keep the archive's encoding: jlha's ISO-8859-1 (levels 1 and 2)
                      // and a stated Shift_JIS page, whose UTF-16 copies of the old name go.
                      RenameCase{"lzh/jlha_lh5_h1.lzh", "Grüße\\café.txt"},
                      RenameCase{"lzh/jlha_lh0_h2.lzh", "Übersicht.txt"},
                      RenameCase{"lzh/pub_la_test_read_format_lha_filename_utf16.lzh",
                                 "テスト\\名前.txt"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A renamed symbolic link stays a link to the same target, in every header level.
TEST_F(LhaWriterBase, RenamedSymbolicLinkKeepsItsTarget) {
  for (const char* level : {"0", "1", "2"}) {
    SCOPED_TRACE(level);
    const std::string src =
        std::string(ORV_FIXTURES) + "/lzh/pub_la_test_read_format_lha_header" + level + ".lzh";
    fs::remove(Arc());
    fs::copy_file(src, Arc());
    fs::permissions(Arc(), fs::perms::owner_write, fs::perm_options::add);
    const std::vector<Member> old = Members(src);
    ASSERT_EQ(RunRenames(Arc(), {{"dir2\\symlink1", "dir2\\renamed"}}, w.OnError), int(old.size()));
    EXPECT_TRUE(codes.empty());
    const std::vector<Member> now = Members(Arc());
    ASSERT_EQ(now.size(), old.size());
    ASSERT_EQ(old[2].h.Name, "dir2\\symlink1");
    EXPECT_TRUE(now[2].h.IsLink);
    EXPECT_EQ(now[2].h.Name, "dir2\\renamed");
    EXPECT_EQ(now[2].h.LinkTarget, old[2].h.LinkTarget);
    EXPECT_EQ(now[2].h.UnixMode, old[2].h.UnixMode);
  }
}

TEST(LhaRenameHeader, LimitsFollowTheLevel) {
  const auto first = [](const char* fx) {
    return Members(std::string(ORV_FIXTURES) + "/" + fx).front();
  };
  const Member l0 = first("lzh/jlha_lh5_h0.lzh"), l1 = first("lzh/jlha_lh5_h1.lzh"),
               l2 = first("lzh/jlha_lh6_h2.lzh");
  const Bytes h0(l0.raw.begin(), l0.raw.begin() + l0.h.HeaderSize);
  const Bytes h1(l1.raw.begin(), l1.raw.begin() + l1.h.HeaderSize);
  const Bytes h2(l2.raw.begin(), l2.raw.begin() + l2.h.HeaderSize);
  const std::string longName(240, 'q');
  const auto code = [](const Bytes& raw, const std::string& name) {
    try {
      vro::RenameLhaHeader(raw, name);
      return 0;
    } catch (const E_RAISE& e) {
      return int(e.ECode);
    }
  };
  // One size byte: level 0 and the level-1 base header refuse what level 2 takes.
  EXPECT_EQ(code(h0, longName), E_BADFILENAME);
  EXPECT_EQ(code(h1, longName), E_BADFILENAME);
  EXPECT_EQ(code(h2, longName), 0);
  EXPECT_EQ(code(h0, ""), E_BADFILENAME);
  Bytes broken = h2;
  broken[24] = 2;  // first extension size below its minimum
  EXPECT_EQ(code(broken, "n"), E_BADHEADER);

  // A level-2 header whose size would end in a 0 byte gets one byte of padding.
  for (size_t len = 1; len < 300; ++len) {
    const Bytes b = vro::RenameLhaHeader(h2, std::string(len, 'p'));
    ASSERT_NE(b[0], 0) << len;
    vro::MemorySource in(b);
    vro::TLhaHeader h;
    ASSERT_TRUE(vro::ReadLhaHeader(in, h));
    EXPECT_EQ(h.Name, std::string(len, 'p'));
  }
}

TEST_F(LhaWriterBase, RenamedFolderKeepsItsSeparatorAndLongNamesMoveToLevelTwo) {
  Put(root_ / "src" / "f.txt", Str("file"));
  fs::create_directories(root_ / "src" / "dir");
  Target();
  w.StoreEmptySubDirs = true;
  ASSERT_EQ(w.Execute(), 2);
  const auto old = RawByName(Arc());
  // A name even a level-2 header cannot hold ends the operation with 25245; the archive is
  // left as it was.
  RunRenames(Arc(), {{"dir\\", "folder"}, {"f.txt", std::string(70000, 'f')}}, w.OnError);
  EXPECT_GE(Count(E_BADFILENAME), 1);
  EXPECT_EQ(RawByName(Arc()), old);
  codes.clear();
  const std::string longName(240, 'f');
  RunRenames(Arc(), {{"dir\\", "folder"}, {"f.txt", longName}}, w.OnError);
  EXPECT_TRUE(codes.empty());
  const auto now = RawByName(Arc());
  EXPECT_TRUE(now.count("folder\\"));
  ASSERT_TRUE(now.count(longName));
  EXPECT_EQ(now.at(longName)[20], 2);  // the header's level
  PeersAccept();
}

}  // namespace

namespace {

struct NameCase {
  std::string name;
  bool folder;
  int32_t want;
};

TEST(LhaCheckMemberName, LevelTwoLimit) {
  const std::vector<NameCase> cases = {
      {"plain.txt", false, 0},
      {"dir\\sub\\file.txt", false, 0},
      {std::string(234, 'a'), false, 0},             // level 2
      {std::string(59999, 'a'), false, 0},
      {std::string(60000, 'a'), false, E_BADFILENAME},  // beyond a level-2 header
      {"caf\xC3\xA9.txt", false, 0},
      {"\xE6\x97\xA5.txt", false, 0},                // no code-page 437 form: level 2
  };
  TLha w;
  for (const NameCase& c : cases)
    EXPECT_EQ(w.CheckMemberName(c.name, c.folder), c.want) << c.name.substr(0, 20) << " " << c.folder;
  // Without TranslateOemChar names go to the ANSI code page, which holds other characters.
  w.TranslateOemChar = false;
  EXPECT_EQ(w.CheckMemberName("\xC3\x9F" "a.txt", false), 0);  // "ßa.txt"
}

}  // namespace

// ---- the archive editor and the factory over TLha -----------------------------------------

#include "engine/core/vroArchiveEditor.h"
#include "engine/core/vroFactory.h"

namespace {

class LhaEditor : public LhaWriterBase {
 protected:
  void SetUp() override {
    LhaWriterBase::SetUp();
    ed.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&,
                        int32_t c) { codes.push_back(c); };
  }
  int Index(const std::string& name) {
    for (int i = 0; i < ed.MemberCount(); ++i)
      if (ed.GetMemberName(i) == name) return i;
    return -1;
  }
  TArchiveEditor ed;
};

TEST_F(LhaEditor, RenamesInPlaceKeepingEveryMembersData) {
  Put(root_ / "src" / "a.txt", lzhtest::Text(9000, 31));
  Put(root_ / "src" / "sub" / "b.bin", lzhtest::Noise(2000, 32));
  Put(root_ / "src" / "c.txt", Str("c"));
  fs::create_directories(root_ / "src" / "hollow");
  Target();
  w.StoreEmptySubDirs = true;
  ASSERT_EQ(w.Execute(), 4);
  const std::vector<Member> old = Members(Arc());

  ed.SetArchiveFile(Arc());
  ASSERT_TRUE(ed.OpenNames());
  ASSERT_EQ(ed.MemberCount(), 4);
  const struct {
    const char* From;
    const char* To;
  } renames[] = {{"a.txt", "moved\\deeper\\A.TXT"}, {"hollow\\", "empty\\"}, {"c.txt", "sub\\c.txt"}};
  for (const auto& r : renames) {
    const int i = Index(r.From);
    ASSERT_GE(i, 0) << r.From;
    ASSERT_TRUE(ed.SetMemberName(i, r.To)) << r.To;
  }
  // A name no header can hold is refused when it is set.
  EXPECT_FALSE(ed.SetMemberName(Index("sub\\b.bin"), std::string(70000, 'b')));
  EXPECT_EQ(Count(E_BADFILENAME), 1);
  ASSERT_TRUE(ed.CommitNames());
  EXPECT_EQ(Count(E_BADFILENAME), 1);

  const std::vector<Member> now = Members(Arc());
  ASSERT_EQ(now.size(), old.size());
  std::map<std::string, std::string> moved;
  for (const auto& r : renames) moved[Backslashed(r.From)] = r.To;
  for (size_t i = 0; i < old.size(); ++i) {
    const auto it = moved.find(old[i].h.Name);
    EXPECT_EQ(now[i].h.Name, it == moved.end() ? old[i].h.Name : it->second);
    EXPECT_EQ(now[i].data, old[i].data) << old[i].h.Name;
    EXPECT_EQ(now[i].h.Crc, old[i].h.Crc);
    if (it == moved.end()) {
      EXPECT_EQ(now[i].raw, old[i].raw);
    }
  }
  EXPECT_EQ(ed.GetMemberName(Index("empty\\")), "empty\\");
  PeersAccept();
}

TEST_F(LhaEditor, RenamesInLevelTwoArchives) {
  const std::string src = std::string(ORV_FIXTURES) + "/lzh/jlha_lh6_h2.lzh";
  fs::copy_file(src, Arc());
  fs::permissions(Arc(), fs::perms::owner_write, fs::perm_options::add);
  const std::vector<Member> old = Members(src);
  ed.SetArchiveFile(Arc());
  ASSERT_TRUE(ed.OpenNames());
  const int i = Index("README.txt");
  ASSERT_GE(i, 0);
  ASSERT_TRUE(ed.SetMemberName(i, "docs\\readme-first.txt"));
  ASSERT_TRUE(ed.CommitNames());
  EXPECT_TRUE(codes.empty());
  const std::vector<Member> now = Members(Arc());
  ASSERT_EQ(now.size(), old.size());
  for (size_t k = 0; k < old.size(); ++k) {
    EXPECT_EQ(now[k].data, old[k].data);
    EXPECT_EQ(now[k].h.Level, old[k].h.Level);
    if (int(k) != i) {
      EXPECT_EQ(now[k].raw, old[k].raw);
    }
  }
  EXPECT_EQ(now[size_t(i)].h.Name, "docs\\readme-first.txt");
  PeersAccept(src);
}

TEST(LhaFactory, WritersForLhaTypesAndNames) {
  for (const TArcType t : {atLha, atLzh}) {
    auto w = CreateWriter(t);
    ASSERT_TRUE(w) << ArcTypeName(t);
    EXPECT_NE(dynamic_cast<TLha*>(w.get()), nullptr);
  }
  for (const char* name : {"new.lha", "NEW.LZH", "x.lhz"}) {
    std::string message;
    auto w = CreateCompressor(name, atNA, &message);
    ASSERT_TRUE(w) << name << ": " << message;
    EXPECT_NE(dynamic_cast<TLha*>(w.get()), nullptr) << name;
  }
  // Content decides before the name: an LHA archive named .zip still gets TLha.
  auto w = CreateCompressor("odd.zip", atLha);
  EXPECT_NE(dynamic_cast<TLha*>(w.get()), nullptr);
}

}  // namespace
