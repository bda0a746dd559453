// Damaged and hand-made streams for the zip decoders: every fault raises its message
// number; none crashes, loops or writes past the declared size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/codec/Explode.h"
#include "engine/codec/Inflate64.h"
#include "engine/codec/Unreduce.h"
#include "engine/codec/Unshrink.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "tests/engine/zip_test_util.h"

namespace {

using ztest::BitWriter;
using Decoder = std::function<void(vro::ByteSource&, vro::ByteSink&)>;

// These wrappers bind the declared output size (and, for unreduce, the factor) so that every case
// shares the Decoder signature.
Decoder UnshrinkN(uint64_t n) {
  return [n](vro::ByteSource& in, vro::ByteSink& out) { vro::Unshrink(in, out, n); };
}
Decoder UnreduceN(uint64_t n, int f) {
  return [n, f](vro::ByteSource& in, vro::ByteSink& out) { vro::Unreduce(in, out, n, f); };
}
Decoder ExplodeN(uint64_t n, bool dict8k, bool litTree) {
  return [=](vro::ByteSource& in, vro::ByteSink& out) { vro::Explode(in, out, n, {dict8k, litTree}); };
}
Decoder InflateN(uint64_t n, vro::InflateVariant v) {
  return [=](vro::ByteSource& in, vro::ByteSink& out) { vro::Inflate64(in, out, n, v); };
}
constexpr auto kD64 = vro::InflateVariant::Deflate64;
constexpr auto kDef = vro::InflateVariant::Deflate;

// Builds a byte stream by running f on a fresh BitWriter and returning what it wrote.
std::vector<uint8_t> Bits(const std::function<void(BitWriter&)>& f) {
  BitWriter w;
  f(w);
  return w.bytes;
}

// Explode tree description: `groups` pairs of (count, length), in symbol order.
void Tree(BitWriter& w, std::vector<std::pair<unsigned, unsigned>> groups) {
  // Each group becomes bytes covering at most 16 symbols each, with count - 1 in the high nibble
  // and length - 1 in the low nibble. {80, 6} gives five bytes of 0xF5, and {255, 8} gives fifteen
  // bytes of 0xF7 followed by one of 0xE7.
  std::vector<uint8_t> bytes;
  for (auto [count, len] : groups)
    for (; count; count -= std::min(count, 16u)) bytes.push_back(static_cast<uint8_t>((std::min(count, 16u) - 1) << 4 | (len - 1)));
  // The tree starts with the number of these bytes minus one.
  w.Put(static_cast<uint32_t>(bytes.size() - 1), 8);
  for (uint8_t b : bytes) w.Put(b, 8);
}

// Dynamic Deflate header with a code-length code of symbols 16, 17, 18, 0 only.
void DynamicHeader(BitWriter& w, unsigned hlit, unsigned hdist, std::vector<unsigned> cl4) {
  // Final-block bit, then block type 2 (dynamic Huffman) in the next two bits.
  w.Put(1, 1);
  w.Put(2, 2);
  // hlit and hdist are the stored fields, which are the code counts minus 257 and minus 1. So hlit
  // 30 asks for 287 literal/length codes, and hdist 30 asks for 31 distance codes.
  w.Put(hlit, 5);
  w.Put(hdist, 5);
  w.Put(0, 4);  // four code-length codes
  // cl4 holds the 3-bit lengths for code-length symbols 16, 17, 18 and 0, the first four in
  // Deflate's transmission order. Canonical codes of equal length go to the lower symbol first.
  for (unsigned l : cl4) w.Put(l, 3);
}

// One fault: the decoder with its bound parameters, the bytes to feed it, and the error code it
// must raise.
struct DamagedCase {
  const char* name;
  Decoder decode;
  std::vector<uint8_t> input;
  int32_t code;
};

std::vector<DamagedCase> Cases() {
  std::vector<DamagedCase> v;
  // Unshrink
  v.push_back({"shrink_first_code_control", UnshrinkN(5), Bits([](BitWriter& w) { w.Put(256, 9); }), E_BADBLOCK});
  // A 9-bit first code must be a literal. The case above starts with the control code 256; this
  // one starts with 300, which is not yet defined.
  v.push_back({"shrink_first_code_undefined", UnshrinkN(5), Bits([](BitWriter& w) { w.Put(300, 9); }), E_BADBLOCK});
  // After one literal, five width increases (control 256, subcode 1) are written at widths 9
  // through 13; the last would go past 13.
  v.push_back({"shrink_width_beyond_13", UnshrinkN(5), Bits([](BitWriter& w) {
                 w.Put('a', 9);
                 for (unsigned width = 9; width <= 13; ++width) {
                   w.Put(256, width);
                   w.Put(1, width);
                 }
               }),
               E_BADBLOCK});
  // Subcode 3 after the control code must raise.
  v.push_back({"shrink_bad_control", UnshrinkN(5), Bits([](BitWriter& w) {
                 w.Put('a', 9);
                 w.Put(256, 9);
                 w.Put(3, 9);
               }),
               E_BADBLOCK});
  v.push_back({"shrink_code_not_yet_defined", UnshrinkN(5), Bits([](BitWriter& w) {
                 w.Put('a', 9);
                 w.Put(300, 9);
               }),
               E_BADBLOCK});
  // One literal where ten bytes are wanted here, and no input at all where one byte is wanted
  // next.
  v.push_back({"shrink_truncated", UnshrinkN(10), Bits([](BitWriter& w) { w.Put('a', 9); }), E_UNEXPECTEDEOF});
  v.push_back({"shrink_empty_input", UnshrinkN(1), {}, E_UNEXPECTEDEOF});
  // Unreduce
  v.push_back({"reduce_follower_count_33", UnreduceN(5, 1), Bits([](BitWriter& w) { w.Put(33, 6); }), E_BADBLOCK});
  // The case above writes a follower count of 33, more than the 32 a set may hold. Here the sets
  // are read from byte 255 down to byte 0, and only byte 0's set is non-empty. The first symbol is
  // decoded against byte 0's set: flag bit 0 selects the set, and with three followers the index
  // takes 2 bits, so index 3 lies outside it.
  v.push_back({"reduce_index_out_of_set", UnreduceN(5, 2), Bits([](BitWriter& w) {
                 for (int c = 255; c >= 1; --c) w.Put(0, 6);
                 w.Put(3, 6);  // byte 0: three followers, indexes of 2 bits
                 w.Put('x', 8), w.Put('y', 8), w.Put('z', 8);
                 w.Put(0, 1);
                 w.Put(3, 2);  // index 3 of a set of 3
               }),
               E_BADBLOCK});
  // All 256 sets are empty, so bytes come as plain 8-bit values; one byte arrives where 100 are
  // wanted.
  v.push_back({"reduce_truncated", UnreduceN(100, 3), Bits([](BitWriter& w) {
                 for (int c = 255; c >= 0; --c) w.Put(0, 6);
                 w.Put('a', 8);
               }),
               E_UNEXPECTEDEOF});
  // Factor 5 is outside 1 to 4.
  v.push_back({"reduce_bad_factor", UnreduceN(5, 5), {0, 0, 0}, E_UNSUPPORTEDMETHOD});
  // Explode
  v.push_back({"explode_tree_too_short", ExplodeN(5, false, false), Bits([](BitWriter& w) { Tree(w, {{16, 6}}); }),
               E_BADTREE});
  // Without a literal tree, each tree has 64 entries; the case above gives 16 entries and this one
  // gives 80.
  v.push_back({"explode_tree_too_long", ExplodeN(5, false, false), Bits([](BitWriter& w) { Tree(w, {{80, 6}}); }),
               E_BADTREE});
  // With a literal tree, that tree needs 256 entries, so 255 is short.
  v.push_back({"explode_literal_tree_short", ExplodeN(5, true, true), Bits([](BitWriter& w) { Tree(w, {{255, 8}}); }),
               E_BADTREE});
  // 64 lengths of 5 bits claim twice the code space (64/32).
  v.push_back({"explode_oversubscribed", ExplodeN(5, false, false), Bits([](BitWriter& w) { Tree(w, {{64, 5}}); }),
               E_SHANNONFANO});
  // The first tree, 64 lengths of 6, exactly fills the space (64/64); the second, 64 lengths of 7,
  // fills only half of it (64/128).
  v.push_back({"explode_incomplete", ExplodeN(5, true, false), Bits([](BitWriter& w) {
                 Tree(w, {{64, 6}});
                 Tree(w, {{64, 7}});
               }),
               E_INCOMPLETESET});
  // Two complete trees, then a flag of 1 marks a literal, read as 8 plain bits since there is no
  // literal tree; 50 bytes are wanted.
  v.push_back({"explode_truncated", ExplodeN(50, false, false), Bits([](BitWriter& w) {
                 Tree(w, {{64, 6}});
                 Tree(w, {{64, 6}});
                 w.Put(1, 1);
                 w.Put('q', 8);
               }),
               E_UNEXPECTEDEOF});
  // Inflate (Deflate64 and Deflate)
  v.push_back({"inflate_block_type_3", InflateN(5, kD64), Bits([](BitWriter& w) { w.Put(7, 3); }), E_BADBLOCK});
  // Stored block: NLEN must be the ones' complement of LEN, and 5 is not.
  v.push_back({"inflate_stored_len_nlen", InflateN(5, kD64), Bits([](BitWriter& w) {
                 w.Put(1, 3);
                 w.Align();
                 w.Put(5, 16);
                 w.Put(5, 16);
               }),
               E_BADBLOCK});
  // LEN 5 with the matching NLEN 0xFFFA, but only one data byte follows.
  v.push_back({"inflate_stored_truncated", InflateN(5, kDef), Bits([](BitWriter& w) {
                 w.Put(1, 3);
                 w.Align();
                 w.Put(5, 16);
                 w.Put(0xFFFA, 16);
                 w.Put('a', 8);
               }),
               E_UNEXPECTEDEOF});
  // 287 literal/length codes must be rejected by Deflate64.
  v.push_back({"inflate_hlit_287", InflateN(5, kD64), Bits([](BitWriter& w) { DynamicHeader(w, 30, 0, {0, 0, 1, 1}); }),
               E_BADLENGTHS});
  // 31 distance codes must be rejected by plain Deflate.
  v.push_back({"deflate_hdist_31", InflateN(5, kDef), Bits([](BitWriter& w) { DynamicHeader(w, 0, 30, {0, 0, 1, 1}); }),
               E_BADLENGTHS});
  // HLIT and HDIST of 0 make 258 lengths in all. Each symbol 18 with extra bits 127 repeats zero
  // 138 times, and three of them reach 414.
  v.push_back({"inflate_repeat_past_total", InflateN(5, kD64), Bits([](BitWriter& w) {
                 DynamicHeader(w, 0, 0, {0, 0, 1, 1});  // symbol 0 -> code 0, symbol 18 -> code 1
                 for (int i = 0; i < 3; ++i) w.Put(1, 1), w.Put(127, 7);
               }),
               E_BADLENGTHS});
  // Symbol 16 repeats the previous length, but it comes first; its extra bits of 0 ask for three
  // copies.
  v.push_back({"inflate_repeat_without_previous", InflateN(5, kD64), Bits([](BitWriter& w) {
                 DynamicHeader(w, 0, 0, {1, 0, 0, 1});  // symbol 0 -> code 0, symbol 16 -> code 1
                 w.Put(1, 1);
                 w.Put(0, 2);
               }),
               E_BADLENGTHS});
  // Four code-length codes of 1 bit each claim twice the code space.
  v.push_back({"inflate_cl_oversubscribed", InflateN(5, kD64),
               Bits([](BitWriter& w) { DynamicHeader(w, 0, 0, {1, 1, 1, 1}); }), E_BADHUFFMAN});
  // A single code of length 2 fills only a quarter of it.
  v.push_back({"inflate_cl_incomplete", InflateN(5, kD64),
               Bits([](BitWriter& w) { DynamicHeader(w, 0, 0, {0, 0, 0, 2}); }), E_INCOMPLETESET});
  // Fixed-code block: only one byte exists after the literal, so distance 2 reaches before the
  // start of the output.
  v.push_back({"inflate_distance_before_start", InflateN(5, kD64), Bits([](BitWriter& w) {
                 w.Put(1, 1), w.Put(1, 2);
                 w.PutMsbFirst(0x30 + 'a', 8);
                 w.PutMsbFirst(1, 7);  // length 3
                 w.PutMsbFirst(1, 5);  // distance 2
               }),
               E_CORRUPTINPUT});
  // Fixed 8-bit codes 0xC0 to 0xC7 are symbols 280 to 287, so 0xC6 is symbol 286, which must
  // raise.
  v.push_back({"inflate_fixed_symbol_286", InflateN(5, kD64), Bits([](BitWriter& w) {
                 w.Put(1, 1), w.Put(1, 2);
                 w.PutMsbFirst(0xC6, 8);
               }),
               E_INVALIDCODE});
  // Distance code 30 is used only by Deflate64. Its 14 extra bits are supplied so that the code
  // itself is what plain Deflate rejects.
  v.push_back({"deflate_distance_code_30", InflateN(50, kDef), Bits([](BitWriter& w) {
                 w.Put(1, 1), w.Put(1, 2);
                 w.PutMsbFirst(0x30 + 'a', 8);
                 w.PutMsbFirst(1, 7);
                 w.PutMsbFirst(30, 5);
                 w.Put(0, 14);
               }),
               E_INVALIDCODE});
  // With the size unknown, decoding needs an end-of-block code, and here the stream stops after
  // one literal.
  v.push_back({"inflate_truncated", InflateN(vro::kSizeUnknown, kD64), Bits([](BitWriter& w) {
                 w.Put(1, 1), w.Put(1, 2);
                 w.PutMsbFirst(0x30 + 'a', 8);
               }),
               E_UNEXPECTEDEOF});
  return v;
}

// Each case must raise exactly its code; returning normally counts as a failure.
TEST(ZipCodecsDamaged, EachFaultRaisesItsMessage) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    vro::MemorySource in(c.input);
    vro::VectorSink out;
    try {
      c.decode(in, out);
      ADD_FAILURE() << "no error raised";
    } catch (const E_RAISE& e) {
      EXPECT_EQ(e.ECode, c.code) << e.what();
    }
  }
}

// Hand-made streams that exercise what no fixture covers for certain.
TEST(ZipCodecsSpecial, UnshrinkKwKwKAndPartialClear) {
  // Output grows as 'a', "aa", 'b', "aa", "ba": eight bytes in all, the size asked for below.
  const auto stream = Bits([](BitWriter& w) {
    w.Put('a', 9);
    w.Put(257, 9);  // defined by this very use: "a" + "a"
    w.Put('b', 9);  // defines 258 = "aa" + "b"
    w.Put(256, 9), w.Put(2, 9);  // partial clear: 258 is a leaf and goes; 257 stays
    w.Put(257, 9);  // "aa"; defines 258 again = "b" + "a"
    w.Put(258, 9);  // "ba"
  });
  vro::MemorySource in(stream);
  vro::VectorSink out;
  vro::Unshrink(in, out, 8);
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "aaabaaba");
}

// With every follower set empty, each byte is read as 8 plain bits, and 0x90 introduces the DLE
// forms. V = 2 leaves zero in the bits any factor from 1 to 4 takes from V for the distance, so
// all four factors decode alike; 9 bytes are asked for.
TEST(ZipCodecsSpecial, UnreduceEmptyFollowerSetsReadPlainBytesAndDle) {
  const auto stream = Bits([](BitWriter& w) {
    for (int c = 255; c >= 0; --c) w.Put(0, 6);
    for (uint8_t b : std::vector<uint8_t>{'a', 'b', 'c', 0x90, 0x00, 0x90, 0x02, 0x02}) w.Put(b, 8);
  });
  for (int f = 1; f <= 4; ++f) {
    vro::MemorySource in(stream);
    vro::VectorSink out;
    vro::Unreduce(in, out, 9, f);
    // DLE 0 is a literal 0x90; DLE V=2 D=2 copies 2+3 bytes from 3 back.
    EXPECT_EQ(out.data, (std::vector<uint8_t>{'a', 'b', 'c', 0x90, 'b', 'c', 0x90, 'b', 'c'})) << f;
  }
}

TEST(ZipCodecsSpecial, Deflate64LongLengthAndFarDistances) {
  // Fixed block: 'a', a length-285 match (3 + 16 extra bits) at distance 1, then a
  // match from distance 40001 (code 30, base 32769) that only Deflate64 allows.
  const auto stream = Bits([](BitWriter& w) {
    // Final-block bit, then block type 1 (fixed codes), as two fields.
    w.Put(1, 1), w.Put(1, 2);
    w.PutMsbFirst(0x30 + 'a', 8);
    w.PutMsbFirst(0xC5, 8);  // 285
    w.Put(39997, 16);        // length 40000
    w.PutMsbFirst(0, 5);     // distance 1
    w.PutMsbFirst(0x30 + 'b', 8);
    w.PutMsbFirst(0x0A, 7);  // 266: length 13 + 1 extra
    w.Put(0, 1);
    w.PutMsbFirst(30, 5);
    w.Put(40002 - 32769, 14);  // distance 40002: the first 'a'
    w.PutMsbFirst(0, 7);       // end of block
  });
  vro::MemorySource in(stream);
  vro::VectorSink out;
  // Called with only a source and a sink, Inflate64 must decode this stream as Deflate64 and
  // report 1 + 40000 + 1 + 13 = 40015 bytes. The 13 copied bytes all fall in the leading run of
  // 'a'.
  EXPECT_EQ(vro::Inflate64(in, out), 40015u);
  std::vector<uint8_t> want(40001, 'a');
  want.push_back('b');
  want.insert(want.end(), 13, 'a');
  EXPECT_EQ(out.data, want);

  // Plain Deflate reads code 285 as length 258 with no extra bits: a different stream.
  vro::MemorySource again(stream);
  vro::VectorSink other;
  // Read as plain Deflate, the 16 extra bits are taken as later codes, and decoding must raise.
  EXPECT_THROW(vro::Inflate64(again, other, vro::kSizeUnknown, kDef), E_RAISE);
}

TEST(ZipCodecsSpecial, DecodersStopAtTheDeclaredSize) {
  // A Deflate64 run of 40001 bytes asked for 1000 bytes produces exactly 1000.
  const auto stream = Bits([](BitWriter& w) {
    // Same opening as the stream above, ending after the first match, so 40001 bytes could be
    // produced.
    w.Put(1, 1), w.Put(1, 2);
    w.PutMsbFirst(0x30 + 'a', 8);
    w.PutMsbFirst(0xC5, 8);
    w.Put(39997, 16);
    w.PutMsbFirst(0, 5);
  });
  vro::MemorySource in(stream);
  vro::VectorSink out;
  // Asked for 1000 bytes, the inflater stops there, both in its return value and in what it
  // writes.
  EXPECT_EQ(vro::Inflate64(in, out, 1000), 1000u);
  EXPECT_EQ(out.data.size(), 1000u);
  // Zero bytes wanted: nothing is read, nothing raised.
  for (const auto& d : {UnshrinkN(0), UnreduceN(0, 1), ExplodeN(0, true, true)}) {
    // A null, empty source is enough, since a size of 0 must read nothing.
    vro::MemorySource empty(nullptr, 0);
    vro::VectorSink none;
    EXPECT_NO_THROW(d(empty, none));
    EXPECT_TRUE(none.data.empty());
  }
}

}  // namespace
