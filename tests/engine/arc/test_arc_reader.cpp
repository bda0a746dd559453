// TUnArc on the extraction driver: every ARC fixture extracted byte-exact and tested, and
// small hand-made archives for the damage real and hostile files carry.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/arc/vroArc.h"
#include "engine/arc/vroArcDecode.h"
#include "engine/core/vroError.h"
#include "tests/engine/arc_zoo_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// Each parameter is one fixture archive path, and its manifest beside it supplies the expected
// members, hashes and any password.
class ArcFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(ArcFixture, ExtractsAndTestsEveryMemberByteExact) {
  const fs::path root = arczootest::Scratch();
  const json j = fixture::Manifest(GetParam());
  TUnArc reader;
  arczootest::Errors errors;
  errors.Attach(reader);
  reader.SetArchiveFile(GetParam().string());
  reader.ExtractDir = (root / "out").string();
  reader.FileSpec = {"*.*"};
  // A password is set only when the manifest holds a string, so fixtures without one run with the
  // reader's default Password.
  if (j["password"].is_string()) reader.Password = j["password"].get<std::string>();
  EXPECT_EQ(reader.Extract(), int(j["members"].size()));
  // The streamed front() is evaluated only when the expectation fails, so it is reached only when
  // codes is non-empty.
  EXPECT_TRUE(errors.codes.empty()) << errors.codes.front();
  arczootest::ExpectManifest(j, root / "out");
  // Test runs over the same archive after extraction and must count the same members as Extract
  // did.
  EXPECT_EQ(reader.Test(), int(j["members"].size()));
  fs::remove_all(root);
}

// Fixtures are taken from the "arc" and "sfx" folders, keeping only manifests whose format is
// "arc" or "sfx-arc"; ParamName turns each file name into an alphanumeric test name.
INSTANTIATE_TEST_SUITE_P(All, ArcFixture,
                         ::testing::ValuesIn(arczootest::FixturesOf({"arc", "sfx"}, {"arc", "sfx-arc"})),
                         arczootest::ParamName);

// ARC marks no member as protected: the password is asked for only for members that fail
// their check without one, and proven by their CRC.
TEST(ArcPassword, AskedOnlyForMembersThatNeedOne) {
  struct Case {
    const char* fixture;
    std::vector<std::string> answers;  // one per request
    int extracted;
    int asked;
  };
  const Case cases[] = {
      {"arc/arc_pw.arc", {"secret"}, 3, 1},  // the password that fitted is tried first after
      {"arc/arc_pw.arc", {"wrong", "secret"}, 3, 2},  // asked again
      {"arc/arc_def.arc", {}, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path root = arczootest::Scratch();
    TUnArc reader;
    reader.SetArchiveFile((fixture::Root() / c.fixture).string());
    reader.ExtractDir = (root / "out").string();
    reader.FileSpec = {"*.*"};
    int asked = 0;
    // Answers are handed out in order, with an empty string once they run out, and every call is
    // counted so the test can check how often the reader asked.
    reader.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool&) {
      pw = asked < int(c.answers.size()) ? c.answers[size_t(asked)] : "";
      ++asked;
    };
    EXPECT_EQ(reader.Extract(), c.extracted);
    EXPECT_EQ(asked, c.asked);
    arczootest::ExpectManifest(fixture::Manifest(fixture::Root() / c.fixture), root / "out");
    fs::remove_all(root);
  }
}

// --- hand-made archives ---

void Put16(Bytes& b, uint32_t v) { lzhtest::Put16(b, v); }

// One ARC header (29 bytes) and its data; `name` is the raw 13-byte field, NUL-padded.
Bytes Member(uint8_t type, const std::string& name, const Bytes& data, uint32_t origSize, uint16_t crc) {
  // The header is 29 bytes: marker and type (2), name (13), packed size (4), date (2), time (2),
  // CRC-16 (2) and original size (4), followed by the data.
  Bytes b{0x1A, type};
  for (size_t i = 0; i < 13; ++i) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  lzhtest::Put32(b, uint32_t(data.size()));
  Put16(b, 0x5821);  // 1 Jan 2024
  Put16(b, 0x6000);
  Put16(b, crc);
  lzhtest::Put32(b, origSize);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes Stored(const std::string& name, const std::string& text) {
  const Bytes d(text.begin(), text.end());
  // Type 2 stores the bytes as they are, so the packed and original sizes match and the CRC-16
  // covers the text itself.
  return Member(2, name, d, uint32_t(d.size()), vro::Crc16(0, d.data(), d.size()));
}
Bytes Marker(uint8_t type) { return {0x1A, type}; }
// Type 30 opens a folder with no data; the cases close it with Marker(31).
Bytes Folder(const std::string& name) { return Member(30, name, {}, 0, 0); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A squeezed member whose tree is given raw.
Bytes Squeezed(const std::string& name, const Bytes& tree, uint32_t size) {
  // The raw tree and codes go in as the member data, with a zero CRC; these cases expect the tree
  // to be refused before any CRC could matter.
  return Member(4, name, tree, size, 0);
}

struct Crafted {
  const char* what;
  Bytes archive;
  std::vector<int32_t> errors;       // reported, in order
  std::vector<std::string> present;  // extracted files, "/" separators
  std::vector<std::string> absent;
};

std::vector<Crafted> CraftedCases() {
  std::vector<Crafted> c;
  // The first name fills all 13 bytes with no terminator; the second has bytes after its NUL, and
  // the reader must drop them to give B.TXT.
  c.push_back({"a name without its NUL, and garbage after another's NUL",
               Cat({Stored("LONGNAME12345", "a"), Stored(std::string("B.TXT\0\x8b\xceP", 9), "b"), Marker(0)}),
               {}, {"LONGNAME12345", "B.TXT"}, {}});
  // The first 31 closes SUB, so MID.TXT lands in DIR; the second closes DIR, so OUT.TXT lands at
  // the top.
  c.push_back({"folders open with type 30 and close with 31",
               Cat({Folder("DIR"), Folder("SUB"), Stored("IN.TXT", "1"), Marker(31), Stored("MID.TXT", "2"),
                    Marker(31), Stored("OUT.TXT", "3"), Marker(0)}),
               {}, {"DIR/SUB/IN.TXT", "DIR/MID.TXT", "OUT.TXT"}, {}});
  {
    Bytes deep;
    // Seventy nested folders must raise E_TOODEEP and stop the scan: FIRST.TXT is written, X.TXT
    // is not.
    for (int i = 0; i < 70; ++i) deep = Cat({deep, Folder("D")});
    c.push_back({"folders nested too deep", Cat({Stored("FIRST.TXT", "x"), deep, Stored("X.TXT", "x"), Marker(0)}),
                 {E_TOODEEP}, {"FIRST.TXT"}, {"X.TXT"}});
  }
  // Anything after a type 0 marker is never read.
  c.push_back({"the archive ends at type 0", Cat({Stored("A.TXT", "a"), Marker(0), Stored("B.TXT", "b")}), {},
               {"A.TXT"}, {"B.TXT"}});
  // The node count is little-endian, so 0x2C, 0x01 gives 0x012C = 300 nodes, yet only four bytes
  // follow.
  c.push_back({"a squeeze tree of 300 nodes",
               Cat({Squeezed("BAD.TXT", {0x2C, 0x01, 0, 0, 0, 0}, 5), Stored("OK.TXT", "ok"), Marker(0)}),
               {E_BADTREE}, {"OK.TXT"}, {"BAD.TXT"}});
  // The single node's children are 0x0005, a node past the only one, and 0xFEFE, a leaf value
  // below the end symbol 0xFEFF.
  c.push_back({"a squeeze child outside the tree",
               Cat({Squeezed("BAD.TXT", {0x01, 0x00, 0x05, 0x00, 0xFE, 0xFE, 0xFF}, 5), Stored("OK.TXT", "ok"),
                    Marker(0)}),
               {E_BADTREE}, {"OK.TXT"}, {"BAD.TXT"}});
  c.push_back({"a crunched member not of 12 bits",
               Cat({Member(8, "BAD.TXT", {13, 0x41, 0x00}, 1, 0), Stored("OK.TXT", "ok"), Marker(0)}), {25134},
               {"OK.TXT"}, {"BAD.TXT"}});
  // Code 113 (an empty slot), then 48 (the byte 242): the entry (113, 242) hashes to slot
  // 113 itself, so code 113 then names a string that is its own prefix.
  c.push_back({"an LZW code chain that loops",
               Cat({Member(5, "BAD.TXT", {0x07, 0x10, 0x30, 0x07, 0x10}, 100, 0), Stored("OK.TXT", "ok"),
                    Marker(0)}),
               {25305}, {"OK.TXT"}, {"BAD.TXT"}});
  c.push_back({"PAK's crushed method is skipped",
               Cat({Member(10, "PAK.TXT", {1, 2, 3}, 3, 0), Stored("OK.TXT", "ok"), Marker(0)}),
               {E_UNSUPPORTEDMETHOD}, {"OK.TXT"}, {"PAK.TXT"}});
  // In type 3, 'a', 0x90, 0xFF expands to 255 'a's, which is more than the 10 bytes the header
  // promises.
  c.push_back({"more data than the stored size",
               Cat({Member(3, "RUN.TXT", {'a', 0x90, 0xFF}, 10, 0), Stored("OK.TXT", "ok"), Marker(0)}),
               {E_CORRUPTINPUT}, {"OK.TXT"}, {"RUN.TXT"}});
  {
    Bytes cut = Stored("CUT.TXT", "0123456789");
    // Dropping the last 4 bytes leaves 6 of the 10 declared data bytes, and no end marker follows.
    cut.resize(cut.size() - 4);
    c.push_back({"a member cut short ends the archive", Cat({Stored("OK.TXT", "ok"), cut}), {E_UNEXPECTEDEOF},
                 {"OK.TXT"}, {"CUT.TXT"}});
  }
  return c;
}

// Extract's count is ignored; each case checks the exact sequence of error codes and which files
// exist.
TEST(ArcCrafted, DamageIsReportedAndTheRestExtracts) {
  for (const Crafted& c : CraftedCases()) {
    SCOPED_TRACE(c.what);
    const fs::path root = arczootest::Scratch();
    arczootest::WriteFile(root / "t.arc", c.archive);
    TUnArc reader;
    arczootest::Errors errors;
    errors.Attach(reader);
    reader.SetArchiveFile((root / "t.arc").string());
    reader.ExtractDir = (root / "out").string();
    reader.FileSpec = {"*.*"};
    reader.Extract();
    EXPECT_EQ(errors.codes, c.errors);
    for (const std::string& p : c.present) EXPECT_TRUE(fs::is_regular_file(root / "out" / p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(root / "out" / p)) << p;
    fs::remove_all(root);
  }
}

// --- the steps alone ---

TEST(ArcRle, ExpandsRunsAndLiteralMarkers) {
  struct Case {
    Bytes in, out;
  };
  // A count of 0 after 0x90 yields a literal 0x90. Any other count is the run's total including
  // the byte already written, so 1 adds nothing. In the third case the run repeats 'a', not the
  // literal 0x90: 3 means two more.
  const Case cases[] = {
      {{'a', 0x90, 5, 'b'}, {'a', 'a', 'a', 'a', 'a', 'b'}},
      {{'a', 0x90, 0, 'b'}, {'a', 0x90, 'b'}},
      {{'a', 0x90, 0, 0x90, 3}, {'a', 0x90, 'a', 'a'}},  // a literal marker is not repeated
      {{'x', 0x90, 1}, {'x'}},
      {{0x90}, {}},  // a marker at the very end adds nothing
  };
  for (const Case& c : cases) {
    vro::VectorSink out;
    vro::ArcRleSink rle(out);
    for (uint8_t b : c.in) rle.Write(&b, 1);  // the state carries across writes
    // Flush ends the stream; a lone marker with no count must leave the output empty.
    rle.Flush();
    EXPECT_EQ(out.data, c.out);
  }
}

TEST(ArcSqueeze, DecodesLeastSignificantBitFirstUpToTheEndSymbol) {
  // Node 0: bit 0 -> leaf 'A', bit 1 -> node 1; node 1: bit 0 -> 'B', bit 1 -> end.
  const Bytes data{0x02, 0x00, uint8_t(~'A'), 0xFF, 0x01, 0x00, uint8_t(~'B'), 0xFF, 0xFF, 0xFE,
                   // A (0), B (1 0), A (0), end (1 1): bits 0,1,0,0,1,1 -> 0b110010
                   0x32, 0xEE};
  vro::MemorySource in(data);
  vro::VectorSink out;
  // The bits left in 0x32 and the byte 0xEE are never decoded, because output stops at the end
  // symbol.
  vro::ArcUnsqueeze(in, out);
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "ABA");
}

// A writer of the hashed 12-bit LZW (types 5-7) made from the format's description, to run
// the decoder through a full table; no archive with these types is at hand.
class CrunchWriter {
 public:
  explicit CrunchWriter(bool newHash) : newHash_(newHash) {
    // Codes 0 to 255 are the single bytes, each with the no-prefix value 0xFFFF.
    for (int c = 0; c < 256; ++c) Add(0xFFFF, uint8_t(c));
  }
  // Greedy LZW: w grows while (w, next byte) is in the table. On a miss, w's code is written, the
  // pair is added while room remains, and w restarts at that byte.
  Bytes Encode(const Bytes& in) {
    Bytes out;
    if (in.empty()) return out;
    uint32_t w = Find(0xFFFF, in[0]);
    for (size_t i = 1; i < in.size(); ++i) {
      const uint32_t wc = Find(uint16_t(w), in[i]);
      if (wc != kNone) {
        w = wc;
        continue;
      }
      Put(out, w);
      // At 4096 entries the table is frozen and encoding goes on with the codes already there.
      if (entries_ < 4096) Add(uint16_t(w), in[i]);
      w = Find(0xFFFF, in[i]);
    }
    Put(out, w);
    // An odd number of codes leaves a saved nibble, which is written as the high half of a final
    // byte.
    if (half_) out.push_back(uint8_t(saved_ << 4));
    return out;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Slot {
    bool used = false;
    uint16_t next = 0, prefix = 0;
    uint8_t c = 0;
  };
  // For prefix 0xFFFF and 'A', sum wraps to 0x40. The old hash squares 0x840 to 0x441000, shifts
  // to 0x11040 and keeps 0x040. The new hash gives 0x40 × 15073 = 0xEB840 and keeps 0x840.
  uint32_t Hash(uint16_t p, uint8_t c) const {
    const uint32_t sum = (uint32_t(p) + c) & 0xFFFF;
    if (newHash_) return (sum * 15073u) & 0xFFF;
    const uint32_t v = sum | 0x800;
    return ((v * v) >> 6) & 0xFFF;
  }
  // The walk follows next links from the hashed slot; an unused slot, or a link of 0, ends it
  // without a match.
  uint32_t Find(uint16_t p, uint8_t c) const {
    for (uint32_t s = Hash(p, c);; s = t_[s].next) {
      if (!t_[s].used) return kNone;
      if (t_[s].prefix == p && t_[s].c == c) return s;
      if (!t_[s].next) return kNone;
    }
  }
  void Add(uint16_t p, uint8_t c) {
    uint32_t s = Hash(p, c);
    // On a collision the entry is placed in the first free slot from 101 past the chain's tail,
    // and the tail is linked to it.
    if (t_[s].used) {
      while (t_[s].next) s = t_[s].next;
      uint32_t f = (s + 101) & 0xFFF;
      while (t_[f].used) f = (f + 1) & 0xFFF;
      t_[s].next = uint16_t(f);
      s = f;
    }
    t_[s] = {true, 0, p, c};
    ++entries_;
  }
  void Put(Bytes& out, uint32_t code) {
    // Two 12-bit codes fill three bytes, high bits first: 0x123 then 0x456 become 0x12, 0x34,
    // 0x56.
    if (!half_) {
      out.push_back(uint8_t(code >> 4));
      saved_ = uint8_t(code & 15);
    } else {
      out.push_back(uint8_t(saved_ << 4 | code >> 8));
      out.push_back(uint8_t(code));
    }
    half_ = !half_;
  }
  bool newHash_;
  Slot t_[4096];
  uint32_t entries_ = 0;
  uint8_t saved_ = 0;
  bool half_ = false;
};

// ARC's run-length step: runs of 3 to 255 as byte, 0x90, count; 0x90 itself as 0x90 0.
Bytes RunLength(const Bytes& in) {
  Bytes out;
  // Runs are capped at 255, so the 3000 'z's become eleven runs of 255 and one of 195.
  for (size_t i = 0; i < in.size();) {
    size_t n = 1;
    while (i + n < in.size() && in[i + n] == in[i] && n < 255) ++n;
    if (in[i] == 0x90) {
      out.insert(out.end(), {0x90, 0});
      // Each 0x90 is escaped on its own, so the five 0x90s become five 0x90, 0 pairs.
      n = 1;
    } else if (n >= 3) {
      out.insert(out.end(), {in[i], 0x90, uint8_t(n)});
    } else {
      out.insert(out.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(i + n));
    }
    i += n;
  }
  return out;
}

// About 173,000 bytes of text, noise and runs, so the 4096-entry table fills and stays frozen for
// the rest of the input.
TEST(ArcCrunch, HashedLzwDecodesThroughAFullTable) {
  Bytes data = lzhtest::Text(150000, 7);
  const Bytes noise = lzhtest::Noise(20000, 3);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 3000, 'z');
  data.insert(data.end(), 5, 0x90);
  for (uint8_t type : {5, 6, 7}) {
    SCOPED_TRACE(int(type));
    CrunchWriter w(type == 7);
    // Type 5 packs the bytes directly, while types 6 and 7 run-length encode them first. Only type
    // 7 uses the multiplying hash.
    const Bytes packed = w.Encode(type == 5 ? data : RunLength(data));
    vro::MemorySource in(packed);
    vro::VectorSink out;
    // The original size is passed so the decoder knows where the output ends.
    vro::ArcDecodeMethod(type, in, out, data.size());
    EXPECT_TRUE(out.data == data);
  }
}

}  // namespace
