// TUnTar, TUnGZip and TUUDecode through the extraction driver: fixtures to disk, nested
// tars, damaged input, and hostile tars that try to write outside the target folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "engine/core/vroError.h"
#include "engine/tar/vroGzip.h"
#include "engine/tar/vroTar.h"
#include "engine/uu/vroUU.h"
#include "tests/engine/core/lister_test_util.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;
namespace fs = std::filesystem;

namespace {

// Each OnError callback is gathered as a pair: the code, and "file | message". Attach replaces any
// OnError handler already set on the component.
struct Reports {
  std::vector<std::pair<int32_t, std::string>> List;
  void Attach(TZipCommon& c) {
    c.OnError = [this](TZipCommon&, const std::string& file, const std::string& msg, const std::string&,
                       int32_t code) { List.emplace_back(code, file + " | " + msg); };
  }
  bool Has(int32_t code) const {
    return std::any_of(List.begin(), List.end(), [&](const auto& r) { return r.first == code; });
  }
};

std::vector<uint8_t> Content(const fs::path& p) { return ReadFile(p.string()); }

// Regular files below `root`, relative, "/" separated.
std::vector<std::string> FilesBelow(const fs::path& root) {
  // The list is sorted so it can be compared with a fixed list. Folders are not counted, only
  // regular files.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each manifest member that is a plain file must exist with the manifest's SHA-256. Folders and
// links are skipped. The final count check makes any extra file on disk fail.
void ExpectTreeMatches(const fs::path& root, const nlohmann::json& members) {
  size_t files = 0;
  for (const auto& m : members) {
    const std::string name = m["name"].get<std::string>();
    if (m["is_dir"].get<bool>() || m.value("is_link", false)) continue;
    ++files;
    EXPECT_EQ(Sha256Hex(Content(root / name)), m["sha256"].get<std::string>()) << name;
  }
  EXPECT_EQ(FilesBelow(root).size(), files);
}

class UnTarFixture : public testing::TestWithParam<const char*> {};

// Plain .tar fixtures go to TUnTar. Compressed ones go to TUnGZip, which is told to extract the
// inner tar, and which records how often it asked and which archive type it switched to.
TEST_P(UnTarFixture, ExtractsEveryMemberToDisk) {
  const std::string rel = GetParam();
  TempDir dir;
  Reports reports;
  int nestedAsked = 0;
  TArcType changed = atNA;
  std::unique_ptr<TCustomDClass> c;
  if (rel.ends_with(".tar")) {
    c = std::make_unique<TUnTar>();
  } else {
    auto g = std::make_unique<TUnGZip>();
    g->OnNestedTarFile = [&](TZipCommon&, const std::string&, bool& untar) {
      ++nestedAsked;
      untar = true;
    };
    g->OnChangeArchive = [&](TZipCommon&, const std::string&, TArcType t) { changed = t; };
    c = std::move(g);
  }
  reports.Attach(*c);
  c->SetArchiveFile(Fixture(rel));
  c->ExtractDir = dir.Path.string();
  c->CreateStoredDirs = true;
  c->FileSpec = {"*.*"};
  const int32_t n = c->Extract();
  const auto manifest = Manifest(rel);
  ExpectTreeMatches(dir.Path, manifest["members"]);
  size_t links = 0;
  // A "./" member names the extraction folder itself, so it is counted out of the members Extract
  // creates.
  size_t roots = 0;  // "./": the extraction folder itself, not a member to make
  for (const auto& m : manifest["members"]) {
    links += m.value("is_link", false) ? 1 : 0;
    roots += m["name"] == "./" ? 1 : 0;
  }
  // Extract returns the number of members created: every manifest member minus links and the "./"
  // root.
  EXPECT_EQ(static_cast<size_t>(n), manifest["members"].size() - links - roots);
  // Links are skipped with exactly one report each, and no other report may appear.
  EXPECT_EQ(reports.List.size(), links);  // each link skipped with a report
  if (links) {
    EXPECT_TRUE(reports.Has(E_SKIPPED));
  }
  // Each compressed fixture holds one tar. It must prompt exactly one nested-tar question and a
  // switch to atTar.
  if (!rel.ends_with(".tar")) {
    EXPECT_EQ(nestedAsked, 1);
    EXPECT_EQ(changed, atTar);
  }
}

INSTANTIATE_TEST_SUITE_P(All, UnTarFixture,
                         testing::Values("tar/bsdtar_pax.tar", "tar/gnutar_gnu.tar", "tar/gnutar_ustar.tar",
                                         "tar/pub_la_test_compat_gtar_1.tar", "tar/pub_la_test_compat_gtar_2.tar",
                                         "tar/gnutar_gzip.tar.gz", "tar/bsdtar_ustar.tar.Z", "tar/pub_cc_bla.tar.Z"));

class UnGZipFixture : public testing::TestWithParam<const char*> {};

TEST_P(UnGZipFixture, ExtractsTheOneMemberUnderItsName) {
  const std::string rel = GetParam();
  TempDir dir;
  TUnGZip g;
  Reports reports;
  reports.Attach(g);
  g.SetArchiveFile(Fixture(rel));
  g.ExtractDir = dir.Path.string();
  g.FileSpec = {"*.*"};
  EXPECT_EQ(g.Extract(), 1);
  // gtest builds the message after << only when the check fails, so at(0) runs only on a non-empty
  // list.
  EXPECT_TRUE(reports.List.empty()) << reports.List.at(0).second;
  const auto manifest = Manifest(rel);
  const auto& m = manifest["members"][0];
  EXPECT_EQ(FilesBelow(dir.Path), std::vector<std::string>{m["name"].get<std::string>()});
  EXPECT_EQ(Sha256Hex(Content(dir.Path / m["name"].get<std::string>())), m["sha256"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(All, UnGZipFixture,
                         testing::Values("gz/7z_gzip.gz", "gz/big.dat.gz", "gz/empty.txt.gz", "gz/manual.txt.gz",
                                         "gz/multi_member.gz", "gz/pigz_zopfli.gz",
                                         "gz/pub_la_test_read_format_raw.data.gz", "Z/big.dat.Z", "Z/manual.txt.Z",
                                         "Z/one.txt.Z", "Z/readme_b11.Z"));

// Whether the handler declines or is absent, the .tgz gives the inner tar as one file,
// test-split.taraa. Only the missing handler is reported, with E_REQUIREDEVENT.
TEST(UnGZip, NestedTarDeclinedOrUnansweredGivesTheTarItself) {
  for (bool handler : {true, false}) {
    TempDir dir;
    TUnGZip g;
    Reports reports;
    reports.Attach(g);
    if (handler) g.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = false; };
    g.SetArchiveFile(Fixture("tar/pub_la_test_compat_gzip_1.tgz"));
    g.ExtractDir = dir.Path.string();
    g.FileSpec = {"*.*"};
  g.FileSpec = {"*.*"};
    EXPECT_EQ(g.Extract(), 1);
    EXPECT_EQ(FilesBelow(dir.Path), std::vector<std::string>{"test-split.taraa"});
    EXPECT_EQ(reports.Has(E_REQUIREDEVENT), !handler);
  }
}

// A corrupt .gz and a corrupt .Z must both give a count of 0, leave no file, even a partial one,
// and report at least once.
TEST(UnGZip, DamagedStreamsLeaveNoFileAndAreReported) {
  for (const char* rel : {"damaged/gz_flip.gz", "damaged/compress_b9_toolbug.Z"}) {
    TempDir dir;
    TUnGZip g;
    Reports reports;
    reports.Attach(g);
    g.SetArchiveFile(Fixture(rel));
    g.ExtractDir = dir.Path.string();
    g.FileSpec = {"*.*"};
  g.FileSpec = {"*.*"};
    EXPECT_EQ(g.Extract(), 0) << rel;
    EXPECT_TRUE(FilesBelow(dir.Path).empty()) << rel;
    EXPECT_FALSE(reports.List.empty()) << rel;
  }
}

// ---- a tar read out of a gzip is only as good as the whole gzip stream --------------------

const TarMembers kSmallMembers = {
    {"text.txt", "hello, this is a small text file\nwith two lines of text in it.\n"},
    {"second.txt", std::string(300, 'x') + "\nthe second member ends here\n"}};

// TUnGZip set up as the plug-in sets it up (a tar inside is extracted as its members):
// tests, or extracts to `dest` over existing files.
struct GzRun {
  // Count holds Extract's or Test's return value. Ends gets one entry per OnEnd call, with the
  // file name and its pass flag.
  int32_t Count = 0;
  Reports Errors;
  std::vector<std::pair<std::string, bool>> Ends;
};

// With no dest, the run only tests and writes nothing. With a dest, it extracts there, replacing
// existing files without asking. Either way an inner tar is always opened as members.
GzRun RunUnGZip(const fs::path& archive, const fs::path* dest) {
  GzRun r;
  TUnGZip g;
  r.Errors.Attach(g);
  g.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  g.OnEnd = [&r](TZipCommon&, const std::string& f, bool pass) { r.Ends.emplace_back(f, pass); };
  g.SetArchiveFile(archive.string());
  g.FileSpec = {"*.*"};
  g.ConfirmOverwrites = false;
  g.OverwriteMode = omOverwrite;
  if (dest) g.ExtractDir = dest->string();
  r.Count = dest ? g.Extract() : g.Test();
  return r;
}

// Raw Deflate `body` inflates completely (no error, no missing input) to `want`'s length
// but other bytes: damage that only the trailer's CRC-32 can tell.
bool InflatesToOtherBytes(const std::vector<uint8_t>& body, const std::vector<uint8_t>& want) {
  // windowBits -15 inflates raw Deflate with no zlib or gzip wrapper. The extra 1024 bytes of room
  // let a longer output show up as a size mismatch rather than stop at the buffer's end.
  z_stream zs{};
  inflateInit2(&zs, -15);
  std::vector<uint8_t> out(want.size() + 1024);
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // A single Z_FINISH call returns Z_STREAM_END only when the stream ended within the input given.
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END && out.size() == want.size() && out != want;
}

// gzip -t is the reference. When it accepts a damaged file, all two members must be tested and
// extracted with no report. When it rejects one, fewer than two must pass, with a report, and no
// existing file may be left half-written.
TEST(UnGZipNestedTar, DamageGzipFindsIsNeverPassedNorExtracted) {
  if (!HaveTool("gzip")) GTEST_SKIP() << "gzip is the oracle";
  const std::vector<uint8_t> tar = SmallTar(kSmallMembers);
  const std::vector<uint8_t> good = GzipPieces(tar);
  // The first Deflate byte follows the 10 fixed header bytes and the NUL-terminated name
  // "small.tar": 10 + 9 + 1 = 20.
  const size_t body = 10 + std::string("small.tar").size() + 1;  // first Deflate byte
  // The last 8 bytes are the gzip trailer, CRC-32 and length, so they are left out of the raw
  // Deflate data.
  const std::vector<uint8_t> deflate(good.begin() + body, good.end() - 8);

  // One flipped bit per byte of the Deflate data and the trailer, the bit moving along,
  // and one flip that still inflates cleanly to bytes of the right length.
  std::vector<std::pair<size_t, int>> flips;
  // One flip for each byte from the Deflate start through the trailer, at bit i % 8. For example,
  // byte 20 gets bit 4 and byte 27 gets bit 3.
  for (size_t i = body; i < good.size(); ++i) flips.emplace_back(i, static_cast<int>(i % 8));
  bool silent = false;
  // The search stops at the first flip that inflates cleanly to a tar of the right length but
  // other bytes. Only the trailer's CRC-32 can reject that one.
  for (size_t i = 0; i < deflate.size() && !silent; ++i)
    for (int bit = 0; bit < 8 && !silent; ++bit) {
      auto d = deflate;
      d[i] ^= static_cast<uint8_t>(1 << bit);
      if ((silent = InflatesToOtherBytes(d, tar))) flips.emplace_back(body + i, bit);
    }
  ASSERT_TRUE(silent) << "no flip inflates cleanly: the table misses the case that matters most";

  TempDir dir;
  size_t damaged = 0;
  for (size_t k = 0; k < flips.size(); ++k) {
    const auto [at, bit] = flips[k];
    auto bytes = good;
    bytes[at] ^= static_cast<uint8_t>(1 << bit);
    // The two names alternate so both .tgz and .tar.gz are taken as a tar inside gzip.
    const fs::path archive = dir.Path / (k % 2 ? "m.tgz" : "m.tar.gz");
    WriteFile(archive.string(), bytes);
    const bool gzipOk = RunCmd("gzip -t '" + archive.string() + "' 2>/dev/null") == 0;
    damaged += !gzipOk;
    SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit) + (gzipOk ? " (gzip: fine)" : ""));

    const GzRun test = RunUnGZip(archive, nullptr);
    if (gzipOk) {
      EXPECT_EQ(test.Count, 2);
      EXPECT_TRUE(test.Errors.List.empty());
    } else {
      EXPECT_LT(test.Count, 2);
      EXPECT_FALSE(test.Errors.List.empty());
    }

    // Existing files stay as they were unless the member's own content replaces them.
    const fs::path out = dir.Path / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Each member's target is first filled with "old", so an untouched file can be told from a
    // replaced or damaged one.
    for (const auto& [name, data] : kSmallMembers) WriteFile((out / name).string(), old);
    const GzRun extract = RunUnGZip(archive, &out);
    int32_t placed = 0;
    for (const auto& [name, data] : kSmallMembers) {
      const auto now = Content(out / name);
      const bool right = now == std::vector<uint8_t>(data.begin(), data.end());
      // Each file is either the member's exact content or still "old". Nothing in between is
      // allowed.
      EXPECT_TRUE(right || now == old) << name;
      if (gzipOk) {
        EXPECT_TRUE(right) << name;
      }
      placed += right;
    }
    // The returned count must equal the files that actually got their right content.
    EXPECT_EQ(extract.Count, placed);
    // Only the two member names may remain. Any other file left behind from the extraction would
    // show here.
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"second.txt", "text.txt"}));  // no temporary left
  }
  // More than half the flips must be rejected by gzip. Otherwise the flip table would mostly test
  // harmless changes.
  EXPECT_GT(damaged, flips.size() / 2);
}

// Cut lists of 0, 1 and 3 offsets give 1, 2 and 4 gzip members; the trace shows that count. Cut
// 100 lands inside the first 512-byte header. Each must extract and test byte-exact, as from one
// stream.
TEST(UnGZipNestedTar, WholeAndConcatenatedStreamsExtractByteExact) {
  const std::vector<uint8_t> tar = SmallTar(kSmallMembers);
  // Cut inside a header and inside the second member's data.
  for (const auto& cuts : {std::vector<size_t>{}, std::vector<size_t>{700}, std::vector<size_t>{100, 1200, 1300}}) {
    SCOPED_TRACE(cuts.size() + 1);
    TempDir dir;
    const fs::path archive = dir.Path / "s.tar.gz";
    WriteFile(archive.string(), GzipPieces(tar, cuts));
    const fs::path out = dir.Path / "out";
    const GzRun extract = RunUnGZip(archive, &out);
    EXPECT_EQ(extract.Count, 2);
    EXPECT_TRUE(extract.Errors.List.empty());
    for (const auto& [name, data] : kSmallMembers)
      EXPECT_EQ(Content(out / name), std::vector<uint8_t>(data.begin(), data.end())) << name;
    EXPECT_EQ(RunUnGZip(archive, nullptr).Count, 2);
  }
}

// ---- a gzip file is one file however many members it has; odd headers -----------------

TEST(UnGZip, SeveralMembersAreOneFileToTheListerTestAndExtraction) {
  // Cuts at 11 and 40 make three gzip members, with the name only in the first header. gzip -dc
  // confirms that their concatenation is the whole text.
  if (!HaveTool("gzip")) GTEST_SKIP() << "gzip -dc is the oracle";
  const std::string text = "first part\nsecond part, a little longer\nthird\n";
  TempDir dir;
  const fs::path archive = dir.Path / "three.gz";
  const std::vector<uint8_t> bytes = GzipPieces({text.begin(), text.end()}, {11, 40}, "three.txt");
  WriteFile(archive.string(), bytes);
  std::string whole;
  ASSERT_EQ(RunCmd("gzip -dc '" + archive.string() + "'", &whole), 0);
  ASSERT_EQ(whole, text);

  const listertest::Run listed = listertest::List(archive.string());
  EXPECT_TRUE(listed.Errors.empty());
  ASSERT_EQ(listed.Members.size(), 1u);
  const vro::TEntry& e = listed.Members[0].Entry;
  // The lister shows one entry with the first header's name, the total unpacked size, the whole
  // file as packed size, and one CRC-32 over all the content.
  EXPECT_EQ(e.FileName, "three.txt");  // the first header's name
  EXPECT_EQ(e.UnpackedSize, whole.size());
  EXPECT_EQ(e.PackedSize, bytes.size());
  EXPECT_EQ(e.FileCRC, vro::Crc32(0, whole.data(), whole.size()));
  EXPECT_EQ(listed.TotalFiles, 1);
  EXPECT_EQ(listed.TotalUnpacked, static_cast<int64_t>(whole.size()));

  EXPECT_EQ(RunUnGZip(archive, nullptr).Count, 1);
  const fs::path out = dir.Path / "out";
  const GzRun extract = RunUnGZip(archive, &out);
  EXPECT_EQ(extract.Count, 1);
  // Extraction ends exactly once, for that one file, with pass set.
  EXPECT_EQ(extract.Ends, (std::vector<std::pair<std::string, bool>>{{"three.txt", true}}));
  EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"three.txt"});
  EXPECT_EQ(Content(out / "three.txt"), std::vector<uint8_t>(whole.begin(), whole.end()));
}

TEST(UnGZip, OverlongOrEndlessStoredNames) {
  TempDir dir;
  const std::string text = "the content\n";
  // A name beyond the limit is no file name: the content comes out under the archive's.
  const fs::path longName = dir.Path / "long.gz";
  // A stored name of kGzMaxField + 1 bytes is dropped without an error. The content is named after
  // the archive without ".gz", so "long".
  WriteFile(longName.string(), GzipPieces({text.begin(), text.end()}, {}, std::string(vro::kGzMaxField + 1, 'n')));
  const listertest::Run listed = listertest::List(longName.string());
  EXPECT_TRUE(listed.Errors.empty());
  ASSERT_EQ(listed.Members.size(), 1u);
  EXPECT_EQ(listed.Members[0].Entry.FileName, "long");
  EXPECT_EQ(listed.Members[0].Entry.UnpackedSize, text.size());
  const fs::path out = dir.Path / "out";
  EXPECT_EQ(RunUnGZip(longName, &out).Count, 1);
  EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"long"});

  // A name that never ends runs into the end of the file: a damaged header, said so.
  std::vector<uint8_t> endless = {0x1F, 0x8B, 8, vro::kGzFName, 0, 0, 0, 0, 0, 3};
  // A header with the name flag set, followed by 1 MiB of 'n' with no terminating NUL, and no data
  // or trailer. Both the lister and Test must report E_UNEXPECTEDEOF and yield nothing.
  endless.resize(endless.size() + (1 << 20), 'n');
  const fs::path endlessName = dir.Path / "endless.gz";
  WriteFile(endlessName.string(), endless);
  const listertest::Run none = listertest::List(endlessName.string());
  EXPECT_TRUE(none.Members.empty());
  EXPECT_TRUE(none.HasError(E_UNEXPECTEDEOF));
  const GzRun test = RunUnGZip(endlessName, nullptr);
  EXPECT_EQ(test.Count, 0);
  EXPECT_TRUE(test.Errors.Has(E_UNEXPECTEDEOF));
}

// Each fixture must decode to exactly the manifest's files, with matching SHA-256 and no report.
// Among them is a file holding two encoded files.
TEST(UUDecodeComponent, ExtractsEveryFixtureFile) {
  for (const char* rel : {"uu/deep.xxe", "uu/mime_base64.eml", "uu/random.b64", "uu/readme.uue", "uu/two_files.uue"}) {
    SCOPED_TRACE(rel);
    TempDir dir;
    TUUDecode u;
    Reports reports;
    reports.Attach(u);
    u.SetArchiveFile(Fixture(rel));
    u.ExtractDir = dir.Path.string();
    u.FileSpec = {"*.*"};
    const auto manifest = Manifest(rel);
    const auto& members = manifest["members"];
    EXPECT_EQ(u.Extract(), static_cast<int32_t>(members.size()));
    EXPECT_TRUE(reports.List.empty());
    for (const auto& m : members)
      EXPECT_EQ(Sha256Hex(Content(dir.Path / m["name"].get<std::string>())), m["sha256"].get<std::string>());
  }
}

// A tar that tries to escape: a link out of the target, a file written "through" it, a
// hard link, "../" and absolute names, and a device node.
std::vector<uint8_t> HostileTar(const std::string& outside) {
  std::vector<uint8_t> out;
  // A normal header is built, then its last 512-byte block is changed. Any earlier blocks from
  // TarBuildHeader are kept unchanged.
  auto add = [&](const std::string& name, char type, const std::string& data, const std::string& link = {}) {
    vro::TarWriteEntry e;
    e.Name = name;
    e.Size = data.size();
    auto h = vro::TarBuildHeader(e);
    uint8_t* b = h.data() + h.size() - 512;
    b[156] = static_cast<uint8_t>(type);
    // The link target goes into the 100-byte link-name field at offset 157 and is cut at 100
    // bytes.
    std::memcpy(b + 157, link.data(), std::min<size_t>(100, link.size()));
    // The checksum is recomputed over the changed block with its own field counted as spaces. It
    // is written as six octal digits and a NUL, leaving the eighth byte a space.
    std::memset(b + 148, ' ', 8);
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += b[i];
    std::snprintf(reinterpret_cast<char*>(b + 148), 8, "%06o", sum & 0777777);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + vro::TarPadding(data.size()), 0);
  };
  // A symbolic link pointing outside comes first, so the next member could write through it if the
  // link had been made.
  add("evil", '2', "", outside);
  add("evil/planted.txt", '0', "through the link");
  add("hard", '1', "", outside + "/victim.txt");
  add("../escape.txt", '0', "dot dot");
  // The absolute name is the real outside folder's path.
  add(outside + "/absolute.txt", '0', "absolute");
  add("dev", '3', "");
  // The one harmless member, which must still be extracted despite the others.
  add("ok.txt", '0', "fine");
  out.resize(out.size() + vro::TarTrailerSize(out.size()), 0);
  return out;
}

TEST(UnTarHostile, NothingIsWrittenOutsideTheTarget) {
  TempDir dir;
  const fs::path outside = dir.Path / "outside";
  const fs::path target = dir.Path / "target";
  fs::create_directories(outside);
  fs::create_directories(target);
  WriteFile((outside / "victim.txt").string(), {'v'});
  const std::string tarPath = (dir.Path / "hostile.tar").string();
  WriteFile(tarPath, HostileTar(outside.string()));

  TUnTar t;
  Reports reports;
  reports.Attach(t);
  t.SetArchiveFile(tarPath);
  t.ExtractDir = target.string();
  t.FileSpec = {"*.*"};
  t.CreateStoredDirs = true;
  // The return value is not checked here. The checks below look only at what ended up on disk and
  // at the reports.
  t.Extract();
  EXPECT_EQ(FilesBelow(outside), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(Content(outside / "victim.txt"), std::vector<uint8_t>{'v'});
  EXPECT_FALSE(fs::exists(dir.Path / "escape.txt"));
  EXPECT_FALSE(fs::is_symlink(target / "evil"));
  EXPECT_TRUE(fs::exists(target / "ok.txt"));
  EXPECT_TRUE(reports.Has(E_SKIPPED));
  // Whatever was written stayed below the target.
  for (const auto& f : FilesBelow(dir.Path))
    EXPECT_TRUE(f.rfind("target/", 0) == 0 || f == "hostile.tar" || f == "outside/victim.txt") << f;
}

// Here the symbolic link already exists in the target before extraction. A member whose path runs
// through it must not be created, and either refusal code is accepted.
TEST(UnTarHostile, ALinkAlreadyInTheTargetIsNotFollowed) {
  TempDir dir;
  const fs::path outside = dir.Path / "outside";
  const fs::path target = dir.Path / "target";
  fs::create_directories(outside);
  fs::create_directories(target);
  fs::create_directory_symlink(outside, target / "evil");
  const std::string tarPath = (dir.Path / "t.tar").string();
  std::vector<uint8_t> tar;
  vro::TarWriteEntry e;
  e.Name = "evil/planted.txt";
  e.Size = 4;
  // One header, then 4 bytes of data, padding to 512, and the trailer.
  tar = vro::TarBuildHeader(e);
  tar.insert(tar.end(), {'b', 'a', 'd', '!'});
  tar.resize(tar.size() + vro::TarPadding(4), 0);
  tar.resize(tar.size() + vro::TarTrailerSize(tar.size()), 0);
  WriteFile(tarPath, tar);
  TUnTar t;
  Reports reports;
  reports.Attach(t);
  t.SetArchiveFile(tarPath);
  t.ExtractDir = target.string();
  t.FileSpec = {"*.*"};
  EXPECT_EQ(t.Extract(), 0);
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
  EXPECT_TRUE(reports.Has(E_LINKREFUSED) || reports.Has(E_UNSAFEPATH));
}

}  // namespace
