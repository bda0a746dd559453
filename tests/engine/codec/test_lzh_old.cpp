// LHA's early methods: the -lh2- sample decodes byte-exact (through TUnLha too), and -lh3-
// (no sample exists and no tool here writes it) round-trips through a minimal encoder made
// here from the format's layout: one or more blocks, explicit or single-symbol length trees,
// the fixed position tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "engine/lha/vroLha.h"
#include "engine/lha/vroLhaHeader.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const fs::path kLh2Sample = fs::path(ORV_FIXTURES) / "lzh" / "pub_lh_unlha32_lh2.lzh";
// Its manifest could not record the content (its reference tool lacked the method).
const std::string kLh2Sha256 = fixture::ContentSha256(kLh2Sample, fixture::Manifest(kLh2Sample)["members"][0]);

TEST(LzhOld, Lh2SampleDecodesByteExact) {
  const Bytes file = lzhtest::ReadFile(kLh2Sample.string());
  vro::MemorySource in(file);
  vro::TLhaHeader h;
  ASSERT_TRUE(vro::ReadLhaHeader(in, h));
  ASSERT_EQ(h.Method, vro::LzhMethod::Lh2);
  vro::LimitedSource data(in, h.PackedSize);
  vro::VectorSink out;
  vro::LzhDecodeMethod(h.Method, data, out, h.OrigSize);
  EXPECT_EQ(out.data.size(), h.OrigSize);
  EXPECT_EQ(vro::Crc16(0, out.data.data(), out.data.size()), h.Crc);
  EXPECT_EQ(lzhtest::Sha256Hex(out.data), kLh2Sha256);
}

TEST(LzhOld, Lh2SampleExtractsThroughTheReader) {
  const fs::path dir = fs::temp_directory_path() / ("orv_lh2_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  TUnLha r;
  std::vector<int32_t> codes;
  r.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&,
                  int32_t c) { codes.push_back(c); };
  r.SetArchiveFile(kLh2Sample.string());
  r.ExtractDir = dir.string();
  r.FileSpec = {"*.*"};
  EXPECT_EQ(r.Extract(), 1);
  EXPECT_TRUE(codes.empty());
  const Bytes got = lzhtest::ReadFile((dir / "LICENSE.MIT").string());
  EXPECT_EQ(lzhtest::Sha256Hex(got), kLh2Sha256);
  fs::remove_all(dir);
}

TEST(LzhOld, Lh2DamageRaisesNeverCrashes) {
  const Bytes file = lzhtest::ReadFile(kLh2Sample.string());
  vro::MemorySource in0(file);
  vro::TLhaHeader h;
  ASSERT_TRUE(vro::ReadLhaHeader(in0, h));
  const size_t dataAt = h.HeaderSize;  // the archive starts with this member
  int failed = 0;
  for (size_t cut : {size_t(0), size_t(1), size_t(100), size_t(h.PackedSize - 1)}) {
    vro::MemorySource in(file.data() + dataAt, cut);
    vro::VectorSink out;
    try {
      vro::Lh2Decode(in, out, h.OrigSize);
    } catch (const E_RAISE&) {
      ++failed;
    }
  }
  EXPECT_EQ(failed, 4);  // every truncation is an error
  for (int flip = 0; flip < 64; ++flip) {  // flipped bits: wrong data or an error, no crash
    Bytes d(file.begin() + dataAt, file.end());
    d[(flip * 37) % d.size()] ^= uint8_t(1u << (flip % 8));
    vro::MemorySource in(d);
    vro::VectorSink out;
    try {
      vro::Lh2Decode(in, out, h.OrigSize);
      EXPECT_EQ(out.data.size(), h.OrigSize);
    } catch (const E_RAISE&) {
    }
  }
}

// ---- -lh3- through a minimal encoder ------------------------------------------------

class BitWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((v >> i) & 1);
      if (++bits_ == 8) {
        out.push_back(uint8_t(acc_));
        acc_ = bits_ = 0;
      }
    }
  }
  Bytes Finish() {
    while (bits_) Put(0, 1);
    return out;
  }
  Bytes out;

 private:
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// Canonical codes (shorter first, then by symbol) for the lengths.
std::vector<uint32_t> Canonical(const std::vector<int>& len) {
  std::vector<uint32_t> code(len.size());
  uint32_t next = 0;
  for (int l = 1; l <= 16; ++l) {
    for (size_t s = 0; s < len.size(); ++s)
      if (len[s] == l) code[s] = next++;
    next <<= 1;
  }
  return code;
}

struct Lh3Encoder {
  // Length tree: 226 codes of 8 bits and 60 of 9 (a complete code over 286 symbols).
  std::vector<int> clen = [] {
    std::vector<int> l(286);
    for (int i = 0; i < 286; ++i) l[i] = i < 226 ? 8 : 9;
    return l;
  }();
  std::vector<int> plen = [] {
    std::vector<int> l(128);
    for (int i = 0; i < 128; ++i)
      l[i] = i < 1 ? 2 : i < 3 ? 4 : i < 6 ? 5 : i < 13 ? 6 : i < 31 ? 7 : i < 78 ? 8 : 9;
    return l;
  }();
  std::vector<uint32_t> ccode = Canonical(clen), pcode = Canonical(plen);

  struct Sym {
    int c;          // literal, or 256 + (length - 3)
    uint32_t dist;  // matches: distance - 1
  };

  // Greedy LZ77 over an 8 KiB window, blocks of at most blockSyms symbols.
  Bytes Encode(const Bytes& in, size_t blockSyms) {
    std::vector<Sym> syms;
    for (size_t i = 0; i < in.size();) {
      size_t bestLen = 0, bestDist = 0;
      for (size_t d = 1; d <= std::min<size_t>(i, 8192); ++d) {
        size_t l = 0;
        while (l < 287 && i + l < in.size() && in[i + l] == in[i + l - d]) ++l;
        if (l > bestLen) bestLen = l, bestDist = d;
        if (bestLen == 287) break;
      }
      if (bestLen >= 3) {
        syms.push_back({int(bestLen) + 253, uint32_t(bestDist - 1)});
        i += bestLen;
      } else {
        syms.push_back({in[i], 0});
        ++i;
      }
    }
    BitWriter bw;
    for (size_t b = 0; b < syms.size(); b += blockSyms) {
      const size_t n = std::min(blockSyms, syms.size() - b);
      bw.Put(uint32_t(n & 0xFFFF), 16);
      for (int l : clen) {
        bw.Put(1, 1);
        bw.Put(uint32_t(l - 1), 4);
      }
      bw.Put(0, 1);  // the fixed position tree
      for (size_t k = b; k < b + n; ++k) {
        const Sym& s = syms[k];
        const int c = std::min(s.c, 285);
        bw.Put(ccode[c], clen[c]);
        if (c == 285) bw.Put(uint32_t(s.c - 285), 8);
        if (s.c >= 256) {
          bw.Put(pcode[s.dist >> 6], plen[s.dist >> 6]);
          bw.Put(s.dist & 63, 6);
        }
      }
    }
    return bw.Finish();
  }
};

Bytes Lh3(const Bytes& packed, uint64_t size) {
  vro::MemorySource in(packed);
  vro::VectorSink out;
  vro::Lh3Decode(in, out, size);
  return out.data;
}

TEST(LzhOld, Lh3RoundTripsThroughAMinimalEncoder) {
  Bytes input = lzhtest::Text(9000, 5);
  const Bytes noise = lzhtest::Noise(1500, 6);
  input.insert(input.end(), noise.begin(), noise.end());
  input.insert(input.end(), 600, 'q');  // matches of the longest lengths
  Lh3Encoder enc;
  for (size_t block : {size_t(65535), size_t(700), size_t(1)}) {
    SCOPED_TRACE(block);
    const Bytes packed = enc.Encode(input, block);
    if (block > 1) {
      EXPECT_LT(packed.size(), input.size());
    }
    EXPECT_EQ(Lh3(packed, input.size()), input);
    // Short data is an error, never a short or padded result.
    EXPECT_THROW(Lh3(Bytes(packed.begin(), packed.end() - 8), input.size()), E_RAISE);
  }
  EXPECT_EQ(vro::LzhMethodFromId("-lh3-"), vro::LzhMethod::Lh3);
  EXPECT_EQ(vro::LzhMethodFromId("-lh2-"), vro::LzhMethod::Lh2);
}

TEST(LzhOld, Lh3SingleSymbolTreesCostNoBits) {
  // Length tree "1 1 1" then the one symbol 'A'; no position tree is needed.
  BitWriter bw;
  bw.Put(1000, 16);
  for (int i = 0; i < 3; ++i) bw.Put(0b10000, 5);  // present, length 1
  bw.Put('A', 9);
  bw.Put(0, 1);
  EXPECT_EQ(Lh3(bw.Finish(), 1000), Bytes(1000, 'A'));

  // A lone symbol beyond the alphabet is refused.
  BitWriter bad;
  bad.Put(10, 16);
  for (int i = 0; i < 3; ++i) bad.Put(0b10000, 5);
  bad.Put(300, 9);
  bad.Put(0, 1);
  EXPECT_THROW(Lh3(bad.Finish(), 10), E_RAISE);
}

}  // namespace
