// Round trips through small test-only encoders written from PKWARE's application note,
// for the variants that no public sample covers: reduce with every factor (4 included)
// and implode with each dictionary size and tree count. The encoders assign Shannon-Fano
// codes exactly as the note describes, independently of the decoder's table trick.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/codec/Explode.h"
#include "engine/codec/Unreduce.h"
#include "tests/engine/zip_test_util.h"

namespace {

using ztest::BitWriter;

// Text with repeats, runs, DLE bytes and noise.
std::vector<uint8_t> Sample(size_t n) {
  // Builds exactly n deterministic bytes from a xorshift step with a fixed seed. A draw divisible
  // by 7 appends five bytes cut from the state as noise. One divisible by 11 (and not 7) appends a
  // run of 40 to 339 copies of one byte. Any other draw appends one of the six words.
  std::vector<uint8_t> v;
  // The "\x90\x90" word puts DLE bytes in the data, so Reduce's escape path is taken.
  const std::string words[] = {"alpha ", "beta ", "gamma\n", "delta, ", "\x90\x90", "epsilon "};
  uint32_t x = 2463534242u;
  while (v.size() < n) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if (x % 7 == 0) {
      for (int i = 0; i < 5; ++i) v.push_back(static_cast<uint8_t>(x >> (i * 5)));
    } else if (x % 11 == 0) {
      // The run length is 40 + x % 300, which lies in 40..339.
      v.insert(v.end(), 40 + x % 300, static_cast<uint8_t>(x >> 8));
    } else {
      const auto& w = words[x % 6];
      v.insert(v.end(), w.begin(), w.end());
    }
  }
  // The last chunk can overshoot n, so the result is cut back to exactly n.
  v.resize(n);
  return v;
}

// Greedy longest match within `window`, hashed on two bytes.
struct MatchFinder {
  // head holds the newest position of each two-byte key and prev links each position to the
  // previous one with the same key. The referenced data must outlive the finder.
  explicit MatchFinder(const std::vector<uint8_t>& d) : d(d), head(65536, -1), prev(d.size(), -1) {}
  void Insert(size_t i) {
    // The last byte has no following byte to form a key, so it is never inserted.
    if (i + 1 >= d.size()) return;
    // The key is the two bytes themselves, so every position on a chain starts with the same two
    // bytes as i.
    const unsigned h = d[i] | d[i + 1] << 8;
    prev[i] = head[h];
    head[h] = static_cast<int>(i);
  }
  // Best (distance, length) at i; length 0 when none of at least minLen.
  std::pair<size_t, size_t> Find(size_t i, size_t window, size_t minLen, size_t maxLen) const {
    // Only positions already passed to Insert are candidates, so callers must insert each consumed
    // position before the next Find.
    std::pair<size_t, size_t> best{0, 0};
    if (i + 1 >= d.size()) return best;
    int c = head[d[i] | d[i + 1] << 8];
    // Chains run from newer to older positions, so once a candidate lies beyond window all later
    // ones do too. At most 256 candidates are tried.
    for (int chain = 0; c >= 0 && chain < 256 && i - c <= window; ++chain, c = prev[c]) {
      size_t l = 0;
      while (l < maxLen && i + l < d.size() && d[c + l] == d[i + l]) ++l;
      // Strict > keeps the nearest candidate among equal lengths; best stays {0,0} if none reaches
      // minLen.
      if (l >= minLen && l > best.second) best = {i - c, l};
    }
    return best;
  }
  const std::vector<uint8_t>& d;
  std::vector<int> head, prev;
};

// ---- reduce ----------------------------------------------------------------------
std::vector<uint8_t> Reduce(const std::vector<uint8_t>& data, int f) {
  // First the DLE-expanded byte stream.
  const size_t mask = 0xFFu >> f, maxDist = ((size_t(1) << f) - 1) * 256 + 256, maxLen = mask + 255 + 3;
  // For factor f=2 the constants come to mask 63, maxDist 3*256+256=1024 and maxLen 63+255+3=321.
  std::vector<uint8_t> mid;
  MatchFinder mf(data);
  for (size_t i = 0; i < data.size();) {
    auto [dist, len] = mf.Find(i, maxDist, 3, maxLen);
    // v packs the high bits of dist-1 into the top f bits and min(len-3, mask) into the low 8-f
    // bits. For f=2, dist 600, len 10: (599>>8)=2, shifted by 6 gives 128, OR 7 gives 135.
    const unsigned v = len ? static_cast<unsigned>(((dist - 1) >> 8) << (8 - f) | std::min(len - 3, mask)) : 0;
    // v is 0 only for a length-3 match with distance up to 256. That would read as an escaped
    // literal 0x90 (0x90 0x00), so such matches fall to the literal branch.
    if (len && v != 0) {
      mid.push_back(0x90);
      mid.push_back(static_cast<uint8_t>(v));
      // A saturated length field is followed by a byte with the rest, len-3-mask, which maxLen
      // keeps within 0..255.
      if (len - 3 >= mask) mid.push_back(static_cast<uint8_t>(len - 3 - mask));
      mid.push_back(static_cast<uint8_t>(dist - 1));
      // Every covered position is inserted so later matches can point into it.
      for (size_t k = 0; k < len; ++k) mf.Insert(i + k);
      i += len;
    } else {
      mid.push_back(data[i]);
      if (data[i] == 0x90) mid.push_back(0);
      mf.Insert(i++);
    }
  }
  // Follower sets: for byte c, the (c % 33) most frequent successors.
  std::vector<std::vector<unsigned>> freq(256, std::vector<unsigned>(256));
  // last starts at 0, the same predecessor the encoder assumes for the first byte, so counts and
  // coding agree.
  for (size_t i = 0, last = 0; i < mid.size(); last = mid[i++]) ++freq[last][mid[i]];
  std::vector<std::vector<uint8_t>> sets(256);
  for (unsigned c = 0; c < 256; ++c) {
    std::vector<unsigned> order(256);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps lower byte values first among ties, so the sets are deterministic.
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return freq[c][a] > freq[c][b]; });
    // Set sizes are c % 33, in 0..32, so empty sets and every index width are exercised. For
    // example 0x90 (144) gets 12 followers.
    for (unsigned k = 0; k < c % 33; ++k) sets[c].push_back(static_cast<uint8_t>(order[k]));
  }
  BitWriter w;
  // Sets are written from byte 255 down: a 6-bit count, then the members at 8 bits each.
  for (int c = 255; c >= 0; --c) {
    w.Put(static_cast<uint32_t>(sets[c].size()), 6);
    for (uint8_t b : sets[c]) w.Put(b, 8);
  }
  // Index width by set size: 1–2 take 1 bit, 3–4 take 2, 5–8 take 3, 9–16 take 4, and 17–32 take
  // 5.
  const auto bitsFor = [](size_t n) { return n <= 2 ? 1u : n <= 4 ? 2u : n <= 8 ? 3u : n <= 16 ? 4u : 5u; };
  uint8_t last = 0;
  for (uint8_t b : mid) {
    const auto& s = sets[last];
    // With an empty set the byte goes out as 8 bits with no flag bit.
    if (s.empty()) {
      w.Put(b, 8);
    } else if (auto it = std::find(s.begin(), s.end(), b); it != s.end()) {
      w.Put(0, 1);
      w.Put(static_cast<uint32_t>(it - s.begin()), bitsFor(s.size()));
    } else {
      w.Put(1, 1);
      w.Put(b, 8);
    }
    // The predecessor is taken from the escaped stream, as in the frequency count.
    last = b;
  }
  return w.bytes;
}

// Factors 1 to 4 are each run over the same data; Unreduce is given the exact output size.
TEST(ZipCodecsRoundTrip, UnreduceEveryFactor) {
  const auto data = Sample(60000);
  for (int f = 1; f <= 4; ++f) {
    const auto packed = Reduce(data, f);
    // Requiring real shrinkage shows that matches and follower indexes were actually emitted.
    ASSERT_LT(packed.size(), data.size()) << f;
    vro::MemorySource in(packed);
    vro::VectorSink out;
    vro::Unreduce(in, out, data.size(), f);
    EXPECT_EQ(out.data, data) << "factor " << f;
  }
}

// ---- implode -----------------------------------------------------------------------
// A complete set of n code lengths of varied sizes: split random leaves of a tree.
std::vector<uint8_t> TreeLengths(unsigned n, uint32_t seed) {
  // Starts from one leaf of depth 0 and splits a random leaf of depth under 13 into two children
  // one level deeper. The Kraft sum therefore stays exactly 1, so the lengths form a complete
  // code, e.g. {0} → {1,1} → {2,2,1}. Each split adds one length, so the loop ends at exactly n.
  std::vector<uint8_t> d{0};
  while (d.size() < n) {
    // A linear congruential step; its higher bits pick the leaf.
    seed = seed * 1103515245u + 12345u;
    const size_t k = (seed >> 16) % d.size();
    if (d[k] >= 13) continue;
    ++d[k];
    // d[k] is already incremented, so the new sibling copies the deeper length right beside it.
    d.insert(d.begin() + static_cast<long>(k) + 1, d[k]);
  }
  return d;
}

struct ShannonFano {
  // Symbol indices are stably sorted by length and walked from the longest end. Each code is a
  // left-aligned 16-bit value: the running value plus the increment 2^(16-len) of the symbol
  // before it. Lengths {1,2,2} give symbol 2 value 0 ("00"), symbol 1 value 0x4000 ("01") and
  // symbol 0 value 0x8000 ("1"). Among equal lengths the higher index gets the smaller code.
  explicit ShannonFano(std::vector<uint8_t> lengths) : len(std::move(lengths)), code(len.size()) {
    std::vector<size_t> idx(len.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return len[a] < len[b]; });
    uint32_t c = 0, inc = 0, lastLen = 0;
    for (size_t i = idx.size(); i-- > 0;) {
      c += inc;
      if (len[idx[i]] != lastLen) {
        lastLen = len[idx[i]];
        inc = 1u << (16 - lastLen);
      }
      code[idx[i]] = static_cast<uint16_t>(c);
    }
  }
  // Writes the top len[sym] bits of the left-aligned code, most significant first.
  void Put(BitWriter& w, unsigned sym) const { w.PutMsbFirst(code[sym] >> (16 - len[sym]), len[sym]); }
  // Run-length encodes the lengths: each byte holds count-1 in the high nibble (runs of up to 16)
  // and length-1 in the low nibble, e.g. three 5s give 0x24. A byte holding the number of bytes
  // minus one goes first.
  void Describe(BitWriter& w) const {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < len.size();) {
      size_t j = i;
      while (j < len.size() && j - i < 16 && len[j] == len[i]) ++j;
      bytes.push_back(static_cast<uint8_t>((j - i - 1) << 4 | (len[i] - 1)));
      i = j;
    }
    w.Put(static_cast<uint32_t>(bytes.size() - 1), 8);
    for (uint8_t b : bytes) w.Put(b, 8);
  }
  std::vector<uint8_t> len;
  std::vector<uint16_t> code;
};

std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, bool dict8k, bool litTree) {
  // The trees come from fixed seeds and ignore the data, yet the output must still come in under
  // half its size.
  const ShannonFano lit(TreeLengths(256, 7)), lens(TreeLengths(64, 11)), dists(TreeLengths(64, 13));
  BitWriter w;
  if (litTree) lit.Describe(w);
  lens.Describe(w);
  dists.Describe(w);
  // dist-1 is split into raw low bits (6 for 4K, 7 for 8K) and high bits coded with the 64-symbol
  // tree. 4095>>6 and 8191>>7 both give 63.
  const unsigned lowBits = dict8k ? 7 : 6;
  // Without a literal tree, matches start at length 2 and reach 2+63+255=320.
  const size_t minMatch = litTree ? 3 : 2, window = dict8k ? 8192 : 4096, maxLen = minMatch + 63 + 255;
  MatchFinder mf(data);
  for (size_t i = 0; i < data.size();) {
    auto [dist, len] = mf.Find(i, window, minMatch, maxLen);
    if (len) {
      w.Put(0, 1);
      w.Put(static_cast<uint32_t>((dist - 1) & ((1u << lowBits) - 1)), lowBits);
      dists.Put(w, static_cast<unsigned>((dist - 1) >> lowBits));
      const size_t l = len - minMatch;
      // Length symbol 63 means an extra byte follows carrying l-63.
      lens.Put(w, static_cast<unsigned>(std::min<size_t>(l, 63)));
      if (l >= 63) w.Put(static_cast<uint32_t>(l - 63), 8);
      for (size_t k = 0; k < len; ++k) mf.Insert(i + k);
      i += len;
    } else {
      w.Put(1, 1);
      if (litTree) lit.Put(w, data[i]);
      else w.Put(data[i], 8);
      mf.Insert(i++);
    }
  }
  return w.bytes;
}

// All four combinations of dictionary size and tree count go through Implode and back through
// Explode.
TEST(ZipCodecsRoundTrip, ExplodeEveryDictionaryAndTreeCount) {
  const auto data = Sample(50000);
  for (bool dict8k : {false, true}) {
    for (bool litTree : {false, true}) {
      SCOPED_TRACE(std::string(dict8k ? "8K" : "4K") + (litTree ? " 3 trees" : " 2 trees"));
      const auto packed = Implode(data, dict8k, litTree);
      ASSERT_LT(packed.size(), data.size() / 2);
      vro::MemorySource in(packed);
      vro::VectorSink out;
      vro::Explode(in, out, data.size(), {dict8k, litTree});
      EXPECT_EQ(out.data, data);
    }
  }
}

}  // namespace
