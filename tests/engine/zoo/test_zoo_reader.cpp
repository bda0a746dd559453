// TUnZoo on the extraction driver: every ZOO fixture extracted byte-exact and tested, and
// copies of one with its directory damaged the ways the reader must survive.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroError.h"
#include "engine/zoo/vroZoo.h"
#include "engine/zoo/vroZooHeader.h"
#include "engine/zoo/vroZooLzw.h"
#include "tests/engine/arc_zoo_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

class ZooFixture : public ::testing::TestWithParam<fs::path> {};

// The member count from the manifest must match both Extract and Test, with no error reported in
// between.
TEST_P(ZooFixture, ExtractsAndTestsEveryMemberByteExact) {
  const fs::path root = arczootest::Scratch();
  const json j = fixture::Manifest(GetParam());
  TUnZoo reader;
  arczootest::Errors errors;
  errors.Attach(reader);
  reader.SetArchiveFile(GetParam().string());
  reader.ExtractDir = (root / "out").string();
  reader.FileSpec = {"*.*"};
  EXPECT_EQ(reader.Extract(), int(j["members"].size()));
  EXPECT_TRUE(errors.codes.empty()) << errors.codes.front();
  arczootest::ExpectManifest(j, root / "out");
  EXPECT_EQ(reader.Test(), int(j["members"].size()));
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(All, ZooFixture, ::testing::ValuesIn(arczootest::FixturesOf({"zoo"}, {"zoo"})),
                         arczootest::ParamName);

// The directory entries of an archive: position and path.
struct Entry {
  size_t pos;
  std::string path;
};
// Follows the chain of entries from FirstEntry. It stops when an entry cannot be read or its Next
// does not move forward, so a damaged chain ends the walk instead of looping; an unreadable
// archive header gives an empty list.
std::vector<Entry> Entries(const Bytes& b) {
  vro::MemoryAccess in(b);
  vro::TZooArchive a;
  std::vector<Entry> out;
  if (!vro::ReadZooArchive(in, 0, a)) return out;
  vro::TZooEntry z;
  for (uint64_t pos = a.FirstEntry; vro::ReadZooEntry(in, pos, z) && z.Next > pos; pos = z.Next)
    out.push_back({size_t(pos), vro::ZooEntryPath(z)});
  return out;
}

// Writes `v` little-endian at `at`.
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST(ZooDamaged, EachDamageCostsOnlyWhatItMust) {
  const fs::path src = fixture::Root() / "zoo" / "zoo_lzd.zoo";
  const Bytes original = lzhtest::ReadFile(src.string());
  const std::vector<Entry> entries = Entries(original);
  ASSERT_GE(entries.size(), 4u);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::vector<int32_t> errors;
    std::vector<size_t> absent;  // indexes into entries
    bool nothing = false;        // no member at all
  };
  // Offset 6 of an entry holds its next-entry position, as the first two cases use; `absent` lists
  // which of the first four entries must be missing after extraction.
  const Case cases[] = {
      {"the second entry points back at the first",
       [&](Bytes& b) { Set32(b, entries[1].pos + 6, uint32_t(entries[0].pos)); }, {E_BADHEADER}, {2, 3}},
      {"an entry points at itself", [&](Bytes& b) { Set32(b, entries[0].pos + 6, uint32_t(entries[0].pos)); },
       {E_BADHEADER}, {1, 2, 3}},
      {"a deleted entry", [&](Bytes& b) { b[entries[1].pos + 30] = 1; }, {}, {1}},
      {"an unknown method", [&](Bytes& b) { b[entries[2].pos + 5] = 9; }, {E_UNSUPPORTEDMETHOD}, {2}},
      {"an entry without its tag", [&](Bytes& b) { b[entries[2].pos] ^= 0xFF; }, {E_BADHEADER}, {2, 3}},
      {"a header whose negation does not match", [&](Bytes& b) { b[28] ^= 1; }, {E_BADHEADER}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = arczootest::Scratch();
    Bytes b = original;
    c.damage(b);
    arczootest::WriteFile(root / "t.zoo", b);
    TUnZoo reader;
    arczootest::Errors errors;
    errors.Attach(reader);
    reader.SetArchiveFile((root / "t.zoo").string());
    reader.ExtractDir = (root / "out").string();
    reader.FileSpec = {"*.*"};
    reader.Extract();
    EXPECT_EQ(errors.codes, c.errors);
    // Only the first four entries are checked, which the ASSERT_GE above guarantees exist.
    for (size_t i = 0; i < 4; ++i) {
      const bool absent = c.nothing || std::find(c.absent.begin(), c.absent.end(), i) != c.absent.end();
      EXPECT_EQ(fs::exists(root / "out" / entries[i].path), !absent) << entries[i].path;
    }
    fs::remove_all(root);
  }
}

// LSB-first 9-bit codes.
Bytes Codes9(std::initializer_list<uint32_t> codes) {
  Bytes b;
  uint32_t acc = 0;
  int n = 0;
  // Each code's nine bits are placed above the pending bits, and full bytes are emitted low first;
  // e.g. 256 then 'a' gives 0x00, 0xC3 with two bits still pending, and the last partial byte is
  // zero-padded.
  for (uint32_t c : codes) {
    acc |= c << n;
    n += 9;
    while (n >= 8) b.push_back(uint8_t(acc)), acc >>= 8, n -= 8;
  }
  if (n) b.push_back(uint8_t(acc));
  return b;
}

TEST(ZooLzw, DecodesAndRefusesDamage) {
  struct Case {
    Bytes in;
    std::string out;
    int32_t error;
  };
  const Case cases[] = {
      {Codes9({256, 'a', 'b', 258, 260, 257}), "abababa", 0},  // 260 is the string being defined
      {Codes9({256, 'a', 256, 'b', 257}), "ab", 0},
      {Codes9({256, 'a', 'b'}), "", E_UNEXPECTEDEOF},  // no end code
      {Codes9({256, 'a', 300, 257}), "", E_CORRUPTINPUT},  // beyond the next free code
      {Codes9({256, 258, 257}), "", E_CORRUPTINPUT},  // no literal after a clear
  };
  for (const Case& c : cases) {
    vro::MemorySource in(c.in);
    vro::VectorSink out;
    int32_t error = 0;
    // The decoder signals failure by throwing E_RAISE; error stays 0 on success, and only then is
    // the output compared.
    try {
      vro::ZooLzwDecode(in, out);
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
