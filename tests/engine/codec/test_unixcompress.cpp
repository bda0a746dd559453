// The .Z decoder against ncompress at every code width, in block and in old mode, and
// on streams that no compress could have written.
#include <gtest/gtest.h>

#include "engine/codec/UnixCompress.h"
#include "engine/core/vroError.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

int32_t ErrorOf(const std::vector<uint8_t>& bytes) {
  vro::MemorySource src(bytes);
  vro::VectorSink out;
  try {
    vro::UnixDecompress(src, out);
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

// Codes packed LSB first at a fixed width, as compress does before its first width change.
std::vector<uint8_t> Pack(uint8_t flags, const std::vector<uint32_t>& codes, int bits = 9) {
  std::vector<uint8_t> v = {0x1F, 0x9D, flags};
  uint64_t acc = 0;
  int n = 0;
  for (uint32_t c : codes) {
    acc |= static_cast<uint64_t>(c) << n;
    n += bits;
    while (n >= 8) v.push_back(static_cast<uint8_t>(acc)), acc >>= 8, n -= 8;
  }
  if (n) v.push_back(static_cast<uint8_t>(acc));
  return v;
}

TEST(UnixCompress, MalformedStreamsAreRejected) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Code;
  };
  const std::vector<Case> cases = {
      {"17-bit maximum", {0x1F, 0x9D, 0x91, 'a', 0}, E_CORRUPTINPUT},
      {"31-bit maximum", {0x1F, 0x9D, 0x9F, 'a', 0}, E_CORRUPTINPUT},
      {"8-bit maximum", {0x1F, 0x9D, 0x88, 'a', 0}, E_CORRUPTINPUT},
      {"reserved bit 5", {0x1F, 0x9D, 0xB0, 'a', 0}, E_INCOMPLETESET},
      {"reserved bit 6", {0x1F, 0x9D, 0xD0, 'a', 0}, E_INCOMPLETESET},
      {"no magic", {0x1F, 0x8B, 0x90}, E_BADHEADER},
      {"short header", {0x1F, 0x9D}, E_UNEXPECTEDEOF},
      {"code beyond the next free one", Pack(0x90, {'a', 'b', 300}), E_CORRUPTINPUT},
      {"first code not a literal", Pack(0x90, {257}), E_CORRUPTINPUT},
      {"code after a clear not a literal", Pack(0x90, {'a', 256, 0, 0, 0, 0, 0, 0, 258}), E_CORRUPTINPUT},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.Bytes), c.Code) << c.What;
}

TEST(UnixCompress, KwKwKAndClearDecodeByHand) {
  // "aaa": 'a', then code 257 (being defined: "aa"). In old mode the first free code is 256.
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Expect;
  };
  const std::vector<Case> cases = {
      {Pack(0x90, {'a', 257}), "aaa"},
      {Pack(0x10, {'a', 256}), "aaa"},
      {Pack(0x90, {'a', 'b', 257}), "abab"},
      // A clear pads the rest of its group of eight codes; decoding restarts after it.
      {Pack(0x90, {'x', 256, 0, 0, 0, 0, 0, 0, 'y', 'y', 257}), "xyyyy"},
      {Pack(0x90, {}), ""},
  };
  for (const auto& c : cases) {
    vro::MemorySource src(c.Bytes);
    vro::VectorSink out;
    vro::UnixDecompress(src, out);
    EXPECT_EQ(std::string(out.data.begin(), out.data.end()), c.Expect);
  }
}

TEST(UnixCompress, DecodesWhatNcompressWritesAtEveryWidth) {
  if (!HaveTool("compress")) GTEST_SKIP() << "ncompress missing";
  // Text with repeats, then random bytes: enough codes to fill each table and force clears.
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) {
    const std::string w = "word" + std::to_string(i % 113) + (i % 7 ? " " : "\n");
    data.insert(data.end(), w.begin(), w.end());
  }
  uint32_t x = 7;
  for (int i = 0; i < 150000; ++i) data.push_back(static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16));
  data.insert(data.end(), 30000, 'r');
  TempDir dir;
  const std::string plain = (dir.Path / "plain").string();
  WriteFile(plain, data);
  // Block mode only: ncompress's -C (the old mode) writes streams its own decoder rejects,
  // so the old mode is covered by the hand-made cases above.
  for (int bits = 10; bits <= 16; ++bits) {
    SCOPED_TRACE("-b" + std::to_string(bits));
    const std::string z = (dir.Path / ("z" + std::to_string(bits))).string();
    ASSERT_EQ(RunCmd("compress -f -c -b" + std::to_string(bits) + " < '" + plain + "' > '" + z + "'"), 0);
    const auto packed = ReadFile(z);
    ASSERT_GT(packed.size(), 3u);
    EXPECT_EQ(packed[2] & 0x1F, bits);
    vro::MemorySource src(packed);
    vro::VectorSink out;
    EXPECT_EQ(vro::UnixDecompress(src, out), data.size());
    EXPECT_TRUE(out.data == data);
  }
}

}  // namespace
