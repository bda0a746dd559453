// LZH coder throughput: -lh5-/-lh6-/-lh7- encoding and decoding of one corpus, memory to
// memory, with the CRC-16 an extraction computes.
//
// Environment (used by bench/lzh_peers.sh):
//   ORV_LZH_CORPUS=<file>     corpus to use instead of the built-in mixed sample
//   ORV_LZH_WRITE=<prefix>    write <prefix>lh5.lzh, <prefix>lh6.lzh and <prefix>lh7.lzh of
//                             the corpus (one member) and print the encode time, then exit
//   ORV_LZH_EXTRACT=<archive> decode every member of an LHA archive to nowhere, checking
//                             CRCs, then exit (the "extract" command the peers are timed against)
//   ORV_LHA_ADD=<prefix>      archive the ORV_LZH_CORPUS file with the TLha writer as
//                             <prefix>lh5.lzh and <prefix>lh6.lzh (file to file, as "lha a"
//                             does) and print size and time, then exit
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codec/LzhDecoder.h"
#include "engine/codec/LzhEncoder.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "engine/lha/vroLhaHeader.h"
#include "engine/lha/vroLhaWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CrcSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t* p, size_t n) override { crc.Update(p, n); }
  vro::TCrc16 crc;
};

Bytes ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Bytes BuiltInCorpus() {
  // 8 MiB: text-like runs of words, a stretch of noise, and structured binary records.
  static const char* words[] = {"archive ", "member ", "header ", "the ", "of ", "window ",
                                "Huffman ", "\n", "code ", "table ", "length ", "a ", "LZH "};
  Bytes v;
  uint32_t x = 1;
  while (v.size() < (5u << 20)) {
    x = x * 1103515245u + 12345u;
    for (const char* w = words[(x >> 16) % 13]; *w; ++w) v.push_back(uint8_t(*w));
  }
  for (int i = 0; i < (1 << 20); ++i) v.push_back(uint8_t((x = x * 1103515245u + 12345u) >> 16));
  for (uint32_t i = 0; v.size() < (8u << 20); ++i) {
    const uint32_t rec[4] = {i, i * 7, 0x1000 + (i & 0xFF), 0};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rec);
    v.insert(v.end(), p, p + sizeof rec);
  }
  return v;
}

const Bytes& Corpus() {
  static const Bytes c = [] {
    const char* path = std::getenv("ORV_LZH_CORPUS");
    return path ? ReadFile(path) : BuiltInCorpus();
  }();
  return c;
}

struct Method {
  const char* id;
  vro::LzhEncodeParams enc;
  vro::LzhParams dec;
};
const Method kMethods[] = {{"-lh5-", vro::kLh5Enc, vro::kLh5},
                           {"-lh6-", vro::kLh6Enc, vro::kLh6},
                           {"-lh7-", vro::kLh7Enc, vro::kLh7}};

Bytes Encode(const Method& m, const Bytes& in) {
  vro::MemorySource src(in);
  vro::VectorSink out;
  vro::LzhEncode(m.enc, src, out);
  return out.data;
}

void BM_LzhEncode(benchmark::State& state) {
  const Method& m = kMethods[state.range(0)];
  const Bytes& in = Corpus();
  size_t packed = 0;
  for (auto _ : state) packed = Encode(m, in).size();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(std::string(m.id) + " ratio " + std::to_string(double(packed) / in.size()));
}

void BM_LzhDecode(benchmark::State& state) {
  const Method& m = kMethods[state.range(0)];
  const Bytes& in = Corpus();
  const Bytes packed = Encode(m, in);
  for (auto _ : state) {
    vro::MemorySource src(packed);
    CrcSink sink;
    vro::LzhDecode(m.dec, src, sink, in.size());
    benchmark::DoNotOptimize(sink.crc.Value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.SetLabel(m.id);
}

BENCHMARK(BM_LzhEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void WriteArchives(const std::string& prefix) {
  const Bytes& in = Corpus();
  for (const Method& m : kMethods) {
    const auto t0 = std::chrono::steady_clock::now();
    const Bytes packed = Encode(m, in);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    vro::TLhaHeader h;
    h.MethodId = m.id;
    h.Name = "corpus.bin";
    h.PackedSize = packed.size();
    h.OrigSize = in.size();
    h.Time = 0x58640000;
    h.Attr = 0x20;
    h.Crc = vro::Crc16(0, in.data(), in.size());
    const Bytes hdr = vro::MakeLhaHeader0(h);
    const std::string path = prefix + std::string(m.id).substr(1, 3) + ".lzh";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(hdr.data()), hdr.size());
    f.write(reinterpret_cast<const char*>(packed.data()), packed.size());
    f.put(0);
    std::printf("%s %zu -> %zu bytes in %.3f s\n", path.c_str(), in.size(), packed.size(), secs);
  }
}

int Extract(const char* path) {
  const Bytes arc = ReadFile(path);
  const int64_t start = vro::FindLhaStart(arc.data(), arc.size());
  if (start < 0) return 2;
  vro::MemorySource in(arc.data() + start, arc.size() - size_t(start));
  vro::TLhaHeader h;
  int bad = 0;
  while (vro::ReadLhaHeader(in, h)) {
    vro::LimitedSource data(in, h.PackedSize);
    CrcSink sink;
    try {
      vro::LzhDecodeMethod(h.Method, data, sink, h.IsDir ? 0 : h.OrigSize);
      if (sink.crc.Value != h.Crc) ++bad;
    } catch (const E_RAISE&) {
      ++bad;
    }
    uint8_t skip[4096];
    while (data.Read(skip, sizeof skip)) {
    }
  }
  return bad ? 1 : 0;
}

int AddWithWriter(const std::string& prefix) {
  const char* corpus = std::getenv("ORV_LZH_CORPUS");
  if (!corpus) return 2;
  for (const TCompressMethod m : {cmFrozen5, cmFrozen6}) {
    const std::string path = prefix + (m == cmFrozen5 ? "lh5.lzh" : "lh6.lzh");
    std::remove(path.c_str());
    TLha w;
    w.SetArchiveFile(path);
    w.FileSpec = {corpus};
    w.CompressMethod = m;
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    if (w.Execute() != 1) return 1;
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::printf("%s %lld bytes in %.3f s (CPU %.3f s)\n", path.c_str(),
                static_cast<long long>(f.tellg()), secs, cpu);
  }
  return 0;
}

// The command modes run before the benchmarks and end the process.
const bool kModes = [] {
  if (const char* p = std::getenv("ORV_LZH_EXTRACT")) std::exit(Extract(p));
  if (const char* p = std::getenv("ORV_LHA_ADD")) std::exit(AddWithWriter(p));
  if (const char* p = std::getenv("ORV_LZH_WRITE")) {
    WriteArchives(p);
    std::exit(0);
  }
  return true;
}();

}  // namespace
