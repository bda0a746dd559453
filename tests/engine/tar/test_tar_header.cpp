// Tar header reading: fields within their widths, numbers, checksums, extension records,
// entries that are not files, the end of the archive and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/vroError.h"
#include "engine/tar/vroTarHeader.h"

namespace {

// A header block put together field by field, the way other tar writers lay them out.
struct Block {
  // Zero-filled, so any field the constructor does not write reads as NUL bytes.
  uint8_t b[512] = {};
  // Writes the name (at most 100 bytes, with no NUL when it is exactly 100), mode 0644, the size,
  // an mtime of 1600000000, the type byte at 156 and 8 bytes of magic and version at 257. The
  // checksum stays unset until Seal.
  explicit Block(const std::string& name, char type = '0', uint64_t size = 0, const char* magic = "ustar\0" "00") {
    std::memcpy(b, name.data(), std::min<size_t>(100, name.size()));
    Octal(100, 8, 0644);
    Octal(124, 12, size);
    Octal(136, 12, 1600000000);
    b[156] = static_cast<uint8_t>(type);
    std::memcpy(b + 257, magic, 8);
  }
  // Writes w-1 zero-padded octal digits and leaves the field's last byte as it was. For example,
  // Octal(124, 12, 5) writes "00000000005".
  void Octal(size_t off, size_t w, uint64_t v) {
    char t[32];
    std::snprintf(t, sizeof t, "%0*llo", static_cast<int>(w - 1), static_cast<unsigned long long>(v));
    std::memcpy(b + off, t, w - 1);
  }
  void Put(size_t off, const std::string& s) { std::memcpy(b + off, s.data(), s.size()); }
  // Stores the checksum (unsigned sum unless `signedSum`).
  Block& Seal(bool signedSum = false) {
    // The checksum field counts as eight spaces while the sum is taken.
    std::memset(b + 148, ' ', 8);
    int64_t sum = 0;
    // With signedSum, bytes of 0x80 and above count as negative, so a name containing 0xC3, 0xA9
    // and 0xFF yields different signed and unsigned sums.
    for (uint8_t c : b) sum += signedSum ? static_cast<int8_t>(c) : c;
    char t[32];
    // Copies six octal digits plus the NUL, leaving byte 155 as the space set above.
    std::snprintf(t, sizeof t, "%06llo", static_cast<unsigned long long>(sum));
    std::memcpy(b + 148, t, 7);
    return *this;
  }
};

struct Archive {
  std::vector<uint8_t> bytes;
  Archive& Add(const Block& h) {
    bytes.insert(bytes.end(), h.b, h.b + 512);
    return *this;
  }
  Archive& Data(const std::string& d) {
    bytes.insert(bytes.end(), d.begin(), d.end());
    // Pads the data up to a whole block, so 513 bytes occupy two blocks, as TarLayout checks.
    bytes.resize(bytes.size() + vro::TarPadding(d.size()), 0);
    return *this;
  }
  Archive& End() {
    // Two zero blocks mark the end of the archive.
    bytes.resize(bytes.size() + 1024, 0);
    return *this;
  }
  // A record carrying `data` (GNU L/K or pax x/g) followed by its data blocks.
  Archive& Record(char type, const std::string& data) {
    // The record header carries the data length as its size, and the data then follows in padded
    // blocks.
    Add(Block("././@LongLink", type, data.size()).Seal());
    return Data(data);
  }
};

// The length prefix counts its own digits, so len grows until digits plus body add up to it. For
// Pax("size", "3"), the body " size=3\n" is 8 bytes; len 9 has one digit, and 1 + 8 = 9 gives "9
// size=3\n".
std::string Pax(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

struct Read {
  vro::TarEntry Entry;
  std::string Data;
};

std::vector<Read> ReadAll(const std::vector<uint8_t>& bytes) {
  vro::MemorySource src(bytes);
  vro::TarReader r(src);
  std::vector<Read> out;
  vro::TarEntry e;
  while (r.Next(e)) {
    vro::VectorSink s;
    r.ReadData(&s);
    out.push_back({e, std::string(s.data.begin(), s.data.end())});
  }
  return out;
}

// Returns the E_RAISE code, or 0 if the whole archive reads without one.
int32_t ErrorOf(const std::vector<uint8_t>& bytes) {
  try {
    ReadAll(bytes);
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

TEST(TarNumber, OctalAndBase256WithinTheFieldWidth) {
  struct Case {
    std::vector<uint8_t> Field;
    bool Ok;
    int64_t Value;
  };
  auto s = [](const char* t, size_t w) {
    // Copies the text into a zero-filled field of width w, cutting off anything longer than w.
    std::vector<uint8_t> v(w, 0);
    std::memcpy(v.data(), t, std::min(w, std::strlen(t)));
    return v;
  };
  const std::vector<Case> cases = {
      {s("0000644", 8), true, 0644},
      {s("   644 ", 8), true, 0644},
      {s("00000001750", 12), true, 01750},
      {s("777777777777", 12), true, 0777777777777},  // all 12 digits, no terminator
      {s("", 8), true, 0},
      {s("12a4", 8), false, 0},
      {s("0008", 8), false, 0},
      {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, true, 256},
      {{0x80, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}, true, int64_t{2} << 56},
      {{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},  // beyond int64
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, true, -2},
      {{0xC0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    // v starts at -77, so a success that never writes v shows up as a mismatch.
    int64_t v = -77;
    EXPECT_EQ(vro::TarParseNumber(c.Field.data(), c.Field.size(), v), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(v, c.Value);
    }
  }
}

// The name's high bytes make the signed and unsigned sums differ, so each Seal variant tests one
// accepted form. Flipping a bit of name byte 0 afterwards changes the sum by one, and the reader
// must then raise E_BADHEADER.
TEST(TarChecksum, SignedAndUnsignedSumsAreBothAccepted) {
  Block h("caf\xC3\xA9\xFF.txt");
  EXPECT_TRUE(vro::TarChecksumOk(h.Seal(false).b));
  EXPECT_TRUE(vro::TarChecksumOk(h.Seal(true).b));
  h.Seal();
  h.b[0] ^= 1;
  EXPECT_FALSE(vro::TarChecksumOk(h.b));
  Archive a;
  a.Add(h).End();
  EXPECT_EQ(ErrorOf(a.bytes), E_BADHEADER);
}

// Three cases: a 100-byte name followed directly by the mode digits must read as exactly 100
// bytes. A ustar prefix at 345 is joined to the name with "/". Under the GNU magic "ustar  \0",
// bytes at 345 are not treated as a prefix.
TEST(TarNames, FullWidthNameUstarPrefixAndGnuMagic) {
  const std::string name100(100, 'n');
  Block full(name100);
  full.Put(100, "0000644");  // the next field follows the name with no NUL between
  Block prefixed("file.txt");
  prefixed.Put(345, "some/long/folder");
  Block gnu("plain.txt", '0', 0, "ustar  \0");
  gnu.Put(345, "\x01\x02 not a prefix");  // old GNU keeps times here
  Archive a;
  a.Add(full.Seal()).Add(prefixed.Seal()).Add(gnu.Seal()).End();
  const auto all = ReadAll(a.bytes);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Entry.Name, name100);
  EXPECT_EQ(all[1].Entry.Name, "some/long/folder/file.txt");
  EXPECT_EQ(all[2].Entry.Name, "plain.txt");
}

// An 'L' record names the next header, and 'K' gives its link target. A pax 'x' record overrides
// path, size, mtime (its fraction dropped) and linkpath. Its size of 3 replaces the header's 99,
// so only "abc" and its padding are read. The 'g' path names g1, and g2's own 'x' path wins over
// it.
TEST(TarNames, GnuLongNamesAndPaxRecordsNameTheNextEntry) {
  const std::string longName = std::string(150, 'a') + "/" + std::string(120, 'b') + ".txt";
  const std::string longLink = "/" + std::string(200, 'L');
  Archive a;
  a.Record('L', longName + '\0').Add(Block("short", '0', 5).Seal()).Data("hello");
  a.Record('L', longName + '\0').Record('K', longLink + '\0').Add(Block("lnk", '2').Seal());
  a.Record('x', Pax("path", "pax/name.bin") + Pax("size", "3") + Pax("mtime", "1234567890.5") +
                    Pax("linkpath", "t"))
      .Add(Block("ignored", '0', 99).Seal())
      .Data("abc");
  a.Record('g', Pax("path", "global/name"));
  a.Add(Block("g1").Seal());
  a.Record('x', Pax("path", "own/name")).Add(Block("g2").Seal());
  a.End();
  const auto all = ReadAll(a.bytes);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].Entry.Name, longName);
  EXPECT_EQ(all[0].Data, "hello");
  EXPECT_EQ(all[1].Entry.Name, longName);
  EXPECT_EQ(all[1].Entry.LinkName, longLink);
  EXPECT_EQ(all[1].Entry.Kind, vro::TarKind::SymLink);
  EXPECT_EQ(all[2].Entry.Name, "pax/name.bin");
  EXPECT_EQ(all[2].Entry.Size, 3u);
  EXPECT_EQ(all[2].Entry.MTime, 1234567890);
  EXPECT_EQ(all[2].Entry.LinkName, "t");
  EXPECT_EQ(all[2].Data, "abc");
  EXPECT_EQ(all[3].Entry.Name, "global/name");
  EXPECT_EQ(all[4].Entry.Name, "own/name");
  // The header's own offset is that of its first extension record.
  EXPECT_EQ(all[0].Entry.HeaderOffset, 0u);
  EXPECT_EQ(all[0].Entry.DataOffset, 3u * 512);
}

// Each case is followed by an "after" entry, so skipping a wrong number of data blocks shows up as
// a wrong name. 'M' carries 700 bytes (two blocks) and 'Q' carries 1024.
TEST(TarKinds, EntriesThatAreNotFilesComeBackWithTheirKindAndAreSkippedBySize) {
  struct Case {
    char Type;
    vro::TarKind Kind;
    std::string Data;
  };
  const std::vector<Case> cases = {
      {'0', vro::TarKind::File, "x"},           {'\0', vro::TarKind::File, "y"},
      {'7', vro::TarKind::File, "z"},           {'1', vro::TarKind::HardLink, ""},
      {'2', vro::TarKind::SymLink, ""},         {'3', vro::TarKind::CharDevice, ""},
      {'4', vro::TarKind::BlockDevice, ""},     {'5', vro::TarKind::Folder, ""},
      {'6', vro::TarKind::Fifo, ""},            {'V', vro::TarKind::Volume, ""},
      {'M', vro::TarKind::Continuation, std::string(700, 'm')},
      {'Q', vro::TarKind::Other, std::string(1024, 'q')},
      {'D', vro::TarKind::Folder, std::string("Ysub\0", 5)},
  };
  Archive a;
  for (const auto& c : cases) {
    // The entry name uses '0' in place of a NUL type so that it stays printable.
    a.Add(Block(std::string("e_") + (c.Type ? c.Type : '0'), c.Type, c.Data.size()).Seal()).Data(c.Data);
    a.Add(Block("after").Seal());
  }
  a.End();
  const auto all = ReadAll(a.bytes);
  ASSERT_EQ(all.size(), cases.size() * 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Type);
    EXPECT_EQ(all[2 * i].Entry.Kind, cases[i].Kind);
    EXPECT_EQ(all[2 * i].Entry.IsMember(), cases[i].Kind == vro::TarKind::File || cases[i].Kind == vro::TarKind::Folder);
    EXPECT_EQ(all[2 * i].Data, cases[i].Data);
    EXPECT_EQ(all[2 * i + 1].Entry.Name, "after");
  }
  // A v7 folder is a file entry whose name ends in "/".
  Archive v7;
  // All-zero magic and a NUL type make this a v7 header, and its name ends in "/".
  v7.Add(Block("dir/", '\0', 0, "\0\0\0\0\0\0\0\0").Seal()).End();
  EXPECT_EQ(ReadAll(v7.bytes).at(0).Entry.Kind, vro::TarKind::Folder);
}

// In this GNU sparse header, a nonzero byte at 482 says an extension block follows, and byte 504
// of that block says another follows. The all-zero ext2 ends the chain before the 600 data bytes.
// The "next" entry only reads correctly if both extension blocks and the data are stepped over.
TEST(TarKinds, GnuSparseHeadersWithExtensionBlocksAreStepped) {
  Block sparse("holes.bin", 'S', 600);
  sparse.b[482] = 1;  // one extension block follows
  uint8_t ext[512] = {};
  ext[504] = 1;       // ... and another
  uint8_t ext2[512] = {};
  Archive a;
  a.Add(sparse.Seal());
  a.bytes.insert(a.bytes.end(), ext, ext + 512);
  a.bytes.insert(a.bytes.end(), ext2, ext2 + 512);
  a.Data(std::string(600, 's')).Add(Block("next", '0', 4).Seal()).Data("next").End();
  const auto all = ReadAll(a.bytes);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Entry.Kind, vro::TarKind::Sparse);
  EXPECT_EQ(all[1].Data, "next");

  Archive pax;
  // The pax keys GNU.sparse.name and GNU.sparse.major mark the entry as sparse and give its real
  // name in place of the header's.
  pax.Record('x', Pax("GNU.sparse.name", "real/name") + Pax("GNU.sparse.major", "1"))
      .Add(Block("GNUSparseFile.0/name", '0', 3).Seal())
      .Data("abc")
      .End();
  const auto p = ReadAll(pax.bytes);
  EXPECT_EQ(p.at(0).Entry.Kind, vro::TarKind::Sparse);
  EXPECT_EQ(p.at(0).Entry.Name, "real/name");
}

// Each header is followed by its padded data: 512 bytes take one block and 513 take two. So
// headers sit at 0, 1024 and 1024 + 512 + 1024 = 2560.
TEST(TarLayout, MembersOf512And513BytesAndTheEnd) {
  Archive a;
  a.Add(Block("a", '0', 512).Seal()).Data(std::string(512, 'a'));
  a.Add(Block("b", '0', 513).Seal()).Data(std::string(513, 'b'));
  a.Add(Block("c").Seal());
  Archive ended = a;
  ended.End();
  ended.bytes.resize(ended.bytes.size() + 700, 0x5A);  // whatever follows the end blocks is not read
  const auto all = ReadAll(ended.bytes);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Entry.HeaderOffset, 1024u);
  EXPECT_EQ(all[2].Entry.HeaderOffset, 1024u + 512 + 1024);
  // Input that simply stops at a header boundary ends the archive as well.
  EXPECT_EQ(ReadAll(a.bytes).size(), 3u);
}

TEST(TarDamage, TruncationAndMalformedRecordsAreErrors) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Code;
  };
  std::vector<Case> cases;
  {
    Archive a;
    a.Add(Block("f", '0', 100).Seal()).Data(std::string(100, 'x'));
    a.bytes.resize(300);
    cases.push_back({"inside the data", a.bytes, E_UNEXPECTEDEOF});
  }
  {
    Archive a;
    a.Add(Block("f").Seal());
    // Cuts the input 188 bytes into a second block.
    a.bytes.resize(700);
    cases.push_back({"inside a header", a.bytes, E_UNEXPECTEDEOF});
  }
  {
    Archive a;
    // The record claims 20 bytes but holds only 12.
    a.Record('x', "20 path=abc\n");  // the length runs past the record data
    a.Add(Block("f").Seal()).End();
    cases.push_back({"pax length", a.bytes, E_BADHEADER});
  }
  {
    Archive a;
    // The length of 5 matches, but the record has no "=".
    a.Record('x', "5 pa\n").Add(Block("f").Seal()).End();
    cases.push_back({"pax without =", a.bytes, E_BADHEADER});
  }
  {
    Archive a;
    // The long name is followed only by the end blocks, with no header for it to name.
    a.Record('L', "name\0").End();
    cases.push_back({"long name without header", a.bytes, E_BADHEADER});
  }
  {
    Archive a;
    // No end blocks: the input stops right after the padded record data.
    a.Record('L', "name");
    cases.push_back({"long name at the end of input", a.bytes, E_UNEXPECTEDEOF});
  }
  {
    Block h("f");
    // The size field holds non-octal characters.
    h.Put(124, "zzzzzzzzzzz");
    Archive a;
    a.Add(h.Seal()).End();
    cases.push_back({"size field", a.bytes, E_BADHEADER});
  }
  {
    Archive a;
    a.Record('x', Pax("size", "12x")).Add(Block("f").Seal()).End();
    cases.push_back({"pax size", a.bytes, E_BADHEADER});
  }
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.Bytes), c.Code) << c.What;
}

TEST(TarHostile, LinksAndEscapingNamesCarryWhatTheExtractorMustRefuse) {
  Archive a;
  a.Add(Block("evil", '2').Seal());
  Block link("evil", '2');
  link.Put(157, "/etc");
  // Drops the block just added, so the archive starts with the symlink whose target is set to
  // "/etc".
  a.bytes.resize(0);
  a.Add(link.Seal());
  a.Add(Block("evil/passwd", '0', 4).Seal()).Data("root");
  Block hard("h", '1');
  hard.Put(157, "../../outside");
  a.Add(hard.Seal());
  a.Add(Block("../escape.txt", '0', 1).Seal()).Data("e");
  a.Add(Block("/abs/path.txt", '0', 1).Seal()).Data("a");
  a.End();
  // The reader returns names and link targets as stored, and the symlink is not a member.
  const auto all = ReadAll(a.bytes);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].Entry.Kind, vro::TarKind::SymLink);
  EXPECT_EQ(all[0].Entry.LinkName, "/etc");
  EXPECT_FALSE(all[0].Entry.IsMember());
  EXPECT_EQ(all[1].Entry.Name, "evil/passwd");
  EXPECT_EQ(all[2].Entry.Kind, vro::TarKind::HardLink);
  EXPECT_EQ(all[2].Entry.LinkName, "../../outside");
  EXPECT_EQ(all[3].Entry.Name, "../escape.txt");
  EXPECT_EQ(all[4].Entry.Name, "/abs/path.txt");
}

}  // namespace
