// Gzip headers of every flag combination, concatenated members, trailer checks, and the
// writer checked by gzip itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/codec/Gzip.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

std::vector<uint8_t> RawDeflate(const std::string& s) {
  // windowBits -15 gives raw deflate with no zlib wrapper, which is what a gzip member body holds.
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // compressBound plus slack lets the single Z_FINISH call finish in one pass. The zlib return
  // codes are not checked.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(s.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = static_cast<uInt>(s.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void Le32(std::vector<uint8_t>& v, uint32_t x) {
  // Little-endian, as gzip trailers store CRC-32 and ISIZE.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Builds one gzip member from its fields. Flags decide which optional fields appear; BadHeaderCrc,
// CrcDelta and SizeDelta damage specific parts on purpose.
struct Member {
  uint8_t Flags = 0;
  std::string Content = "gzip content";
  std::string Name, Comment;
  std::vector<uint8_t> Extra;
  uint8_t Method = 8;
  bool BadHeaderCrc = false;
  int CrcDelta = 0, SizeDelta = 0;

  std::vector<uint8_t> Bytes() const {
    // The fixed 10-byte header: magic, method, flags, MTIME read little-endian as 0x40302010, XFL
    // 0 and OS 3.
    std::vector<uint8_t> v = {0x1F, 0x8B, Method, Flags, 0x10, 0x20, 0x30, 0x40, 0, 3};
    if (Flags & vro::kGzFExtra) {
      // XLEN is 16 bits, so an Extra longer than 65535 bytes would be miscounted. Callers cap it.
      v.push_back(static_cast<uint8_t>(Extra.size()));
      v.push_back(static_cast<uint8_t>(Extra.size() >> 8));
      v.insert(v.end(), Extra.begin(), Extra.end());
    }
    if (Flags & vro::kGzFName) v.insert(v.end(), Name.begin(), Name.end()), v.push_back(0);
    if (Flags & vro::kGzFComment) v.insert(v.end(), Comment.begin(), Comment.end()), v.push_back(0);
    if (Flags & vro::kGzFHcrc) {
      // The header CRC is the low 16 bits of CRC-32 over every header byte before it. BadHeaderCrc
      // flips its lowest bit.
      const uint32_t c = vro::Crc32(0, v.data(), v.size()) ^ (BadHeaderCrc ? 1 : 0);
      v.push_back(static_cast<uint8_t>(c));
      v.push_back(static_cast<uint8_t>(c >> 8));
    }
    const auto d = RawDeflate(Content);
    v.insert(v.end(), d.begin(), d.end());
    // Adding CrcDelta or SizeDelta makes the trailer disagree with the data while the deflate
    // stream stays valid.
    Le32(v, vro::Crc32(0, Content.data(), Content.size()) + CrcDelta);
    Le32(v, static_cast<uint32_t>(Content.size() + SizeDelta));
    return v;
  }
};

struct Outcome {
  // Stays 0 when no exception was raised. Output keeps whatever was written before a failure.
  int32_t Code = 0;
  std::string Output;
  vro::GzipStreamInfo Info;
};

// Hands out one byte per read: what the readers make of a stream must not depend on how
// the input comes.
class TrickleSource final : public vro::ByteSource {
 public:
  explicit TrickleSource(const std::vector<uint8_t>& v) : in_(v) {}
  // At most one byte per call, so every header field and deflate block arrives split across many
  // reads.
  size_t Read(uint8_t* buf, size_t n) override { return in_.Read(buf, std::min<size_t>(n, 1)); }

 private:
  vro::MemorySource in_;
};

// Thrown E_RAISE codes are turned into Outcome.Code, so tests can compare codes directly instead
// of catching.
Outcome Decode(const std::vector<uint8_t>& bytes, bool trickle = false) {
  Outcome o;
  vro::MemorySource whole(bytes);
  TrickleSource bytewise(bytes);
  vro::VectorSink out;
  try {
    // The cast gives both branches of the conditional the same ByteSource& type.
    o.Info = vro::GzipDecompress(trickle ? static_cast<vro::ByteSource&>(bytewise) : whole, out);
  } catch (const E_RAISE& e) {
    o.Code = e.ECode;
  }
  o.Output.assign(out.data.begin(), out.data.end());
  return o;
}

TEST(GzipHeader, EveryOptionalFieldIsReadOrSkipped) {
  Member m;
  m.Flags = vro::kGzFText | vro::kGzFHcrc | vro::kGzFExtra | vro::kGzFName | vro::kGzFComment;
  m.Extra = std::vector<uint8_t>(300, 0xEE);
  m.Name = std::string(1000, 'n') + ".txt";  // far beyond the old 255-byte buffer
  m.Comment = "a comment";
  const auto o = Decode(m.Bytes());
  ASSERT_EQ(o.Code, 0);
  EXPECT_EQ(o.Output, m.Content);
  const auto& h = o.Info.Members.at(0).Header;
  EXPECT_TRUE(h.HasName);
  EXPECT_EQ(h.Name, m.Name);
  EXPECT_EQ(h.Comment, "a comment");
  EXPECT_TRUE(h.Text());
  EXPECT_EQ(h.MTime, 0x40302010u);
  EXPECT_EQ(h.OS, 3);
  // 10 fixed bytes, 2 for XLEN, 300 of Extra, the name and its zero, "a comment" (9) and its zero,
  // then 2 of header CRC.
  EXPECT_EQ(h.Size, 10u + 2 + 300 + m.Name.size() + 1 + 10 + 2);
}

TEST(GzipHeader, LongFieldsAreReadPastAndKeptUpToTheLimit) {
  const size_t limit = vro::kGzMaxField;
  // The lengths straddle kGzMaxField, and each is decoded both whole and one byte per read.
  for (const size_t length : {size_t(0), size_t(70000), limit - 1, limit, limit + 1, 3 * limit}) {
    for (const bool trickle : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (trickle ? " bytewise" : ""));
      Member m;
      m.Flags = vro::kGzFExtra | vro::kGzFName | vro::kGzFComment | vro::kGzFHcrc;
      m.Extra = std::vector<uint8_t>(std::min<size_t>(length, 65535), 0xEE);
      m.Name = std::string(length, 'n');
      m.Comment = std::string(length, 'c');
      const auto o = Decode(m.Bytes(), trickle);
      ASSERT_EQ(o.Code, 0);
      EXPECT_EQ(o.Output, m.Content);
      const auto& h = o.Info.Members.at(0).Header;
      // For length 0 this is 10 + 2 + 0 + 2 + 2 = 16. The header is read to its end whatever is
      // kept.
      EXPECT_EQ(h.Size, 10u + 2 + m.Extra.size() + 2 * (length + 1) + 2);
      // A longer name is dropped whole: the member is then named after the archive.
      EXPECT_EQ(h.HasName, length <= limit);
      EXPECT_EQ(h.Name, length <= limit ? m.Name : "");
      // Unlike the name, an over-long comment is kept truncated to the limit.
      EXPECT_EQ(h.Comment, m.Comment.substr(0, limit));
    }
  }
  // A name without its end runs into the end of the input.
  auto endless = Member{}.Bytes();
  // Keep only the fixed header, set FNAME alone, then append 5 * limit name bytes with no
  // terminating zero.
  endless.resize(10);
  endless[3] = vro::kGzFName;
  endless.resize(10 + 5 * limit, 'n');
  EXPECT_EQ(Decode(endless).Code, E_UNEXPECTEDEOF);
}

TEST(GzipHeader, FaultsAreReportedWithTheirMessages) {
  struct Case {
    const char* What;
    Member M;
    int32_t Code;
  };
  auto with = [](auto f) {
    Member m;
    f(m);
    return m;
  };
  // Each case changes one thing on an otherwise valid member and expects exactly one code.
  const std::vector<Case> cases = {
      // Flag bit 1 with bytes that are no header CRC: an old multi-part file's part number.
      {"multi-part", with([](Member& m) { m.Flags = vro::kGzFHcrc, m.BadHeaderCrc = true; }), vro::kGzMultiPart},
      {"encrypted", with([](Member& m) { m.Flags = vro::kGzFEncrypted; }), 25290},
      {"reserved bit 6", with([](Member& m) { m.Flags = 0x40; }), E_BADHEADER},
      {"reserved bit 7", with([](Member& m) { m.Flags = 0x80; }), E_BADHEADER},
      {"method", with([](Member& m) { m.Method = 7; }), E_UNSUPPORTEDMETHOD},
      {"trailer CRC", with([](Member& m) { m.CrcDelta = 1; }), E_CRCFAIL},
      {"trailer size", with([](Member& m) { m.SizeDelta = 1; }), E_CRCFAIL},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.M.Bytes()).Code, c.Code) << c.What;
}

TEST(GzipStream, TruncationAnywhereIsUnexpectedEnd) {
  Member m;
  m.Flags = vro::kGzFName;
  m.Name = "name.txt";
  m.Content = std::string(5000, 'q') + "tail";
  const auto full = m.Bytes();
  // Cuts fall inside the magic, the MTIME, the name, the deflate data, at the start of the trailer
  // and inside it.
  for (size_t cut : {size_t(1), size_t(5), size_t(12), size_t(20), full.size() - 8, full.size() - 1}) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Decode(part).Code, E_UNEXPECTEDEOF) << cut;
  }
  // Ten bytes without the gzip magic are a bad header, not a truncated stream.
  EXPECT_EQ(Decode({0x50, 0x4B, 3, 4, 0, 0, 0, 0, 0, 0}).Code, E_BADHEADER);
}

TEST(GzipStream, ConcatenatedMembersEachCheckedAgainstTheirOwnTrailer) {
  Member a, b, c;
  a.Content = "first member ";
  // An empty member is still a full header, deflate block and trailer.
  b.Content = "";
  c.Content = std::string(70000, 'z');
  c.Flags = vro::kGzFName;
  c.Name = "third";
  std::vector<uint8_t> all = a.Bytes();
  for (const auto& m : {b, c}) {
    const auto x = m.Bytes();
    all.insert(all.end(), x.begin(), x.end());
  }
  auto o = Decode(all);
  ASSERT_EQ(o.Code, 0);
  EXPECT_EQ(o.Output, a.Content + b.Content + c.Content);
  ASSERT_EQ(o.Info.Members.size(), 3u);
  EXPECT_EQ(o.Info.Members[2].Header.Name, "third");
  // Bytes() is deterministic, so the second member starts where a's encoding ends.
  EXPECT_EQ(o.Info.Members[1].Offset, a.Bytes().size());

  // Zeros or other bytes after the last member are counted, not decoded.
  auto padded = all;
  padded.resize(padded.size() + 1000, 0);
  // Bytes after the last member are counted in TrailingBytes and do not cause a failure.
  EXPECT_EQ(Decode(padded).Info.TrailingBytes, 1000u);
  auto garbage = all;
  garbage.push_back('x');
  EXPECT_EQ(Decode(garbage).Info.TrailingBytes, 1u);

  // A bad trailer in the second member is caught even though the first is fine.
  Member bad = b;
  bad.CrcDelta = 5;
  auto second = a.Bytes();
  const auto x = bad.Bytes();
  second.insert(second.end(), x.begin(), x.end());
  o = Decode(second);
  EXPECT_EQ(o.Code, E_CRCFAIL);
  // The first member's output is already written when the second member's trailer fails.
  EXPECT_EQ(o.Output, a.Content);
}

TEST(GzipStream, OldGzipMagicIsTheSameFormat) {
  Member m;
  auto v = m.Bytes();
  // The second magic byte 0x9E is accepted in place of 0x8B.
  v[1] = 0x9E;
  const auto o = Decode(v);
  EXPECT_EQ(o.Code, 0);
  EXPECT_EQ(o.Output, m.Content);
}

TEST(GzipWriter, GzipAcceptsAndReproducesWhatWeWrite) {
  std::vector<uint8_t> random(200000);
  uint32_t x = 99;
  // Takes the high byte of a linear congruential step, giving data deflate cannot shrink.
  for (auto& b : random) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 37) + " of some text\n";
  struct Case {
    std::string Name;
    std::vector<uint8_t> Data;
    int Level;
  };
  const std::vector<Case> cases = {{"text.txt", {text.begin(), text.end()}, 9},
                                   {"random.bin", random, 6},
                                   {"stored.bin", random, 0},
                                   {"empty", {}, 1},
                                   {"", {'n', 'o', 'n', 'a', 'm', 'e'}, 6}};
  const bool haveGzip = HaveTool("gzip");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    vro::MemorySource in(c.Data);
    vro::VectorSink out;
    const uint64_t n = vro::GzipCompress(in, out, c.Name, 1615000000, c.Level);
    EXPECT_EQ(n, out.data.size());
    // Both the level-6 and the stored case use the random data.
    if (c.Data.size() == random.size()) {
      EXPECT_GT(out.data.size(), c.Data.size());  // incompressible, still valid
    }

    const auto back = Decode(out.data);
    ASSERT_EQ(back.Code, 0);
    EXPECT_EQ(std::vector<uint8_t>(back.Output.begin(), back.Output.end()), c.Data);
    const auto& h = back.Info.Members.at(0).Header;
    EXPECT_EQ(h.Name, c.Name);
    EXPECT_EQ(h.HasName, !c.Name.empty());
    EXPECT_EQ(h.MTime, 1615000000u);
    // The writer sets only FNAME, and only when a name is given.
    EXPECT_EQ(h.Flags, c.Name.empty() ? 0 : vro::kGzFName);

    if (!haveGzip) continue;
    TempDir dir;
    const std::string path = (dir.Path / "x.gz").string();
    WriteFile(path, out.data);
    std::string err;
    // stderr is folded into err so a gzip complaint appears in the failure message.
    EXPECT_EQ(RunCmd("gzip -t '" + path + "' 2>&1", &err), 0) << err;
    std::string plain;
    EXPECT_EQ(RunCmd("gunzip -c '" + path + "'", &plain), 0);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.end()), c.Data);
  }
}

}  // namespace
