// Checksums against zlib's on the same buffer, and the throughput of the engine's coder
// streams on a 16 MiB buffer (memory to memory, so the codecs and copies are what is timed).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "engine/core/vroCRC.h"
#include "engine/core/vroStreams.h"

namespace {

const std::vector<uint8_t>& Buffer(size_t n) {
  static std::vector<uint8_t> buf;
  // The buffer only grows, and each regrowth regenerates it from the same seed. Smaller benchmarks
  // therefore see the same prefix.
  if (buf.size() < n) {
    buf.resize(n);
    uint32_t x = 1;
    static const char* words[] = {"archive ", "member ", "folder\n", "deflate ", "stream ", "crc,"};
    for (size_t i = 0; i < n;) {
      x = x * 1103515245 + 12345;
      // The top three bits are zero for about 1 in 8 steps; those steps emit one pseudo-random
      // byte. Every other step appends one of the six words, giving text-like data that
      // compresses.
      if ((x >> 29) == 0) {
        buf[i++] = static_cast<uint8_t>(x >> 16);
        continue;
      }
      // A word is cut short at the end of the buffer, so exactly n bytes are written.
      for (const char* w = words[(x >> 16) % 6]; *w && i < n; ++w) buf[i++] = static_cast<uint8_t>(*w);
    }
  }
  return buf;
}

template <typename F>
void Checksum(benchmark::State& state, F f) {
  // The argument is the buffer size, set by the Arg values in the registrations below.
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* p = Buffer(n).data();
  for (auto _ : state) benchmark::DoNotOptimize(f(p, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Crc32(benchmark::State& s) { Checksum(s, [](const uint8_t* p, size_t n) { return vro::Crc32(0, p, n); }); }
void BM_Crc32Portable(benchmark::State& s) {
  Checksum(s, [](const uint8_t* p, size_t n) { return vro::detail::Crc32Portable(0, p, n); });
}
void BM_ZlibCrc32(benchmark::State& s) {
  Checksum(s, [](const uint8_t* p, size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}
void BM_Crc16(benchmark::State& s) { Checksum(s, [](const uint8_t* p, size_t n) { return vro::Crc16(0, p, n); }); }
void BM_Adler32(benchmark::State& s) {
  // Adler-32 starts from 1, its defined initial value, and CRC-32 from 0; both match what zlib
  // expects.
  Checksum(s, [](const uint8_t* p, size_t n) { return vro::Adler32(1, p, n); });
}
void BM_ZlibAdler32(benchmark::State& s) {
  Checksum(s, [](const uint8_t* p, size_t n) { return adler32(1, p, static_cast<uInt>(n)); });
}

constexpr int64_t kStreamBytes = 16 << 20;

void BM_DeflateStream(benchmark::State& state) {
  const auto& data = Buffer(kStreamBytes);
  TCustomMemoryStream32 src(data.data(), kStreamBytes);
  for (auto _ : state) {
    TMemoryStream32 out;
    // The benchmark argument is the compression level. The output stream and compressor are new
    // each iteration, so growth of the output is part of the time.
    TCompressStream c(out, static_cast<int>(state.range(0)));
    src.SetPosition(0);
    c.CopyFrom(src, kStreamBytes);
    c.Finish();
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}

void BM_InflateStream(benchmark::State& state) {
  const auto& data = Buffer(kStreamBytes);
  TMemoryStream32 packed;
  {
    // Compressed once, at level 6, outside the timed loop.
    TCompressStream c(packed, 6);
    c.WriteBuffer(data.data(), kStreamBytes);
    c.Finish();
  }
  TMemoryStream32 out;
  // Sized in advance so the timed copy does not have to grow the output.
  out.SetSize(kStreamBytes);
  for (auto _ : state) {
    packed.SetPosition(0);
    out.SetPosition(0);
    TDecompressStream d(packed);
    out.CopyFrom(d, kStreamBytes);
    // Uses the stream's CRC so the decompression cannot be optimized away.
    benchmark::DoNotOptimize(d.Crc32());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}

void BM_StoreStream(benchmark::State& state) {
  const auto& data = Buffer(kStreamBytes);
  TCustomMemoryStream32 src(data.data(), kStreamBytes);
  TMemoryStream32 out;
  out.SetSize(kStreamBytes);
  for (auto _ : state) {
    src.SetPosition(0);
    out.SetPosition(0);
    // Stores the data with a CRC-32, so the time is the copy plus the checksum.
    TStoreStream s(out, ckCrc32);
    s.CopyFrom(src, kStreamBytes);
    benchmark::DoNotOptimize(s.Crc32());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_Crc32Portable)->Arg(1 << 20);
BENCHMARK(BM_Crc16)->Arg(1 << 20);
BENCHMARK(BM_Adler32)->Arg(1 << 20);
BENCHMARK(BM_ZlibAdler32)->Arg(1 << 20);
BENCHMARK(BM_DeflateStream)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreStream)->Unit(benchmark::kMillisecond);
