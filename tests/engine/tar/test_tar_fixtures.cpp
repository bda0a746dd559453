// Every tar fixture (plain, inside gzip, inside .Z, damaged) read through our header
// reader and decoders and compared with its manifest and with GNU tar's own listing.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/codec/Gzip.h"
#include "engine/codec/UnixCompress.h"
#include "engine/core/vroError.h"
#include "engine/tar/vroTarHeader.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

struct Walked {
  vro::TarEntry Entry;
  std::vector<uint8_t> Data;
};

// TarBytes picks the decoder from the fixture's suffix: ".gz" and ".tgz" go through
// GzipDecompress, ".Z" through UnixDecompress, and any other name comes back exactly as read. For
// example, "tar/bsdtar_ustar.tar.Z" takes the UnixDecompress branch.
std::vector<uint8_t> TarBytes(const std::string& rel) {
  std::vector<uint8_t> raw = ReadFile(Fixture(rel));
  vro::MemorySource src(raw);
  vro::VectorSink out;
  if (rel.ends_with(".gz") || rel.ends_with(".tgz")) {
    vro::GzipDecompress(src, out);
    return out.data;
  }
  if (rel.ends_with(".Z")) {
    vro::UnixDecompress(src, out);
    return out.data;
  }
  return raw;
}

// ReadData is called for every entry, whatever its kind, so the reader has passed that entry's
// data before the next Next. Each entry is stored with a copy of its header and its bytes.
std::vector<Walked> Walk(const std::vector<uint8_t>& tar) {
  vro::MemorySource src(tar);
  vro::TarReader r(src);
  std::vector<Walked> all;
  vro::TarEntry e;
  while (r.Next(e)) {
    vro::VectorSink s;
    r.ReadData(&s);
    all.push_back({e, std::move(s.data)});
  }
  return all;
}

// Folder entries stored without a trailing "/" get one added, so "dir" becomes "dir/". This
// matches the manifest and `tar tf` output. Every other name is returned unchanged.
std::string DisplayName(const vro::TarEntry& e) {
  return e.Kind == vro::TarKind::Folder && !e.Name.ends_with("/") ? e.Name + "/" : e.Name;
}

void ExpectMatches(const Walked& w, const nlohmann::json& m) {
  const auto& e = w.Entry;
  SCOPED_TRACE(m["name"].get<std::string>());
  EXPECT_EQ(DisplayName(e), m["name"].get<std::string>());
  EXPECT_EQ(e.Kind == vro::TarKind::Folder, m["is_dir"].get<bool>());
  // A NUL type flag is compared as "0", so an old-style entry with a zero byte still matches a
  // manifest that writes "0".
  EXPECT_EQ(std::string(1, e.TypeFlag == '\0' ? '0' : e.TypeFlag), m["tar_type"].get<std::string>());
  EXPECT_EQ(IsoUtc(e.MTime), m["mtime"].get<std::string>());
  // For links, only the kind and the target are checked. The function returns before any size or
  // content checks.
  if (m.value("is_link", false)) {
    EXPECT_EQ(e.Kind, vro::TarKind::SymLink);
    EXPECT_EQ(e.LinkName, m["link_target"].get<std::string>());
    return;
  }
  // Only regular files are compared on content. The header's Size and the number of bytes ReadData
  // delivered must both equal the manifest size.
  if (e.Kind == vro::TarKind::File) {
    EXPECT_EQ(e.Size, m["size"].get<uint64_t>());
    EXPECT_EQ(w.Data.size(), m["size"].get<uint64_t>());
    EXPECT_EQ(Sha256Hex(w.Data), m["sha256"].get<std::string>());
    EXPECT_EQ(Crc32Hex(w.Data), m["content_crc32"].get<std::string>());
  }
}

class TarFixture : public testing::TestWithParam<const char*> {};

TEST_P(TarFixture, ListsAndExtractsAsTheManifestSays) {
  const std::string rel = GetParam();
  const auto manifest = Manifest(rel);
  const std::vector<uint8_t> tar = TarBytes(rel);
  const std::vector<Walked> all = Walk(tar);
  const auto& members = manifest["members"];
  // Python's tarfile stops at the end of the first gzip member of a split .tgz; what it
  // listed must still be the start of ours.
  if (manifest.contains("listing_error"))
    ASSERT_GE(all.size(), members.size());
  else
    ASSERT_EQ(all.size(), members.size());
  // Only the first members.size() entries are compared, so when listing_error is set any further
  // entries we read go unchecked.
  for (size_t i = 0; i < members.size(); ++i) ExpectMatches(all[i], members[i]);

  // GNU tar reads the same decompressed stream to the same names.
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar missing";
  TempDir dir;
  const std::string path = (dir.Path / "in.tar").string();
  WriteFile(path, tar);
  std::string listing;
  ASSERT_EQ(RunCmd("tar tf '" + path + "'", &listing), 0);
  std::istringstream lines(listing);
  std::string line;
  size_t i = 0;
  // Line i of tar's listing must equal DisplayName of entry i. ASSERT_LT stops the loop before it
  // indexes past `all`, and the check after the loop catches a listing shorter than ours.
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, all.size());
    EXPECT_EQ(DisplayName(all[i].Entry), line);
  }
  EXPECT_EQ(i, all.size());
}

INSTANTIATE_TEST_SUITE_P(All, TarFixture,
                         testing::Values("tar/bsdtar_pax.tar", "tar/bsdtar_ustar.tar.Z", "tar/gnutar_gnu.tar",
                                         "tar/gnutar_gzip.tar.gz", "tar/gnutar_ustar.tar", "tar/pub_cc_bla.tar.Z",
                                         "tar/pub_la_test_compat_gtar_1.tar", "tar/pub_la_test_compat_gtar_2.tar",
                                         "tar/pub_la_test_compat_gzip_1.tgz"));

// The loop is expected to end by an exception. If Next simply returns false, code stays 0 and the
// E_UNEXPECTEDEOF expectation fails.
TEST(TarFixtureDamaged, TruncatedArchiveKeepsEarlierMembersAndReportsTheEnd) {
  const std::string rel = "damaged/tar_truncated.tar";
  const auto manifest = Manifest(rel);
  std::vector<uint8_t> tar = ReadFile(Fixture(rel));
  vro::MemorySource src(tar);
  vro::TarReader r(src);
  vro::TarEntry e;
  int32_t code = 0;
  size_t i = 0;
  try {
    for (; r.Next(e); ++i) {
      vro::VectorSink s;
      r.ReadData(&s);
      // at(i) throws if the reader yields more members than the manifest lists.
      const auto& m = manifest["members"].at(i);
      EXPECT_EQ(DisplayName(e), m["name"].get<std::string>());
      // Only members the manifest marks "ok" have their SHA-256 compared.
      if (m.value("status", "") == "ok") {
        EXPECT_EQ(Sha256Hex(s.data), m["sha256"].get<std::string>());
      }
    }
  } catch (const E_RAISE& x) {
    code = x.ECode;
  }
  // The ++i of the pass that threw never runs, so i is the position of the member being read when
  // the error was raised.
  EXPECT_EQ(code, E_UNEXPECTEDEOF);
  // The member cut short is the first one the manifest does not call intact.
  ASSERT_LT(i, manifest["members"].size());
  EXPECT_NE(manifest["members"][i].value("status", ""), "ok");
  EXPECT_EQ(DisplayName(e), manifest["members"][i]["name"].get<std::string>());
}

}  // namespace
