// The static-Huffman LZH coder: round trips through our decoder for every window, and the
// decoder's refusal of corrupt or truncated input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "engine/codec/LzhEncoder.h"
#include "engine/core/vroError.h"
#include "tests/engine/lzh_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Window {
  const char* name;
  vro::LzhEncodeParams enc;
  vro::LzhParams dec;
};
const Window kWindows[] = {
    {"lh5", vro::kLh5Enc, vro::kLh5},
    {"lh6", vro::kLh6Enc, vro::kLh6},
    {"lh7", vro::kLh7Enc, vro::kLh7},
    {"lh6-16K", {14, 5, 15, 256}, vro::kLh6},  // the narrower -lh6- some writers use
};

Bytes Encode(const vro::LzhEncodeParams& p, const Bytes& in, vro::LzhEncodeResult* r = nullptr) {
  vro::MemorySource src(in);
  vro::VectorSink out;
  const vro::LzhEncodeResult res = vro::LzhEncode(p, src, out);
  if (r) *r = res;
  return out.data;
}

Bytes Decode(const vro::LzhParams& p, const Bytes& packed, size_t size) {
  vro::MemorySource src(packed);
  vro::VectorSink out;
  vro::LzhDecode(p, src, out, size);
  return out.data;
}

int32_t DecodeError(const vro::LzhParams& p, const Bytes& packed, size_t size) {
  try {
    Decode(p, packed, size);
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> Inputs() {
  Bytes runs;
  for (int i = 0; i < 200; ++i) runs.insert(runs.end(), size_t(1 + i * 37 % 700), uint8_t(i));
  Bytes mixed = lzhtest::Text(300000, 7);
  const Bytes noise = lzhtest::Noise(100000, 9);
  mixed.insert(mixed.begin() + 150000, noise.begin(), noise.end());
  Bytes far;  // repeats at distances near each window's limit
  const Bytes chunk = lzhtest::Noise(60000, 3);
  for (int i = 0; i < 3; ++i) far.insert(far.end(), chunk.begin(), chunk.end());
  return {
      {"empty", {}},
      {"one", {'x'}},
      {"two", {'x', 'y'}},
      {"same", Bytes(100000, 'a')},
      {"random", lzhtest::Noise(70000, 1)},
      {"text", lzhtest::Text(200000, 2)},
      {"runs", runs},
      {"mixed", mixed},
      {"far", far},
      {"megabyte", lzhtest::Text(1 << 20, 11)},
  };
}

TEST(LzhCodec, RoundTripsEveryWindowAndInput) {
  for (const Window& w : kWindows) {
    for (const Input& in : Inputs()) {
      SCOPED_TRACE(std::string(w.name) + " " + in.name);
      vro::LzhEncodeResult r;
      const Bytes packed = Encode(w.enc, in.data, &r);
      EXPECT_TRUE(r.Fits);
      EXPECT_EQ(r.InSize, in.data.size());
      EXPECT_EQ(r.OutSize, packed.size());
      EXPECT_EQ(Decode(w.dec, packed, in.data.size()), in.data);
    }
  }
}

TEST(LzhCodec, CompressesRedundantData) {
  const Bytes text = lzhtest::Text(200000, 2);
  EXPECT_LT(Encode(vro::kLh5Enc, text).size(), text.size() / 3);
  EXPECT_LT(Encode(vro::kLh5Enc, Bytes(100000, 'a')).size(), 1000u);
  // A bigger window finds repeats a smaller one cannot.
  Bytes far = lzhtest::Noise(20000, 5);
  far.insert(far.end(), far.begin(), far.end());
  EXPECT_LT(Encode(vro::kLh6Enc, far).size(), Encode(vro::kLh5Enc, far).size() * 3 / 4);
}

TEST(LzhCodec, EncoderStopsPastTheLimit) {
  const Bytes noise = lzhtest::Noise(200000, 4);
  vro::MemorySource src(noise);
  vro::VectorSink out;
  const vro::LzhEncodeResult r = vro::LzhEncode(vro::kLh5Enc, src, out, noise.size() / 2);
  EXPECT_FALSE(r.Fits);
  EXPECT_LT(r.InSize, noise.size());
}

TEST(LzhCodec, TruncatedInputIsAnErrorNotALoop) {
  const Bytes text = lzhtest::Text(50000, 3);
  const Bytes packed = Encode(vro::kLh5Enc, text);
  for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(5), packed.size() / 2, packed.size() - 1}) {
    const Bytes part(packed.begin(), packed.begin() + cut);
    EXPECT_NE(DecodeError(vro::kLh5, part, text.size()), 0) << cut;
  }
  // More output asked for than the data holds runs out of input too.
  EXPECT_NE(DecodeError(vro::kLh5, packed, text.size() * 2), 0);
}

TEST(LzhCodec, CorruptTablesAreRefused) {
  struct Case {
    const char* what;
    Bytes data;
    int32_t code;
  };
  const Case cases[] = {
      // block of 0 symbols
      {"zero block", {0x00, 0x00, 0x00, 0x00}, E_BADBLOCK},
      // 1 symbol; code-length tree count 31 > 19
      {"too many length codes", {0x00, 0x01, 0xF8, 0x00, 0x00}, E_BADTREE},
      // 1 symbol; code-length tree n=0 with constant symbol 25 >= 19
      {"constant length code out of range", {0x00, 0x01, 0x06, 0x40, 0x00, 0x00}, E_BADTREE},
      // 1 symbol; t: n=0,c=0; c: n=511 > 510
      {"too many symbols", {0x00, 0x01, 0x00, 0x3F, 0xF0, 0x00, 0x00}, E_BADTREE},
      // 1 symbol; t: n=0,c=0; c: n=0, constant 511 >= 510
      {"constant symbol out of range", {0x00, 0x01, 0x00, 0x00, 0x1F, 0xF0, 0x00}, E_BADTREE},
      // 1 symbol; t: n=1, a single length 1 is an incomplete code
      {"incomplete code", {0x00, 0x01, 0x09, 0x00, 0x00, 0x00}, E_BADTREE},
      // 1 symbol; t: n=1, length 7 + 10 unary ones = 17 > 16
      {"length over 16", {0x00, 0x01, 0x0F, 0xFF, 0xC0, 0x00}, E_BADTREE},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeError(vro::kLh5, c.data, 10), c.code) << c.what;
}

TEST(LzhCodec, DistanceBeforeTheMemberStartIsRefused) {
  // One block: t tree constant 0, c tree constant 300 (a match of 47), p tree constant 5.
  // The first symbol is then a match 17+ bytes back with nothing produced yet.
  Bytes b = {0x00, 0x01};
  // bits: TBIT 00000 00000, CBIT 000000000 + 100101100 (300), PBIT 0000 0101, extra 4 bits
  std::string bits = "00000" "00000" "000000000" "100101100" "0000" "0101" "0000";
  while (bits.size() % 8) bits += '0';
  for (size_t i = 0; i < bits.size(); i += 8) b.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
  b.insert(b.end(), 8, 0);
  EXPECT_EQ(DecodeError(vro::kLh5, b, 47), E_CORRUPTINPUT);
}

TEST(LzhCodec, WindowStartsCleanForEveryMember) {
  // Two members decoded one after the other give the same bytes as each alone.
  const Bytes a = lzhtest::Text(30000, 1), b = lzhtest::Text(30000, 2);
  const Bytes pa = Encode(vro::kLh7Enc, a), pb = Encode(vro::kLh7Enc, b);
  EXPECT_EQ(Decode(vro::kLh7, pa, a.size()), a);
  EXPECT_EQ(Decode(vro::kLh7, pb, b.size()), b);
}

TEST(LzhCodec, LegacyMethodsFailOnTruncation) {
  for (vro::LzhMethod m : {vro::LzhMethod::Lh1, vro::LzhMethod::Lzs, vro::LzhMethod::Lz5,
                           vro::LzhMethod::Lh0, vro::LzhMethod::Lz4}) {
    const Bytes junk = lzhtest::Noise(20, 8);
    vro::MemorySource src(junk);
    vro::VectorSink out;
    EXPECT_THROW(vro::LzhDecodeMethod(m, src, out, 100000), E_RAISE) << int(m);
  }
}

}  // namespace
