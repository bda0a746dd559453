// Decode throughput of the engine's zip decoders on the public sample archives, and of
// the engine's inflater against zlib on the same Deflate data (the ratio to quote).
// Fixtures: $ORV_FIXTURES, else ../shared/fixtures beside the source tree.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/Explode.h"
#include "engine/codec/Inflate64.h"
#include "engine/codec/Unreduce.h"
#include "engine/codec/Unshrink.h"
#include "engine/codec/ZipCrypto.h"
#include "tests/engine/zip_test_util.h"

namespace {

std::string FixtureDir() {
  if (const char* env = std::getenv("ORV_FIXTURES")) return env;
  std::string src = __FILE__;
  // The source's folder (bench/codec) plus two levels up resolves to shared/fixtures at the top of
  // the tree.
  return src.substr(0, src.rfind('/')) + "/../../shared/fixtures";
}

struct Member {
  std::vector<uint8_t> zip;
  ztest::LocalMember m;
};

// The largest member of `archive` stored with `method`.
const Member& Load(const char* archive, int method) {
  // Each call reads the archive again and appends a new entry. The cache keeps every Member alive,
  // so the returned reference outlives the call.
  static std::vector<std::unique_ptr<Member>> cache;
  auto mem = std::make_unique<Member>();
  mem->zip = ztest::ReadFile(FixtureDir() + "/zip/" + archive);
  for (const auto& m : ztest::WalkLocalHeaders(mem->zip))
    if (m.method == method && m.unpacked > mem->m.unpacked) mem->m = m;
  cache.push_back(std::move(mem));
  return *cache.back();
}

class NullSink final : public vro::ByteSink {
 public:
  // Counts the bytes and discards them, so only decoding is timed and no output is kept.
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

template <typename Fn>
void Run(benchmark::State& state, const char* archive, int method, Fn decode) {
  const Member& mem = Load(archive, method);
  // An unpacked size of zero means no member of that method was found, usually because the fixture
  // is absent. The benchmark is then marked as an error instead of being run.
  if (!mem.m.unpacked) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    // A fresh source over the member's packed bytes for each iteration, so every run decodes from
    // the start.
    vro::MemorySource in(mem.zip.data() + mem.m.dataOffset, mem.m.packed);
    NullSink out;
    decode(in, out, mem.m);
    benchmark::DoNotOptimize(out.total);
  }
  // Throughput is counted in unpacked bytes, so the decoders and zlib are compared on output
  // produced.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mem.m.unpacked));
}

void BM_Unshrink(benchmark::State& s) {
  Run(s, "pub_sc_Zip.shrink.zip", 1, [](auto& in, auto& out, auto& m) { vro::Unshrink(in, out, m.unpacked); });
}
void BM_Unreduce(benchmark::State& s) {
  Run(s, "pub_sc_Zip.reduce3.zip", 4, [](auto& in, auto& out, auto& m) { vro::Unreduce(in, out, m.unpacked, 3); });
}
void BM_Explode(benchmark::State& s) {
  Run(s, "pub_cc_lorem-ipsum-implode.zip", 6, [](auto& in, auto& out, auto& m) {
    vro::Explode(in, out, m.unpacked, vro::ExplodeParams::FromFlags(m.flags));
  });
}
void BM_Inflate64(benchmark::State& s) {
  Run(s, "zip_7z_deflate64.zip", 9, [](auto& in, auto& out, auto& m) { vro::Inflate64(in, out, m.unpacked); });
}
void BM_InflateOwn(benchmark::State& s) {
  Run(s, "zip_deflate_max_noextra.zip", 8, [](auto& in, auto& out, auto& m) {
    vro::Inflate64(in, out, m.unpacked, vro::InflateVariant::Deflate);
  });
}
void BM_InflateZlib(benchmark::State& s) {
  Run(s, "zip_deflate_max_noextra.zip", 8, [](vro::MemorySource& in, NullSink& out, auto& m) {
    // Sized from the first member seen and reused on later iterations.
    static std::vector<uint8_t> packed(m.packed), buf(32768);
    in.Read(packed.data(), packed.size());
    z_stream z{};
    // A window-bits value of -15 tells zlib to read a raw Deflate stream with no zlib header,
    // which is how zip stores it.
    inflateInit2(&z, -15);
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    // Inflates in 32 KiB chunks until zlib returns anything other than Z_OK: stream end or an
    // error.
    while (rc == Z_OK) {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = inflate(&z, Z_NO_FLUSH);
      out.Write(buf.data(), buf.size() - z.avail_out);
    }
    inflateEnd(&z);
  });
}

void BM_ZipDecrypt(benchmark::State& state) {
  std::vector<uint8_t> buf(1 << 20, 0x5A);
  vro::TZipCrypto keys;
  keys.InitKeys("secret");
  for (auto _ : state) {
    // The same buffer is decrypted in place over and over with the key state carried across
    // iterations. Only the cipher's speed is measured, not the plaintext.
    keys.Decrypt(buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

BENCHMARK(BM_ZipDecrypt);
BENCHMARK(BM_Unshrink);
BENCHMARK(BM_Unreduce);
BENCHMARK(BM_Explode);
BENCHMARK(BM_Inflate64);
BENCHMARK(BM_InflateOwn);
BENCHMARK(BM_InflateZlib);

}  // namespace
