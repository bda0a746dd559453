/*
 * Exercises ReadZipDirectory in two ways: real fixture archives are listed and compared field by
 * field with their JSON manifests, and synthetic archives from ziptest::Build are bent to test
 * layouts, damage, name decoding, zip64 and the fallback scan of local headers. Every read goes
 * through Read, which collects the reader's boolean result, the directory it filled and every
 * (code, name) pair passed to OnError into a Result. Tests then check which error codes appeared,
 * the members listed and the Location fields such as ArchiveStart, OffsetAdjust and HeadFlags.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "engine/core/vroError.h"
#include "engine/zip/vroZipDir.h"

namespace {

using vro::TZipDirectory;
using vro::TZipMember;

struct Result {
  bool zip = false;
  TZipDirectory dir;
  // Every reported error in the order the reader raised it, so errors[0] is the first.
  std::vector<std::pair<int32_t, std::string>> errors;
  bool Has(int32_t code) const {
    for (const auto& e : errors)
      if (e.first == code) return true;
    return false;
  }
  const TZipMember* Find(const std::string& name) const {
    for (const auto& m : dir.Members)
      if (m.Name == name) return &m;
    return nullptr;
  }
};

// The handler set here replaces any OnError in the options passed in; it captures r by reference
// and is used only during this call.
Result Read(vro::RandomAccess& in, vro::TZipReadOptions opt = {}) {
  Result r;
  opt.OnError = [&](int32_t code, const std::string& name) { r.errors.emplace_back(code, name); };
  r.zip = vro::ReadZipDirectory(in, opt, r.dir);
  return r;
}

Result ReadBytes(const std::vector<uint8_t>& z, vro::TZipReadOptions opt = {}) {
  vro::MemoryAccess in(z);
  return Read(in, opt);
}

Result ReadFile(const std::filesystem::path& p) {
  vro::FileAccess f;
  EXPECT_TRUE(f.Open(p.string())) << p;
  return Read(f);
}

std::string Slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Lowercase, zero-padded to eight digits, for example 0x1a2b becomes "00001a2b", matching the
// manifests' crc32 strings.
std::string Hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Names whose manifest reading differs from ours for a stated reason.
const std::map<std::pair<std::string, std::string>, std::string> kNameReadings = {
    // Stored in the creator's OEM code page 866 without a UTF-8 marker; OEM here is 437.
    {{"pub_sc_Zip.deflate64.zip", "тест.txt"}, "ΓÑßΓ.txt"},
};

// The manifests keep a lister's quirk for names whose Unicode path holds "\" separators.
std::string ManifestName(const std::string& archive, std::string n) {
  // Separators become "/" and each doubled slash is collapsed, so "a\\/b" becomes "a//b" and then
  // "a/b"; only then is an override looked up.
  std::replace(n.begin(), n.end(), '\\', '/');
  for (size_t i; (i = n.find("//")) != std::string::npos;) n.erase(i, 1);
  auto it = kNameReadings.find({archive, n});
  return it == kNameReadings.end() ? n : it->second;
}

// Compares a listing with a manifest: names, sizes, CRCs and dates of every member.
void ExpectListing(const Result& r, const nlohmann::json& man, const std::string& what) {
  std::map<std::string, const TZipMember*> byName;
  // Folders get a trailing "/" unless their name already ends in a separator, so both "dir" and
  // "dir\\" key as "dir/"; two members with one key would shrink the map and fail the size check.
  for (const auto& m : r.dir.Members) byName[Slashed(m.Name) + (m.Folder && m.Name.back() != '\\' ? "/" : "")] = &m;
  ASSERT_EQ(byName.size(), man["members"].size()) << what;
  for (const auto& e : man["members"]) {
    const std::string name = ManifestName(what, e["name"]);
    auto it = byName.find(name);
    ASSERT_NE(it, byName.end()) << what << ": " << name;
    const TZipMember& m = *it->second;
    EXPECT_EQ(m.UnpackedSize, e["size"].get<uint64_t>()) << what << ": " << name;
    EXPECT_EQ(m.Folder, e.value("is_dir", false)) << what << ": " << name;
    // Optional manifest fields are compared only when present with the expected JSON type.
    if (e.contains("crc32") && e["crc32"].is_string()) {
      EXPECT_EQ(Hex8(m.Crc32), e["crc32"].get<std::string>()) << what << ": " << name;
    }
    if (e.contains("packed_size") && e["packed_size"].is_number()) {
      EXPECT_EQ(m.PackedSize, e["packed_size"].get<uint64_t>()) << what << ": " << name;
    }
    if (e.contains("mtime") && e["mtime"].is_string()) {
      // Listers report either the DOS stamp or the extra field's UTC time.
      const std::string want = e["mtime"];
      const std::string dos = fixture::DosIso(m.DosDateTime);
      // An extra-field UTC time that matches the manifest is accepted; otherwise the DOS stamp
      // must match.
      if (!(m.HasUnixMTime && fixture::UnixIso(m.UnixMTime) == want)) {
        EXPECT_EQ(dos, want) << what << ": " << name;
      }
    }
  }
}

bool IsZipFormat(const nlohmann::json& man) {
  const std::string f = man["format"];
  return f == "zip" || f == "jar" || f == "sfx-zip";
}

TEST(ZipDirFixtures, EveryIntactZipListsAsItsManifest) {
  int listed = 0;
  for (const char* folder : {"zip", "jar", "sfx"}) {
    for (const auto& p : fixture::Archives(folder)) {
      const auto man = fixture::Manifest(p);
      if (!IsZipFormat(man)) continue;
      const Result r = ReadFile(p);
      ASSERT_TRUE(r.zip) << p;
      // LocalScan false means the directory itself was read, not rebuilt from local headers.
      EXPECT_FALSE(r.dir.LocalScan) << p;
      // The streamed message is evaluated only when the check fails, that is when errors is
      // non-empty, so errors[0] is valid there.
      EXPECT_TRUE(r.errors.empty()) << p << ": first error " << r.errors[0].first << " " << r.errors[0].second;
      ExpectListing(r, man, p.filename().string());
      ++listed;
    }
  }
  // Guards against the fixture lookup silently finding too few archives.
  EXPECT_GE(listed, 45);
}

TEST(ZipDirFixtures, SelfExtractorStartsAtItsFirstLocalHeader) {
  const auto p = fixture::Root() / "sfx" / "pub_la_test_read_format_zip_sfx.bin";
  const Result r = ReadFile(p);
  ASSERT_TRUE(r.zip);
  // ArchiveStart must equal the manifest's archive_offset, the length of the executable stub.
  EXPECT_EQ(r.dir.Location.ArchiveStart, fixture::Manifest(p)["archive_offset"].get<int64_t>());
}

TEST(ZipDirFixtures, WrongDirectoryOffsetIsReportedAndCompensated) {
  const auto p = fixture::Root() / "damaged" / "zip_bad_cdir_offset.zip";
  const Result r = ReadFile(p);
  ASSERT_TRUE(r.zip);
  // The bad offset is reported, yet OffsetAdjust stays 0 and the full listing still matches.
  EXPECT_TRUE(r.Has(E_BADHEADER));
  EXPECT_EQ(r.dir.Location.OffsetAdjust, 0);
  ExpectListing(r, fixture::Manifest(p), "zip_bad_cdir_offset");
}

TEST(ZipDirFixtures, DamagedMemberDataStillListsWhole) {
  for (const char* n : {"zip_deflate_flip.zip", "zip_stored_crc_flip.zip"}) {
    const auto p = fixture::Root() / "damaged" / n;
    const Result r = ReadFile(p);
    ASSERT_TRUE(r.zip) << n;
    // Damage inside member data is not visible to listing, so no error is expected.
    EXPECT_TRUE(r.errors.empty()) << n;  // the damage is found by extraction, not by listing
    ExpectListing(r, fixture::Manifest(p), n);
  }
}

TEST(ZipDirFixtures, TruncatedArchiveYieldsTheMembersBeforeTheCut) {
  const auto cut = fixture::Root() / "damaged" / "zip_truncated.zip";
  const Result r = ReadFile(cut);
  ASSERT_TRUE(r.zip);
  EXPECT_TRUE(r.dir.LocalScan);
  EXPECT_TRUE(r.Has(E_UNEXPECTEDEOF));
  const Result whole = ReadFile(fixture::Root() / "zip" / "zip_deflate_fast.zip");
  const uint64_t size = fixture::Manifest(cut)["archive_size"];
  std::set<std::string> expected, got;
  for (const auto& m : whole.dir.Members)
    if (static_cast<uint64_t>(m.DataOffset) + m.PackedSize <= size) expected.insert(m.Name);
  for (const auto& m : r.dir.Members) {
    got.insert(m.Name);
    const TZipMember* w = whole.Find(m.Name);
    ASSERT_NE(w, nullptr) << m.Name;
    EXPECT_EQ(m.Crc32, w->Crc32) << m.Name;
    EXPECT_EQ(m.UnpackedSize, w->UnpackedSize) << m.Name;
    EXPECT_EQ(m.DataOffset, w->DataOffset) << m.Name;
  }
  EXPECT_EQ(got, expected);
  // More than three but fewer than all members confirms that the cut falls in the middle of the
  // archive.
  EXPECT_GT(got.size(), 3u);
  EXPECT_LT(got.size(), whole.dir.Members.size());
}

TEST(ZipDirFixtures, MalformedLocalHeaderIsReportedWithoutMembers) {
  const Result r = ReadFile(fixture::Root() / "damaged" / "pub_la_test_read_format_zip_malformed1.zip");
  EXPECT_TRUE(r.zip);
  EXPECT_TRUE(r.dir.Members.empty());
  EXPECT_FALSE(r.errors.empty());
}

}  // namespace

namespace {

using ziptest::Build;
using ziptest::Member;
using ziptest::Options;

// A plain file, a folder entry with a trailing slash and a 300-byte file; the reader turns "/"
// into "\\".
std::vector<Member> ThreeMembers() {
  return {{"a.txt", "alpha"}, {"dir/", ""}, {"dir/b.bin", std::string(300, 'b')}};
}

// Names in directory order, unsorted.
std::vector<std::string> Names(const Result& r) {
  std::vector<std::string> v;
  for (const auto& m : r.dir.Members) v.push_back(m.Name);
  return v;
}

TEST(ZipDirSynthetic, BareEndRecordIsAnEmptyArchive) {
  const auto z = Build({});
  ASSERT_EQ(z.size(), 22u);
  const Result r = ReadBytes(z);
  EXPECT_TRUE(r.zip);
  EXPECT_TRUE(r.dir.Members.empty());
  EXPECT_TRUE(r.errors.empty());
  // A bare end record still sets both hfCentral and hfEnd, with no members and no errors.
  EXPECT_EQ(r.dir.Location.HeadFlags & (vro::hfCentral | vro::hfEnd), vro::hfCentral | vro::hfEnd);
}

struct LayoutCase {
  const char* what;
  Options opt;
  int64_t archiveStart;
};

class ZipDirLayout : public ::testing::TestWithParam<LayoutCase> {};

// For every layout the stub length shows up as both ArchiveStart and OffsetAdjust, and the archive
// comment is read back unchanged.
TEST_P(ZipDirLayout, ListsEveryMemberAtItsPlace) {
  const LayoutCase& c = GetParam();
  const auto z = Build(ThreeMembers(), c.opt);
  const Result r = ReadBytes(z);
  ASSERT_TRUE(r.zip) << c.what;
  EXPECT_TRUE(r.errors.empty()) << c.what;
  EXPECT_EQ(Names(r), (std::vector<std::string>{"a.txt", "dir\\", "dir\\b.bin"})) << c.what;
  EXPECT_EQ(r.dir.Location.ArchiveStart, c.archiveStart) << c.what;
  EXPECT_EQ(r.dir.Location.OffsetAdjust, c.archiveStart) << c.what;
  EXPECT_EQ(r.dir.Location.Comment, c.opt.comment) << c.what;
  const TZipMember* b = r.Find("dir\\b.bin");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->UnpackedSize, 300u);
  // DataOffset indexes the whole buffer, stub included, so it lands on b.bin's first data byte.
  EXPECT_EQ(z[static_cast<size_t>(b->DataOffset)], 'b');
  EXPECT_TRUE(r.Find("dir\\")->Folder);
}

Options With(std::string comment, size_t stub, bool zip64 = false, bool enc = false) {
  Options o;
  o.comment = std::move(comment);
  o.stub = stub;
  o.zip64End = zip64;
  o.encipherHeaders = enc;
  return o;
}

// Includes the largest 16-bit comment, a comment with a fake end signature the search must not
// stop at, a 200000-byte stub beyond the search window, and zip64 records behind a 70000-byte
// stub.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ZipDirLayout,
    ::testing::Values(LayoutCase{"plain", With("", 0), 0},
                      LayoutCase{"largest comment", With(std::string(65535, 'c'), 0), 0},
                      LayoutCase{"comment holding an end signature", With("xxPK\x05\x06yy", 0), 0},
                      LayoutCase{"short stub", With("", 1000), 1000},
                      LayoutCase{"stub longer than the search window", With("hi", 200000), 200000},
                      LayoutCase{"zip64 records", With("", 0, true), 0},
                      LayoutCase{"zip64 records behind a stub", With("", 70000, true), 70000},
                      LayoutCase{"enciphered headers", With("", 0, false, true), 0}));

// Each case is reported as E_BADHEADER; a wrong count does not change what is listed (three
// members), while a directory size 10 bytes short loses the last entry.
TEST(ZipDirSynthetic, TruncatedOrMiscountedDirectoryIsReported) {
  struct Case {
    const char* what;
    int countDelta;
    int64_t sizeDelta;
    size_t listed;
  } cases[] = {
      {"count says more", 2, 0, 3},
      {"count says fewer", -1, 0, 3},
      {"directory size cuts the last header", 0, -10, 2},
  };
  for (const auto& c : cases) {
    Options o;
    o.entryCountDelta = c.countDelta;
    o.dirSizeDelta = c.sizeDelta;
    const Result r = ReadBytes(Build(ThreeMembers(), o));
    ASSERT_TRUE(r.zip) << c.what;
    EXPECT_TRUE(r.Has(E_BADHEADER)) << c.what;
    EXPECT_EQ(r.dir.Members.size(), c.listed) << c.what;
  }
}

// Rewrites the local-header offset of central entry `index` (no zip64, no stub).
void PointEntryAt(std::vector<uint8_t>& z, size_t index, uint32_t offset) {
  // Reads the end record from the last 22 bytes, so the archive must have no comment.
  vro::TZipEndRecord e;
  e.Parse(&z[z.size() - 22], false);
  size_t pos = e.DirOffset;
  for (size_t i = 0; i < index; ++i)
    pos += 46 + vro::Get16(&z[pos + 28]) + vro::Get16(&z[pos + 30]) + vro::Get16(&z[pos + 32]);
  // The local-header offset field sits at offset 42 of the central header.
  vro::Put32(&z[pos + 42], offset);
}

TEST(ZipDirSynthetic, OverlappingMembersAreRefused) {
  // Two entries naming one local header: the second is refused.
  auto z = Build({{"a.txt", "alpha"}, {"a.txt", "alpha"}, {"c.txt", "gamma"}});
  // Entry 1 now names offset 0, the local header of entry 0, so only entries 0 and 2 are listed.
  PointEntryAt(z, 1, 0);
  Result r = ReadBytes(z);
  EXPECT_EQ(r.dir.Members.size(), 2u);
  EXPECT_TRUE(r.Has(E_BADOFFSET));

  // An entry whose data would cover the next member's header.
  auto big = Build({{"a.txt", std::string(10, 'a')}, {"b.txt", "beta"}});
  vro::TZipEndRecord e;
  e.Parse(&big[big.size() - 22], false);
  // The central packed size sits at offset 20; 40 bytes reach past a.txt's 10 data bytes into
  // b.txt's header, and only a.txt is kept.
  vro::Put32(&big[e.DirOffset + 20], 40);  // packed size of a.txt runs into b.txt's header
  r = ReadBytes(big);
  ASSERT_EQ(r.dir.Members.size(), 1u);
  EXPECT_EQ(r.dir.Members[0].Name, "a.txt");
  EXPECT_TRUE(r.Has(E_BADOFFSET));

  // An entry whose data runs into the central directory.
  auto intoDir = Build({{"a.txt", "alpha"}});
  e.Parse(&intoDir[intoDir.size() - 22], false);
  // 30 bytes for the 5-byte "alpha" reach into the central directory, so nothing is listed.
  vro::Put32(&intoDir[e.DirOffset + 20], 30);
  r = ReadBytes(intoDir);
  EXPECT_TRUE(r.dir.Members.empty());
  EXPECT_TRUE(r.Has(E_BADOFFSET));
}

TEST(ZipDirSynthetic, LocalHeaderMustAgreeWithTheDirectory) {
  std::vector<Member> ms = ThreeMembers();
  // Only the local header says deflate, so a.txt is dropped and named in the first error.
  ms[0].localMethod = 8;
  const Result r = ReadBytes(Build(ms));
  EXPECT_EQ(r.dir.Members.size(), 2u);
  ASSERT_TRUE(r.Has(E_INCONSISTENTLOCAL));
  EXPECT_EQ(r.errors[0].second, "a.txt");
}

TEST(ZipDirSynthetic, NamesAreDecodedByTheirMarkers) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e.txt";  // "Grüße.txt"
  // Info-ZIP Unicode Path extra field: id 0x7075, a 2-byte size, version 1 and the CRC-32 of the
  // stored name, followed by the UTF-8 name.
  std::vector<uint8_t> unicodePath = {0x75, 0x70, 0, 0, 1, 0, 0, 0, 0};
  const std::string stored = "X\x81.txt";  // CP437 0x81 is "ü"
  const uint32_t crc = vro::Crc32(0, stored.data(), stored.size());
  vro::Put32(&unicodePath[5], crc);
  unicodePath.insert(unicodePath.end(), utf8.begin(), utf8.end());
  // The size field excludes the 4-byte id and size prefix.
  vro::Put16(&unicodePath[2], static_cast<uint16_t>(unicodePath.size() - 4));
  std::vector<Member> ms(6);
  ms[0] = {"flag-" + utf8, "1", 0x800};
  ms[1] = {stored, "2"};
  ms[1].centralExtra = unicodePath;
  ms[2] = {"unix-" + utf8, "3"};
  // High byte 3 marks a Unix host, whose names are read as UTF-8 even without bit 11.
  ms[2].madeBy = 0x031E;
  ms[3] = {"dos-" + utf8, "4"};
  ms[4] = {std::string(300, 'n'), "5"};
  ms[5] = {"folder-by-attr", ""};
  // 0x10 is the DOS directory attribute, which makes a member without a trailing slash a folder,
  // except in jar mode.
  ms[5].extAttr = 0x10;
  const Result r = ReadBytes(Build(ms));
  ASSERT_EQ(r.dir.Members.size(), 6u);
  EXPECT_EQ(r.dir.Members[0].Name, "flag-" + utf8);
  EXPECT_EQ(r.dir.Members[1].Name, utf8);
  EXPECT_EQ(r.dir.Members[2].Name, "unix-" + utf8);
  EXPECT_EQ(r.dir.Members[3].Name, "dos-Gr\u251C\u255D\u251C\u0192e.txt");  // CP437 reading
  EXPECT_EQ(r.dir.Members[4].Name.size(), 300u);
  EXPECT_TRUE(r.dir.Members[5].Folder);
  vro::TZipReadOptions jar;
  jar.Jar = true;
  EXPECT_FALSE(ReadBytes(Build(ms), jar).dir.Members[5].Folder);  // jar ignores attributes
}

TEST(ZipDirSynthetic, Zip64ValuesWidenAndOversizedOnesAreRefused) {
  std::vector<Member> ms = ThreeMembers();
  for (auto& m : ms) m.zip64 = true;
  Result r = ReadBytes(Build(ms));
  ASSERT_EQ(r.dir.Members.size(), 3u);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.dir.Members[2].UnpackedSize, 300u);

  // A zip64 value beyond 48 bits is refused.
  std::vector<Member> over = {{"over", "x"}};
  // The 48-bit limit is exceeded by 2^50.
  over[0].centralExtra = ziptest::Zip64Block(uint64_t(1) << 50, 1, 0, true);
  auto zo = Build(over);
  vro::TZipEndRecord e;
  e.Parse(&zo[zo.size() - 22], false);
  // The central uncompressed size at offset 24 is set to the 0xFFFFFFFF marker, so the size must
  // be taken from the oversized block.
  vro::Put32(&zo[e.DirOffset + 24], 0xFFFFFFFF);  // uncompressed size comes from the block
  r = ReadBytes(zo);
  EXPECT_TRUE(r.dir.Members.empty());
  EXPECT_TRUE(r.Has(E_BADHEADER));
}

// A zip64 end record claiming ten million entries for a directory of one: the count is held
// against the directory's size before anything is reserved for it, the directory is
// reported damaged and the member is read from its local header.
TEST(ZipDirSynthetic, ImplausibleEntryCountIsDamageAndReservesNothing) {
  Options o;
  o.zip64End = true;
  // 1 + 9999999 gives a claimed count of ten million for one real entry.
  o.entryCountDelta = 10'000'000 - 1;
  const Result r = ReadBytes(Build({{"a.txt", "alpha"}}, o));
  ASSERT_TRUE(r.zip);
  EXPECT_TRUE(r.Has(E_BADHEADER));
  ASSERT_EQ(r.dir.Members.size(), 1u);
  EXPECT_EQ(r.dir.Members[0].Name, "a.txt");
  // A small capacity shows the claimed count was never reserved.
  EXPECT_LT(r.dir.Members.capacity(), 1000u);
}

TEST(ZipDirSynthetic, ExtraBlockRunningPastTheFieldIsIgnored) {
  std::vector<Member> ms = {{"a.txt", "alpha"}};
  // Id 0x0001 with a size of 0xF0 (240) but only four data bytes: the block is skipped and the
  // size stays 5, the length of "alpha".
  ms[0].centralExtra = {0x01, 0x00, 0xF0, 0x00, 1, 2, 3, 4};  // zip64 block claiming 240 bytes
  const Result r = ReadBytes(Build(ms));
  ASSERT_EQ(r.dir.Members.size(), 1u);
  EXPECT_EQ(r.dir.Members[0].UnpackedSize, 5u);
}

TEST(ZipDirSynthetic, LocalScanFindsDataDescriptorSizes) {
  // A streamed member: zero sizes in its local header, a signed descriptor after its data,
  // and no directory at all.
  std::vector<uint8_t> z = {'P', 'K', 7, 8};
  vro::TZipLocalHeader h;
  // Bit 3 with zero sizes means the sizes are only in the descriptor after the data.
  h.Flags = 0x08;
  h.NameLength = 5;
  uint8_t b[30];
  h.Store(b);
  ziptest::Append(z, b, 30);
  ziptest::Append(z, "s.txt", 5);
  const std::string data = "streamed data";
  ziptest::Append(z, data.data(), data.size());
  uint8_t d[16];
  // The descriptor is 16 bytes: signature, CRC-32, packed size, unpacked size.
  vro::Put32(d, vro::kZipDescriptorSig);
  vro::Put32(d + 4, vro::Crc32(0, data.data(), data.size()));
  vro::Put32(d + 8, static_cast<uint32_t>(data.size()));
  vro::Put32(d + 12, static_cast<uint32_t>(data.size()));
  ziptest::Append(z, d, 16);
  // The second member is plain, with its sizes in the local header.
  h.Flags = 0;
  h.PackedSize = h.UnpackedSize = 3;
  h.Store(b);
  ziptest::Append(z, b, 30);
  ziptest::Append(z, "t.txt", 5);
  ziptest::Append(z, "abc", 3);
  const Result r = ReadBytes(z);
  ASSERT_TRUE(r.zip);
  EXPECT_TRUE(r.dir.LocalScan);
  EXPECT_EQ(r.dir.Location.HeadFlags, vro::hfLocal);
  ASSERT_EQ(Names(r), (std::vector<std::string>{"s.txt", "t.txt"}));
  EXPECT_EQ(r.dir.Members[0].PackedSize, data.size());
  EXPECT_EQ(r.dir.Members[0].Crc32, vro::Crc32(0, data.data(), data.size()));
  // 4 + 30 + 5 = 39: marker, fixed local header and the 5-byte name.
  EXPECT_EQ(r.dir.Members[0].DataOffset, 4 + 30 + 5);

  // The same member with its descriptor lost is reported, and the scan stops there.
  z.resize(4 + 30 + 5 + data.size());
  const Result lost = ReadBytes(z);
  EXPECT_TRUE(lost.dir.Members.empty());
  EXPECT_TRUE(lost.Has(E_BADHEADER));
}

TEST(ZipDirSynthetic, MoreMembersThanTheSixteenBitCountHolds) {
  std::vector<Member> ms;
  // Every seventh file holds "x" and the rest are empty.
  for (int i = 0; i < 70000; ++i) ms.emplace_back("f" + std::to_string(i), i % 7 ? "" : "x");
  for (bool zip64 : {false, true}) {
    Options o;
    o.zip64End = zip64;
    const Result r = ReadBytes(Build(ms, o));
    ASSERT_TRUE(r.zip);
    EXPECT_TRUE(r.errors.empty()) << zip64;
    ASSERT_EQ(r.dir.Members.size(), 70000u) << zip64;
    EXPECT_EQ(r.dir.Members.back().Name, "f69999");
    // Without a zip64 end record the 16-bit count wraps, 70000 % 65536 = 4464, yet all 70000
    // entries are listed from the directory itself.
    EXPECT_EQ(r.dir.Location.EntryCount, zip64 ? 70000u : 70000u % 65536);
  }
}

TEST(ZipDirSynthetic, NothingZipLikeIsNotAZip) {
  // Empty input, ten x's and 100000 'P' bytes must all be rejected as not a ZIP.
  for (const std::string& s : {std::string(), std::string(10, 'x'), std::string(100000, 'P')}) {
    const std::vector<uint8_t> v(s.begin(), s.end());
    EXPECT_FALSE(ReadBytes(v).zip) << s.size();
  }
}

}  // namespace
