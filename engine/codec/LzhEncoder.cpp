// Static-Huffman LZH encoding. Match search uses hash chains over a window of twice the
// dictionary; parsing is one-step lazy; each block carries its own Huffman trees, written
// exactly as the decoder (and every LHA since 2.x) reads them.
#include "engine/codec/LzhEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr int kNC = 510;
constexpr int kNT = 19;
constexpr int kTBits = 5;
constexpr int kCBits = 9;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 256;
// Fill tops the lookahead up to this many bytes while input lasts, so a full 256-byte match can be
// searched.
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr int kHashBits = 15;
// Keeps a block's symbol count within the 16-bit field that SendBlock writes first.
constexpr size_t kBlockSyms = 16384;
constexpr uint32_t kTooFar = 4096;  // a 3-byte match further back costs more than literals

// Packs codes most significant bit first into a 64-bit accumulator, moves each full 32 bits out as
// four big-endian bytes, and hands the buffer to the sink at 64 KiB.
class BitWriter {
 public:
  explicit BitWriter(ByteSink& out) : out_(out) { buf_.reserve(kFlushAt + 16); }
  // n in 0..16, v below 2^n.
  void Put(int n, uint32_t v) {
    if (!n) return;
    acc_ |= uint64_t(v) << (64 - cnt_ - n);
    cnt_ += n;
    if (cnt_ >= 32) {
      const uint32_t w = static_cast<uint32_t>(acc_ >> 32);
      const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      buf_.insert(buf_.end(), b, b + 4);
      acc_ <<= 32;
      cnt_ -= 32;
      if (buf_.size() >= kFlushAt) Flush();
    }
  }
  void Finish() {
    while (cnt_ > 0) {
      buf_.push_back(static_cast<uint8_t>(acc_ >> 56));
      acc_ <<= 8;
      cnt_ -= 8;
    }
    cnt_ = 0;
    Flush();
  }
  uint64_t Written() const { return flushed_ + buf_.size() + (cnt_ + 7) / 8; }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  void Flush() {
    if (!buf_.empty()) out_.Write(buf_.data(), buf_.size());
    flushed_ += buf_.size();
    buf_.clear();
  }
  ByteSink& out_;
  std::vector<uint8_t> buf_;
  uint64_t acc_ = 0;
  int cnt_ = 0;
  uint64_t flushed_ = 0;
};

// Huffman code lengths limited to 16 bits (LHA's rule: overflowing lengths are moved down
// until the Kraft sum is exact). Returns the number of symbols used; with fewer than two,
// no lengths are set and the caller writes the tree as a single symbol.
int MakeLengths(const uint32_t* freq, int n, uint8_t* lens, int* single) {
  std::fill(lens, lens + n, uint8_t(0));
  std::vector<int> syms;
  for (int s = 0; s < n; ++s)
    if (freq[s]) syms.push_back(s);
  const int m = static_cast<int>(syms.size());
  *single = m == 1 ? syms[0] : 0;
  if (m < 2) return m;
  std::stable_sort(syms.begin(), syms.end(), [&](int a, int b) { return freq[a] < freq[b]; });
  // Two-queue Huffman: leaves in ascending order, internal nodes created in ascending order.
  std::vector<uint64_t> w(2 * m - 1);
  std::vector<int> parent(2 * m - 1, 0);
  for (int i = 0; i < m; ++i) w[i] = freq[syms[i]];
  int li = 0, ii = m;
  // Each step joins the two lightest nodes, the next leaf or the next internal node, with leaves
  // first on ties; both queues stay sorted, so no heap is needed, and node 2m - 2 is the root.
  for (int next = m; next < 2 * m - 1; ++next) {
    auto pick = [&] { return (li < m && (ii >= next || w[li] <= w[ii])) ? li++ : ii++; };
    const int a = pick(), b = pick();
    w[next] = w[a] + w[b];
    parent[a] = parent[b] = next;
  }
  std::vector<int> depth(2 * m - 1, 0);
  int count[17] = {};
  // A parent always has a higher index than its children, so walking down from the root's children
  // finds each parent's depth first.
  for (int i = 2 * m - 3; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
  for (int i = 0; i < m; ++i) ++count[std::min(depth[i], 16)];
  uint32_t cum = 0;
  for (int l = 1; l <= 16; ++l) cum += uint32_t(count[l]) << (16 - l);
  // Leaves counted at 16 make the Kraft sum too large. Each pass hangs one 16-bit leaf beside the
  // deepest shorter leaf, which is pushed one level down; this lowers the sum by exactly 1 in
  // units of 2^-16.
  while (cum != 0x10000) {
    --count[16];
    for (int l = 15; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --cum;
  }
  int k = 0;  // rarest symbols get the longest codes
  for (int l = 16; l > 0; --l)
    for (int c = 0; c < count[l]; ++c) lens[syms[k++]] = static_cast<uint8_t>(l);
  return m;
}

void MakeCodes(const uint8_t* lens, int n, uint16_t* codes) {
  int count[17] = {};
  for (int s = 0; s < n; ++s) ++count[lens[s]];
  uint32_t next[18] = {};
  for (int l = 1; l <= 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  for (int s = 0; s < n; ++s)
    if (lens[s]) codes[s] = static_cast<uint16_t>(next[lens[s]]++);
}

// Bit length of d: 0 gives 0, 1 gives 1, and 5 (binary 101) gives 3; the decoder restores d from
// pc and the pc - 1 low bits.
int PosCode(uint32_t d) { return d ? 32 - __builtin_clz(d) : 0; }

// Streams input through a window of 2 * w_ bytes, finds matches with hash chains, and buffers up
// to kBlockSyms symbols with their frequencies; SendBlock codes each full block and the final one.
class Encoder {
 public:
  Encoder(const LzhEncodeParams& p, ByteSource& in, ByteSink& out, uint64_t limit)
      : p_(p), w_(1u << p.DictBits), in_(in), bw_(out), limit_(limit),
        win_(2 * w_ + 16, 0), head_(1u << kHashBits, 0), prev_(w_, 0),
        sym_(kBlockSyms), dst_(kBlockSyms) {}

  LzhEncodeResult Run() {
    Fill();
    uint32_t prevLen = 0, prevDist = 0;
    bool pending = false;  // the byte before strstart_ awaits a decision
    // A match found at the previous position is held until the search here shows it is not beaten.
    // A 4-byte match at 10 loses to a 6-byte one at 11, so byte 10 goes out as a literal; if 12
    // then finds at most 6 bytes, the match from 11 is sent and parsing resumes at 17.
    while (lookahead_ > 0 && !overLimit_) {
      const uint32_t cur = strstart_;
      uint32_t len = 0, dist = 0;
      if (lookahead_ >= kMinMatch) {
        const uint32_t h = Hash(cur);
        const uint32_t cand = head_[h];
        prev_[cur & (w_ - 1)] = cand;
        head_[h] = cur;
        // A held match of maximum length cannot be beaten, so no search is made and len stays 0.
        if (prevLen < kMaxMatch) FindMatch(cur, cand, prevLen, len, dist);
      }
      if (pending && prevLen >= kMinMatch && len <= prevLen) {
        Match(prevLen, prevDist);
        const uint32_t end = cur - 1 + prevLen;
        // cur is already hashed; the rest of the match is inserted so that later searches can
        // reach into it.
        for (uint32_t q = cur + 1; q < end; ++q) Insert(q);
        lookahead_ -= end - cur;
        strstart_ = end;
        pending = false;
        prevLen = 0;
      } else {
        if (pending) Literal(win_[cur - 1]);
        pending = true;
        prevLen = len;
        prevDist = dist;
        ++strstart_;
        --lookahead_;
      }
      Fill();
    }
    if (pending && !overLimit_) Literal(win_[strstart_ - 1]);
    if (nsym_ && !overLimit_) SendBlock();
    if (!overLimit_) bw_.Finish();
    LzhEncodeResult r;
    r.Fits = !overLimit_;
    r.InSize = inSize_;
    r.OutSize = bw_.Written();
    return r;
  }

 private:
  uint32_t Hash(uint32_t p) const {
    const uint32_t v = uint32_t(win_[p]) | uint32_t(win_[p + 1]) << 8 | uint32_t(win_[p + 2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void Insert(uint32_t p) {
    if (p + kMinMatch > strstart_ + lookahead_) return;
    const uint32_t h = Hash(p);
    prev_[p & (w_ - 1)] = head_[h];
    head_[h] = p;
  }

  uint32_t MatchLen(uint32_t a, uint32_t b, uint32_t max) const {
    const uint8_t* x = win_.data() + a;
    const uint8_t* y = win_.data() + b;
    uint32_t n = 0;
    while (n + 8 <= max) {
      uint64_t u, v;
      std::memcpy(&u, x + n, 8);
      std::memcpy(&v, y + n, 8);
      // For a little-endian load, the trailing zero count of u ^ v divided by 8 is the index of
      // the first differing byte.
      if (u != v) return n + (__builtin_ctzll(u ^ v) >> 3);
      n += 8;
    }
    while (n < max && x[n] == y[n]) ++n;
    return n;
  }

  void FindMatch(uint32_t cur, uint32_t cand, uint32_t prevLen, uint32_t& len, uint32_t& dist) {
    const uint32_t maxLen = std::min(kMaxMatch, lookahead_);
    // Stopping at cur - w_ keeps d = cur - m - 1 at most w_ - 2, inside the decoder's window;
    // position 0, as a chain end, also stops the walk.
    const uint32_t limit = cur > w_ ? cur - w_ : 0;
    int chain = prevLen >= 32 ? p_.MaxChain / 4 : p_.MaxChain;
    uint32_t best = kMinMatch - 1, bestPos = 0;
    const uint8_t* w = win_.data();
    for (uint32_t m = cand; m > limit && chain-- > 0; m = prev_[m & (w_ - 1)]) {
      // To improve on best, a candidate must match at index best; checking that byte and the first
      // byte skips most candidates without a full compare.
      if (w[m + best] != w[cur + best] || w[m] != w[cur]) continue;
      const uint32_t n = MatchLen(m, cur, maxLen);
      if (n > best) {
        best = n;
        bestPos = m;
        if (n >= maxLen) break;
      }
    }
    if (best < kMinMatch) return;
    const uint32_t d = cur - bestPos - 1;
    if (best == kMinMatch && d >= kTooFar) return;
    len = best;
    dist = d;
  }

  void Fill() {
    while (lookahead_ < kMinLookahead && !eof_) {
      // Slide runs only once strstart_ reaches 2 * w_ - kMinLookahead. With fewer than
      // kMinLookahead bytes ahead, all unconsumed bytes then lie in the upper half that is moved
      // down.
      if (strstart_ >= 2 * w_ - kMinLookahead) Slide();
      const uint32_t end = strstart_ + lookahead_;
      const size_t got = in_.Read(win_.data() + end, 2 * w_ - end);
      if (!got) {
        eof_ = true;
        break;
      }
      lookahead_ += static_cast<uint32_t>(got);
      inSize_ += got;
    }
  }
  void Slide() {
    std::memmove(win_.data(), win_.data() + w_, w_);
    strstart_ -= w_;
    for (uint32_t& v : head_) v = v >= w_ ? v - w_ : 0;
    for (uint32_t& v : prev_) v = v >= w_ ? v - w_ : 0;
  }

  void Literal(uint8_t c) {
    sym_[nsym_++] = c;
    ++cfreq_[c];
    if (nsym_ == kBlockSyms) SendBlock();
  }
  void Match(uint32_t len, uint32_t d) {
    const int c = static_cast<int>(len + 253);
    sym_[nsym_] = static_cast<uint16_t>(c);
    dst_[nsym_++] = static_cast<uint16_t>(d);
    ++cfreq_[c];
    ++pfreq_[PosCode(d)];
    if (nsym_ == kBlockSyms) SendBlock();
  }

  // Mirrors ReadPtLen: trailing zero lengths are left out of the count. A length up to 6 takes 3
  // bits, and a longer k takes k - 3 bits, 111 then k - 7 ones and a 0, so 9 is 111110.
  void WritePtLen(const uint8_t* len, int n, int nbit, int special) {
    while (n > 0 && len[n - 1] == 0) --n;
    bw_.Put(nbit, n);
    for (int i = 0; i < n;) {
      const int k = len[i++];
      if (k <= 6) {
        bw_.Put(3, k);
      } else {
        bw_.Put(k - 3, (1u << (k - 3)) - 2);
      }
      if (i == special) {
        while (i < 6 && len[i] == 0) ++i;
        bw_.Put(2, (i - 3) & 3);
      }
    }
  }

  // Zero runs in the literal/length lengths use symbols 0-2 of the code-length tree.
  template <typename F>
  void ForEachCLen(F&& f) {
    // Yields the code-length-tree symbols and extra values that ReadCLen decodes; SendBlock calls
    // it once to count and once to write, so both passes see one sequence.
    int n = kNC;
    while (n > 0 && clen_[n - 1] == 0) --n;
    for (int i = 0; i < n;) {
      const int k = clen_[i++];
      if (k) {
        f(k + 2, -1);
        continue;
      }
      int run = 1;
      while (i < n && clen_[i] == 0) ++i, ++run;
      if (run <= 2) {
        for (int r = 0; r < run; ++r) f(0, -1);
      } else if (run <= 18) {
        f(1, run - 3);
      } else if (run == 19) {
        f(0, -1);
        f(1, 15);
      } else {
        f(2, run - 20);
      }
    }
  }

  // Writes the symbol count, the code-length tree, the literal/length lengths and the position
  // tree in the order ReadTrees reads them, then the symbols. A tree with one symbol is sent as a
  // zero count and that symbol; its lengths stay zero, so Put emits no bits for it, like
  // SetSingle's zero-length entries.
  void SendBlock() {
    uint16_t ccode[kNC] = {}, tcode[kNT] = {}, pcode[32] = {};
    uint8_t tlen[kNT] = {}, plen[32] = {};
    int csingle = 0, tsingle = 0, psingle = 0;
    bw_.Put(16, static_cast<uint32_t>(nsym_));
    if (MakeLengths(cfreq_, kNC, clen_, &csingle) >= 2) {
      MakeCodes(clen_, kNC, ccode);
      uint32_t tfreq[kNT] = {};
      ForEachCLen([&](int t, int) { ++tfreq[t]; });
      if (MakeLengths(tfreq, kNT, tlen, &tsingle) >= 2) {
        MakeCodes(tlen, kNT, tcode);
        WritePtLen(tlen, kNT, kTBits, 3);
      } else {
        bw_.Put(kTBits, 0);
        bw_.Put(kTBits, tsingle);
      }
      int n = kNC;
      while (n > 0 && clen_[n - 1] == 0) --n;
      bw_.Put(kCBits, n);
      ForEachCLen([&](int t, int extra) {
        bw_.Put(tlen[t], tcode[t]);
        if (t == 1) bw_.Put(4, extra);
        if (t == 2) bw_.Put(kCBits, extra);
      });
    } else {
      // With at most one literal/length symbol, the code-length tree is unused and goes out as
      // single symbol 0.
      bw_.Put(kTBits, 0);
      bw_.Put(kTBits, 0);
      bw_.Put(kCBits, 0);
      bw_.Put(kCBits, csingle);
    }
    const int np = p_.NumPosCodes;
    if (MakeLengths(pfreq_, np, plen, &psingle) >= 2) {
      MakeCodes(plen, np, pcode);
      WritePtLen(plen, np, p_.PosSetBits, -1);
    } else {
      bw_.Put(p_.PosSetBits, 0);
      bw_.Put(p_.PosSetBits, psingle);
    }
    for (size_t i = 0; i < nsym_; ++i) {
      const int c = sym_[i];
      bw_.Put(clen_[c], ccode[c]);
      if (c < 256) continue;
      const uint32_t d = dst_[i];
      const int pc = PosCode(d);
      bw_.Put(plen[pc], pcode[pc]);
      if (pc > 1) bw_.Put(pc - 1, d & ((1u << (pc - 1)) - 1));
    }
    nsym_ = 0;
    std::fill(std::begin(cfreq_), std::end(cfreq_), 0u);
    std::fill(std::begin(pfreq_), std::end(pfreq_), 0u);
    // The limit is checked once per block, so output can pass it by up to a block before Run
    // stops.
    if (bw_.Written() > limit_) overLimit_ = true;
  }

  const LzhEncodeParams p_;
  const uint32_t w_;
  ByteSource& in_;
  BitWriter bw_;
  const uint64_t limit_;
  std::vector<uint8_t> win_;
  std::vector<uint32_t> head_, prev_;
  std::vector<uint16_t> sym_, dst_;
  size_t nsym_ = 0;
  uint32_t cfreq_[kNC] = {};
  uint32_t pfreq_[32] = {};
  uint8_t clen_[kNC] = {};
  uint32_t strstart_ = 1;  // position 0 stands for "no match candidate"
  uint32_t lookahead_ = 0;
  uint64_t inSize_ = 0;
  bool eof_ = false;
  bool overLimit_ = false;
};

}  // namespace

LzhEncodeResult LzhEncode(const LzhEncodeParams& p, ByteSource& in, ByteSink& out,
                          uint64_t limit) {
  // NumPosCodes must be below 2^PosSetBits so that its count fits the width WritePtLen writes, and
  // at most DictBits + 1, the number of codes a distance below 2^DictBits can need.
  if (p.DictBits < 10 || p.DictBits > 16 || p.NumPosCodes < 2 ||
      p.NumPosCodes > p.DictBits + 1 || p.PosSetBits < 1 || p.PosSetBits > 8 ||
      p.NumPosCodes >= (1 << p.PosSetBits) || p.MaxChain < 1)
    throw E_RAISE(E_DECOMPRESS);
  return Encoder(p, in, out, limit).Run();
}

}  // namespace vro
