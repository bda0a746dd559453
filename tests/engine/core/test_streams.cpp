/*
 * Unit tests for the engine's stream classes: memory and file streams with 64-bit positions, block
 * copies with progress and cancel, the Deflate coder streams checked byte for byte against zlib,
 * ciphers under those coders, the archive comment stream, and the temporary streams that build a
 * new archive and replace the old one on commit. Sample supplies reproducible compressible data,
 * CodeOf turns a raised E_RAISE into its code for comparison, and the TempFolder fixture gives
 * each test its own folder and clears any injected write fault afterwards.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroStreams.h"

namespace fs = std::filesystem;

namespace {

// Linear congruential steps drive the choice: when the top four bits of x are zero, about one step
// in sixteen, a single pseudo-random byte is written, otherwise one of six words, cut short at n.
// A seed always yields the same bytes, so tests rebuild expected content by calling again.
std::vector<uint8_t> Sample(size_t n, uint32_t seed = 7) {
  // Text-like data with repeats, so every level has something to find.
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta,"};
  std::vector<uint8_t> v;
  v.reserve(n);
  uint32_t x = seed;
  while (v.size() < n) {
    x = x * 1103515245 + 12345;
    if ((x >> 28) == 0) {
      v.push_back(static_cast<uint8_t>(x >> 16));
      continue;
    }
    for (const char* w = words[(x >> 16) % 6]; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
  }
  return v;
}

// Copies the whole stored content regardless of the current position.
std::vector<uint8_t> Contents(TCustomMemoryStream32& m) {
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Raw Deflate by zlib itself, one call, the parameters the engine must use.
std::vector<uint8_t> ZlibDeflateRaw(const std::vector<uint8_t>& in, int level) {
  // windowBits -15 asks zlib for raw Deflate without header or checksum; with memory level 8 and
  // the default strategy this makes byte-for-byte comparison with the engine possible.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus slack lets the single Z_FINISH call complete.
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> ZlibInflateRaw(const std::vector<uint8_t>& in, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // One byte beyond the expected size lets output that runs too long show up as a size mismatch.
  std::vector<uint8_t> out(expected + 1);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Returns the ECode of a raised E_RAISE, or 0 when f returns normally; other exception types pass
// through.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the current test so tests never share a folder; remove_all clears leftovers of
    // an aborted earlier run.
    dir = fs::temp_directory_path() / (std::string("vro_streams_") + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The injected fault is cleared before removal, so a test that fails midway cannot make later
    // file writes fail.
    vro::ClearFileWriteFault();
    fs::remove_all(dir);
  }
  std::vector<std::string> TempFilesLeft() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      // Temporary files of the streams start with ".vro" or "vro"; any such name left after a test
      // means one was not cleaned up.
      if (n.rfind(".vro", 0) == 0 || n.rfind("vro", 0) == 0) names.push_back(n);
    }
    return names;
  }
  fs::path dir;
};

}  // namespace

// ---- positions, sizes, copies ------------------------------------------------------------

TEST(MemoryStream, ReadWriteSeekAndCapacityGrain) {
  TMemoryStream32 m;
  const auto data = Sample(20000);
  EXPECT_EQ(m.Write(data.data(), 20000), 20000);
  // Capacity grows in steps of 8192 bytes, so 20000 bytes give at least 24576.
  EXPECT_EQ(m.Capacity() % 8192, 0);
  EXPECT_GE(m.Capacity(), 20000);
  EXPECT_EQ(m.Seek(-100, soEnd), 19900);
  uint8_t tail[200];
  // Only 100 bytes remain after position 19900, so the 200-byte read returns 100.
  EXPECT_EQ(m.Read(tail, 200), 100);
  EXPECT_EQ(0, std::memcmp(tail, data.data() + 19900, 100));
  // Positions beyond 4 GiB are plain 64-bit arithmetic: nothing is allocated until a write.
  const int64_t far = (int64_t(5) << 30) + 7;
  EXPECT_EQ(m.Seek(far, soBeginning), far);
  EXPECT_EQ(m.Position(), far);
  // A read beyond the end returns 0 and leaves Size unchanged.
  EXPECT_EQ(m.Read(tail, 10), 0);
  EXPECT_EQ(m.Size(), 20000);
  // A negative absolute position is refused with code 25293, the same code other tests expect for
  // seeks a stream will not do.
  EXPECT_EQ(CodeOf([&] { m.Seek(-1, soBeginning); }), 25293);
  // A write past the end fills the gap with zeros.
  m.SetPosition(20010);
  m.Write("x", 1);
  EXPECT_EQ(m.Size(), 20011);
  // Position 20005 lies in the 10-byte gap between the old end 20000 and the write at 20010.
  EXPECT_EQ(m.Memory()[20005], 0);
}

TEST(MemoryStream, GrowthBeyondAnyMemoryRaises25254) {
  TMemoryStream32 m;
  m.WriteBuffer("abc", 3);
  // A size near INT64_MAX raises 25254; the failed write that follows must leave size and content
  // as they were.
  EXPECT_EQ(CodeOf([&] { m.SetSize(INT64_MAX - 10); }), 25254);
  m.SetPosition(INT64_MAX - 1);
  EXPECT_EQ(CodeOf([&] { m.WriteBuffer("xy", 2); }), 25254);
  EXPECT_EQ(m.Size(), 3);  // nothing changed
  m.SetPosition(0);
  char b[3];
  m.ReadBuffer(b, 3);
  EXPECT_EQ(std::string(b, 3), "abc");
}

// The file holds nothing written up to far, 5 GiB plus 3, then three bytes.
TEST_F(TempFolder, FileStreamHandlesPositionsBeyond4GiB) {
  const std::string name = (dir / "big.bin").string();
  TFileStream32 f(name, fmCreate);
  const int64_t far = (int64_t(5) << 30) + 3;  // sparse: no data blocks before it
  EXPECT_EQ(f.Seek(far, soBeginning), far);
  f.WriteBuffer("xyz", 3);
  EXPECT_EQ(f.Position(), far + 3);
  EXPECT_EQ(f.Size(), far + 3);
  EXPECT_EQ(f.Seek(-3, soEnd), far);
  char got[4] = {};
  f.ReadBuffer(got, 3);
  EXPECT_STREQ(got, "xyz");
  // From far plus 3, stepping back far plus 1 lands at 2, inside the unwritten gap, which reads as
  // zero.
  EXPECT_EQ(f.Seek(-(far + 1), soCurrent), 2);
  f.ReadBuffer(got, 1);
  EXPECT_EQ(got[0], 0);
  // Shrinking to 10 keeps the position at 3, after the one-byte read at 2.
  f.SetSize(10);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Position(), 3);
  EXPECT_EQ(f.Read(got, 3), 3);
  f.Close();
  EXPECT_EQ(fs::file_size(name), 10u);
}

TEST_F(TempFolder, FileStreamOpenModesAndErrors) {
  const std::string name = (dir / "a.bin").string();
  // Opening a file that does not exist raises E_OPENFILE, and creating one in a missing folder
  // E_CREATEFILE.
  EXPECT_EQ(CodeOf([&] { TFileStream32 f(name, fmOpenRead | fmShareDenyNone); }), E_OPENFILE);
  EXPECT_EQ(CodeOf([&] { TFileStream32 f((dir / "no" / "x").string(), fmCreate); }), E_CREATEFILE);
  {
    TFileStream32 f(name, fmCreate);
    f.WriteBuffer("hello", 5);
    // A read after a write on one handle sees the written bytes.
    f.SetPosition(1);
    char c[2] = {};
    f.ReadBuffer(c, 1);
    EXPECT_EQ(c[0], 'e');
    // The read left the position at 2, so "E" overwrites the first 'l' of "hello".
    f.WriteBuffer("E", 1);
  }
  EXPECT_EQ(ReadFile(dir / "a.bin"), (std::vector<uint8_t>{'h', 'e', 'E', 'l', 'o'}));
  TFileStream32 r(name, fmOpenRead);
  char buf[8];
  // Only 5 bytes exist, so ReadBuffer asking for 8 raises E_UNEXPECTEDEOF.
  EXPECT_EQ(CodeOf([&] { r.ReadBuffer(buf, 8); }), E_UNEXPECTEDEOF);
  r.Close();
  EXPECT_FALSE(r.IsOpen());
  // A closed stream raises 25258 on read.
  EXPECT_EQ(CodeOf([&] { r.Read(buf, 1); }), 25258);
}

TEST(StreamCopy, CountsAreTheBytesActuallyCopied) {
  const auto data = Sample(300000);
  struct Case {
    int64_t skip, count, expected;
  } cases[] = {
      {0, 0, 0},            // zero copies nothing
      {0, 1000, 1000},
      {0, 300000, 300000},
      {0, 999999, 300000},  // the source ends first
      {299000, 5000, 1000},
      {300000, 10, 0},
  };
  for (const auto& c : cases) {
    // A fresh source per case, positioned at skip; CopyFrom copies at most count bytes from there
    // and returns what it copied, so 299000 plus 5000 finds only 1000 bytes left.
    TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
    src.SetPosition(c.skip);
    TMemoryStream32 dst;
    EXPECT_EQ(dst.CopyFrom(src, c.count), c.expected) << c.skip << "+" << c.count;
    ASSERT_EQ(dst.Size(), c.expected);
    if (c.expected) {
      EXPECT_EQ(0, std::memcmp(dst.Memory(), data.data() + c.skip, static_cast<size_t>(c.expected)));
    }
  }
  TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(1234);
  TMemoryStream32 whole;
  EXPECT_EQ(whole.CopyWhole(src), 300000);  // from the start, whatever the position
  EXPECT_EQ(Contents(whole), data);
}

TEST(StreamCopy, ProgressOncePerBlock) {
  const auto data = Sample(300000);
  TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
  TMemoryStream32 dst;
  std::vector<int64_t> blocks;
  dst.OnProgress = [&](TStream32& s, int64_t n) {
    EXPECT_EQ(&s, &dst);
    blocks.push_back(n);
  };
  EXPECT_EQ(dst.CopyFrom(src, 300000), 300000);
  // CopyFrom moves 131072-byte blocks and reports each one: 300000 = 2 × 131072 + 37856.
  EXPECT_EQ(blocks, (std::vector<int64_t>{131072, 131072, 37856}));
  // TStoreStream uses a smaller copy block of 102400 bytes.
  TStoreStream store(dst, ckNone);
  EXPECT_EQ(store.CopyBlockSize, 102400);
}

TEST(StreamCopy, CancelStopsMidCopyWith25443) {
  const auto data = Sample(1 << 20);
  TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
  bool cancel = false;  // the operation's shared flag
  TMemoryStream32 dst;
  // Both streams watch the same flag; the second progress call sets it, and the copy stops with
  // exactly two full blocks written.
  dst.SetCancelFlag(&cancel);
  src.SetCancelFlag(&cancel);
  int calls = 0;
  dst.OnProgress = [&](TStream32&, int64_t) {
    if (++calls == 2) cancel = true;
  };
  EXPECT_EQ(CodeOf([&] { dst.CopyFrom(src, 1 << 20); }), E_CANCELED);
  EXPECT_EQ(dst.Size(), 2 * 131072);
  // The flag stays set, so even a later single write on dst is refused.
  EXPECT_EQ(CodeOf([&] { dst.Write("x", 1); }), E_CANCELED);
  // A stream without an operation uses its own flag, never set.
  TMemoryStream32 free;
  EXPECT_FALSE(free.Canceled());
  // src is detached from the set flag before it serves as a source again.
  src.SetCancelFlag(nullptr);
  src.SetPosition(0);
  EXPECT_EQ(free.CopyFrom(src, 100), 100);
}

TEST(StreamAdapters, CodecSourceAndSink) {
  const auto data = Sample(5000);
  TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
  // TStreamSource and TStreamSink adapt streams to the codec's read and write calls; the loop ends
  // when Read returns 0, and 777 leaves a short last read: 5000 = 6 × 777 + 338.
  vro::TStreamSource in(src);
  TMemoryStream32 dst;
  vro::TStreamSink out(dst);
  uint8_t buf[777];
  while (size_t n = in.Read(buf, sizeof buf)) out.Write(buf, n);
  EXPECT_EQ(Contents(dst), data);
}

// ---- coder streams -----------------------------------------------------------------------

class DeflateLevels : public ::testing::TestWithParam<int> {};

TEST_P(DeflateLevels, RoundTripAgainstZlib) {
  const int level = GetParam();
  // Seeding with level + 1 gives each level its own data.
  const auto data = Sample(1 << 20, static_cast<uint32_t>(level + 1));
  TMemoryStream32 packed;
  {
    TCompressStream c(packed, level);
    TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(c.CopyFrom(src, static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    // Finish writes the end of the Deflate stream; Position counts plain bytes taken in, TotalOut
    // packed bytes written.
    c.Finish();
    EXPECT_EQ(c.Position(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(c.TotalOut(), packed.Size());
    EXPECT_EQ(c.Crc32(), crc32(0, data.data(), static_cast<uInt>(data.size())));
  }
  const auto bytes = Contents(packed);
  // zlib's own raw inflate reads it, and zlib's raw deflate of the same data is the same.
  EXPECT_EQ(ZlibInflateRaw(bytes, data.size()), data);
  // With the same level and raw parameters the output must equal zlib's byte for byte; level 0
  // does no matching, so stored blocks make it larger than the input.
  if (level > 0) {
    EXPECT_EQ(bytes, ZlibDeflateRaw(data, level));
  } else {
    EXPECT_GT(bytes.size(), data.size());  // stored blocks
  }
  if (level == 9) {
    EXPECT_LT(bytes.size(), data.size() / 2);
  }
  // Our inflate reads zlib's raw deflate.
  const auto ref = ZlibDeflateRaw(data, level);
  TCustomMemoryStream32 src(ref.data(), static_cast<int64_t>(ref.size()));
  TDecompressStream d(src);
  TMemoryStream32 plain;
  EXPECT_EQ(plain.CopyWhole(d), static_cast<int64_t>(data.size()));
  // CopyWhole reads until d returns no more, and Finished confirms the end of the Deflate stream
  // was seen.
  EXPECT_TRUE(d.Finished());
  EXPECT_EQ(Contents(plain), data);
  EXPECT_EQ(d.Crc32(), crc32(0, data.data(), static_cast<uInt>(data.size())));
}

INSTANTIATE_TEST_SUITE_P(Levels, DeflateLevels, ::testing::ValuesIn(vro::kDeflateLevels));

TEST(CoderStreams, CompressStreamIsWriteOnlyAndAnswersOnlyItsPosition) {
  TMemoryStream32 packed;
  TCompressStream c(packed, 6);
  c.WriteBuffer("abcabcabc", 9);
  // Seek by 0 from the current position is the one seek allowed and returns the count written;
  // reading raises E_STREAM, other seeks 25293, and level 10 is refused at construction.
  EXPECT_EQ(c.Seek(0, soCurrent), 9);
  char b[4];
  EXPECT_EQ(CodeOf([&] { c.Read(b, 4); }), E_STREAM);
  EXPECT_EQ(CodeOf([&] { c.Seek(3, soBeginning); }), 25293);
  EXPECT_EQ(CodeOf([] { TMemoryStream32 m; TCompressStream bad(m, 10); }), E_STREAM);
}

TEST(CoderStreams, UnfinishedCompressStreamWritesNoEnd) {
  TMemoryStream32 packed;
  {
    TCompressStream c(packed, 6);
    c.WriteBuffer("abcabcabc", 9);
  }
  // Without Finish the data never forms a complete Deflate stream.
  packed.SetPosition(0);
  TDecompressStream d(packed);
  char out[16];
  // Any raised code will do; the read must fail rather than return the unfinished data as a
  // success.
  EXPECT_NE(CodeOf([&] { d.Read(out, 16); }), 0);
}

TEST(CoderStreams, DecompressLeavesSourceBehindTheCompressedData) {
  const auto data = Sample(400000);
  auto packed = ZlibDeflateRaw(data, 6);
  const size_t packedSize = packed.size();
  const std::string head = "HEAD", tail = "TAIL-of-archive";
  std::vector<uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), tail.begin(), tail.end());
  TCustomMemoryStream32 src(file.data(), static_cast<int64_t>(file.size()));
  // Position 4 skips "HEAD"; the decoder must stop reading the source exactly after the compressed
  // bytes, leaving the tail for what follows.
  src.SetPosition(4);
  {
    TDecompressStream d(src);
    std::vector<uint8_t> out(data.size() + 10);
    int64_t got = 0, n;
    while ((n = d.Read(out.data() + got, 65536)) > 0) got += n;
    EXPECT_EQ(got, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(d.Finished());
    // TotalIn counts only the compressed bytes consumed, not "HEAD" or the tail.
    EXPECT_EQ(d.TotalIn(), static_cast<int64_t>(packedSize));
    out.resize(static_cast<size_t>(got));
    EXPECT_EQ(out, data);
  }
  // 4 + packedSize is where "TAIL-of-archive" begins.
  EXPECT_EQ(src.Position(), static_cast<int64_t>(4 + packedSize));
  char t[15];
  src.ReadBuffer(t, 15);
  EXPECT_EQ(std::string(t, 15), tail);
}

TEST(CoderStreams, DecompressSeeksRestartAndSkip) {
  const auto data = Sample(50000);
  const auto packed = ZlibDeflateRaw(data, 9);
  TCustomMemoryStream32 src(packed.data(), static_cast<int64_t>(packed.size()));
  TDecompressStream d(src);
  uint8_t b[100];
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t at;
  } cases[] = {{12345, soBeginning, 12345}, {0, soCurrent, 12445}, {0, soBeginning, 0},
               {-10, soCurrent, 90}, {49990, soBeginning, 49990}, {100, soCurrent, 50000}};
  // Traced in order: the read after 12345 ends at 12445, which the soCurrent 0 case expects; after
  // rewinding to 0 and reading 100, -10 gives 90; after reading 10 at 49990, +100 from 50000 stays
  // at the end and the read returns 0.
  for (const auto& c : cases) {
    EXPECT_EQ(d.Seek(c.offset, c.origin), c.at) << c.offset;
    const int64_t n = d.Read(b, 100);
    EXPECT_EQ(n, std::min<int64_t>(100, 50000 - c.at));
    EXPECT_EQ(0, std::memcmp(b, data.data() + c.at, static_cast<size_t>(n))) << c.offset;
  }
  // soEnd is refused with 25293, and writing raises E_STREAM.
  EXPECT_EQ(CodeOf([&] { d.Seek(0, soEnd); }), 25293);
  EXPECT_EQ(CodeOf([&] { d.Write(b, 1); }), E_STREAM);
}

TEST(CoderStreams, TruncatedOrCorruptInputIsAnError) {
  const auto data = Sample(100000);
  auto packed = ZlibDeflateRaw(data, 6);
  // Half of the packed data decodes partly, then ReadBuffer hits the end of input and raises
  // E_UNEXPECTEDEOF rather than E_DECOMPRESS.
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  std::vector<uint8_t> out(data.size());
  {
    TCustomMemoryStream32 src(cut.data(), static_cast<int64_t>(cut.size()));
    TDecompressStream d(src);
    EXPECT_EQ(CodeOf([&] { d.ReadBuffer(out.data(), static_cast<int64_t>(out.size())); }), E_UNEXPECTEDEOF);
  }
  const std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // reserved block type 3
  TCustomMemoryStream32 src(junk.data(), static_cast<int64_t>(junk.size()));
  TDecompressStream d(src);
  EXPECT_EQ(CodeOf([&] { d.Read(out.data(), 10); }), E_DECOMPRESS);
}

TEST(CoderStreams, ZlibFramingOnlyWithPositiveWindowBits) {
  const auto data = Sample(10000);
  TMemoryStream32 packed;
  {
    // A positive windowBits of 15 gives zlib framing, which zlib's uncompress requires; the
    // decoder needs the same 15 to read it.
    TCompressStream c(packed, 6, Z_DEFAULT_STRATEGY, 15);
    c.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    c.Finish();
  }
  std::vector<uint8_t> out(data.size());
  uLongf len = static_cast<uLongf>(out.size());
  ASSERT_EQ(uncompress(out.data(), &len, packed.Memory(), static_cast<uLong>(packed.Size())), Z_OK);
  EXPECT_EQ(out, data);
  packed.SetPosition(0);
  TDecompressStream d(packed, 15);
  d.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  EXPECT_EQ(out, data);
}

namespace {
// A toy cipher: enough to see that bytes are changed on the way and CRCs are of the plain.
struct XorCipher : vro::TStreamCipher {
  // key advances after each byte, so every cipher object carries its own position state, and
  // encryption and decryption each need a fresh instance starting at 0x5A.
  uint8_t key = 0x5A;
  void Encrypt(uint8_t* p, size_t n) override { for (size_t i = 0; i < n; ++i) p[i] ^= key++; }
  void Decrypt(uint8_t* p, size_t n) override { Encrypt(p, n); }
};
}  // namespace

TEST(CoderStreams, CrcsAreOfThePlainBytesWhenEnciphered) {
  const auto data = Sample(250000);
  const uint32_t crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  TMemoryStream32 stored, packed;
  // The store stream lowers this counter by each byte it writes: 300000 - 250000 leaves 50000.
  int64_t remaining = 300000;
  XorCipher enc1, enc2;
  {
    TStoreStream s(stored, ckCrc32, &enc1, &remaining);
    TCustomMemoryStream32 src(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.CopyFrom(src, static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.Crc32(), crc);
    EXPECT_EQ(s.Position(), 250000);
  }
  EXPECT_EQ(remaining, 50000);
  // The stored bytes differ from the plain data, so the cipher ran, while the CRC checked above is
  // of the plain bytes.
  EXPECT_NE(Contents(stored), data);
  {
    TCompressStream c(packed, 6, Z_DEFAULT_STRATEGY, -15, &enc2);
    c.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    c.Finish();
    EXPECT_EQ(c.Crc32(), crc);
  }
  XorCipher dec;
  packed.SetPosition(0);
  TDecompressStream d(packed, -15, &dec);
  TMemoryStream32 plain;
  plain.CopyWhole(d);
  EXPECT_EQ(Contents(plain), data);
  EXPECT_EQ(d.Crc32(), crc);
  // Deciphering the stored copy gives the data back.
  auto back = Contents(stored);
  XorCipher dec2;
  dec2.Decrypt(back.data(), back.size());
  EXPECT_EQ(back, data);
}

TEST(CoderStreams, ZipKeysServeAsTheStreamCipher) {
  const auto data = Sample(200000);
  // Separate key sets for writing and reading, because the ZipCrypto keys change with every byte
  // processed.
  vro::TZipCrypto writeKeys, readKeys;
  writeKeys.InitKeys("secret");
  readKeys.InitKeys("secret");
  vro::TStreamCipherOf<vro::TZipCrypto> enc(writeKeys), dec(readKeys);
  TMemoryStream32 packed;
  {
    TCompressStream c(packed, 9, Z_DEFAULT_STRATEGY, -15, &enc);
    c.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    c.Finish();
  }
  // Enciphered output must differ from zlib's plain output at the same level.
  EXPECT_NE(ZlibDeflateRaw(data, 9), Contents(packed));
  packed.SetPosition(0);
  TDecompressStream d(packed, -15, &dec);
  std::vector<uint8_t> back(data.size());
  d.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  EXPECT_EQ(d.Crc32(), crc32(0, data.data(), static_cast<uInt>(data.size())));
}

TEST(CoderStreams, StoreCrc16AndRangeCrc) {
  const std::string abc = "xxabcyy";
  TMemoryStream32 out;
  TStoreStream s(out, ckCrc16);
  // Only "abc", at offset 2 of the string, is written.
  s.WriteBuffer(abc.data() + 2, 3);
  EXPECT_EQ(s.Crc16(), 0x9738);
  EXPECT_EQ(CodeOf([&] { s.Seek(1, soBeginning); }), 25293);
  TCustomMemoryStream32 src(abc.data(), 7);
  // TCalcStreamCRC takes a start and a count, here bytes 2 to 4, the same "abc"; a start of 5 with
  // count 3 runs past the 7 bytes and raises E_UNEXPECTEDEOF.
  TCalcStreamCRC calc(src, 2, 3);
  EXPECT_EQ(calc.Crc(), 0x352441C2u);
  EXPECT_EQ(calc.Total(), 3);
  EXPECT_EQ(CodeOf([&] { TCalcStreamCRC c(src, 5, 3); }), E_UNEXPECTEDEOF);
}

// ---- the archive comment -----------------------------------------------------------------

TEST(MainCommentStream, LoadHonoursCountAndPositionAndModifiedFlag) {
  const std::string archive = "PK....comment text here!trailer";
  TCustomMemoryStream32 src(archive.data(), static_cast<int64_t>(archive.size()));
  TMainCommentStream c;
  // Offset 6 and count 18 select exactly "comment text here!" from the source.
  c.LoadFromArchive(src, 6, 18);
  EXPECT_EQ(c.ArchiveOffset, 6);
  EXPECT_FALSE(c.Modified);
  EXPECT_EQ(c.Text(), "comment text here!");
  EXPECT_EQ(c.Size(), 18);
  char buf[32] = {};
  // "comment " is 8 characters, so position 8 starts at "text"; after 12 bytes the next read
  // returns the remaining 6.
  c.SetPosition(8);
  EXPECT_EQ(c.Read(buf, 4), 4);  // Count and Position are honoured
  EXPECT_EQ(std::string(buf, 4), "text");
  EXPECT_EQ(c.Read(buf, 100), 6);
  // Modified is set only when the text changes, and SetText moves the position back to 0.
  EXPECT_TRUE(c.SetText("comment text here!"));  // same text: stays unmodified
  EXPECT_FALSE(c.Modified);
  EXPECT_TRUE(c.SetText("new"));
  EXPECT_TRUE(c.Modified);
  EXPECT_EQ(c.Text(), "new");
  EXPECT_EQ(c.Position(), 0);
  TMainCommentStream w;
  // Loads "PK" and appends "!" at its end; a plain Write also marks the comment modified.
  w.LoadFromArchive(src, 0, 2);
  w.SetPosition(2);
  w.Write("!", 1);
  EXPECT_TRUE(w.Modified);
  EXPECT_EQ(w.Text(), "PK!");
  // The 31-byte source has no 10 bytes at offset 30, so loading raises E_UNEXPECTEDEOF.
  EXPECT_EQ(CodeOf([&] { w.LoadFromArchive(src, 30, 10); }), E_UNEXPECTEDEOF);
}

// ---- temporary storage of a new archive --------------------------------------------------

TEST_F(TempFolder, CommitReplacesTheArchiveInOneStep) {
  const fs::path arc = dir / "x.zip";
  WriteFile(arc, Sample(5000, 1));
  const auto fresh = Sample(300000, 2);
  std::vector<std::string> calls;
  {
    // The temp stream lies beside the archive with a name starting ".vro-"; the archive is
    // untouched until Commit.
    TTempFileStream t(arc.string());
    EXPECT_EQ(fs::path(t.TempName()).parent_path(), dir);  // built beside the archive
    EXPECT_EQ(fs::path(t.TempName()).filename().string().rfind(".vro-", 0), 0u);
    // OnMoveBegin gets the archive and temp names and a bool it may set to decline; OnMoveEnd
    // follows the replacement.
    t.Hooks.OnMoveBegin = [&](const std::string& a, const std::string& tmp, bool&) {
      EXPECT_EQ(a, arc.string());
      EXPECT_TRUE(fs::exists(tmp));
      calls.push_back("begin");
    };
    t.Hooks.OnMoveEnd = [&] { calls.push_back("end"); };
    t.WriteBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
    EXPECT_EQ(ReadFile(arc), Sample(5000, 1));  // nothing changes before the commit
    EXPECT_TRUE(t.Commit());
    EXPECT_TRUE(t.Committed());
  }
  EXPECT_EQ(ReadFile(arc), fresh);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
  // Commit leaves no temp file behind.
  EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(TempFolder, NoCommitLeavesTheArchiveByteIdentical) {
  const fs::path arc = dir / "x.zip";
  const auto original = Sample(70000, 3);
  WriteFile(arc, original);
  bool cancel = false;
  struct Case {
    const char* what;
    std::function<void(TTempFileStream&)> end;
    int32_t code;
  } cases[] = {
      {"destroyed without commit", [](TTempFileStream&) {}, 0},
      {"discarded", [](TTempFileStream& t) { t.Discard(); }, 0},
      {"cancelled", [&](TTempFileStream& t) { cancel = true; t.Commit(); }, E_CANCELED},
      {"move begin declines",
       [](TTempFileStream& t) {
         // Setting the hook's bool declines the move, and Commit returns false without raising.
         t.Hooks.OnMoveBegin = [](const std::string&, const std::string&, bool& c) { c = true; };
         EXPECT_FALSE(t.Commit());
       },
       0},
  };
  for (auto& c : cases) {
    cancel = false;
    // Each case runs inside CodeOf, so the stream's destructor and its cleanup have run before the
    // archive and folder are checked; the cancelled case raises E_CANCELED from Commit.
    const int32_t code = CodeOf([&] {
      TTempFileStream t(arc.string());
      t.SetCancelFlag(&cancel);
      const auto junk = Sample(200000, 9);
      t.WriteBuffer(junk.data(), static_cast<int64_t>(junk.size()));
      c.end(t);
    });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(ReadFile(arc), original) << c.what;
    EXPECT_TRUE(TempFilesLeft().empty()) << c.what;
  }
}

TEST_F(TempFolder, InjectedWriteFailureLeavesTheArchiveByteIdentical) {
  const fs::path arc = dir / "x.zip";
  const auto original = Sample(70000, 4);
  WriteFile(arc, original);
  const auto fresh = Sample(500000, 5);
  {
    TTempFileStream t(arc.string());
    // File writes fail once 300000 bytes have been written, so copying 500000 raises E_DISKFULL
    // partway.
    vro::FailFileWritesAfter(300000);
    TCustomMemoryStream32 src(fresh.data(), static_cast<int64_t>(fresh.size()));
    EXPECT_EQ(CodeOf([&] { t.CopyFrom(src, static_cast<int64_t>(fresh.size())); }), E_DISKFULL);
    vro::ClearFileWriteFault();
    // A caller that goes on and commits anyway is refused: failed content is never installed.
    EXPECT_EQ(CodeOf([&] { t.Commit(); }), E_DISKFULL);
    EXPECT_FALSE(t.Committed());
  }
  EXPECT_EQ(ReadFile(arc), original);
  EXPECT_TRUE(TempFilesLeft().empty());
  // The fault counts bytes: a smaller write before the limit goes through.
  vro::FailFileWritesAfter(10, 25136);
  TFileStream32 f((dir / "y").string(), fmCreate);
  f.WriteBuffer("0123456789", 10);
  EXPECT_EQ(CodeOf([&] { f.WriteBuffer("A", 1); }), 25136);
}

TEST_F(TempFolder, TempFileInAnotherFolderStillReplacesTheArchive) {
  const fs::path arc = dir / "a" / "x.lzh";
  fs::create_directories(arc.parent_path());
  WriteFile(arc, Sample(100, 6));
  const auto fresh = Sample(250000, 7);
  {
    // The two-argument form puts the temp file in the given folder, creating it, and still
    // replaces the archive; afterwards that folder is empty.
    TTempFileStream t((dir / "work").string(), arc.string());  // the folder is created
    EXPECT_EQ(fs::path(t.TempName()).parent_path(), dir / "work");
    t.WriteBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_EQ(ReadFile(arc), fresh);
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

TEST_F(TempFolder, MemoryImageCommitsThroughATemporaryFile) {
  const fs::path arc = dir / "m.tar";
  WriteFile(arc, Sample(1000, 8));
  const auto fresh = Sample(40000, 9);
  {
    // TTempMemStream holds the new image in memory; freeing it without Commit leaves the file as
    // it was.
    TTempMemStream m(arc.string());
    m.WriteBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
  }
  EXPECT_EQ(ReadFile(arc), Sample(1000, 8));  // freed without commit: untouched
  {
    TTempMemStream m(arc.string());
    m.WriteBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
    // Commit goes through a temporary file, which TempFilesLeft then confirms is gone.
    EXPECT_TRUE(m.Commit());
  }
  EXPECT_EQ(ReadFile(arc), fresh);
  EXPECT_TRUE(TempFilesLeft().empty());
  // A new archive (no file yet) is created by the commit.
  TTempMemStream n((dir / "new.tar").string());
  n.WriteBuffer("abc", 3);
  EXPECT_TRUE(n.Commit());
  EXPECT_EQ(ReadFile(dir / "new.tar"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}
