// Writing tar, tar.gz and gzip: command modes that run TTar / TGZip over a folder or a file
// for bench/tarwrite_peers.sh, and the in-memory gzip writer throughput.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/codec/Gzip.h"
#include "engine/core/vroError.h"
#include "engine/tar/vroGzipWriter.h"
#include "engine/tar/vroTarWriter.h"

namespace {

int errors = 0;

void CountErrors(TZipCommon& c) {
  c.OnError = [](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t) { ++errors; };
}

// ORV_TARWRITE_SRC=<folder> ORV_TARWRITE_OUT=<x.tar or x.tar.gz>: archive the folder's tree.
int WriteTar(const char* src, const std::string& out) {
  TTar t;
  if (out.size() > 3 && out.compare(out.size() - 3, 3, ".gz") == 0) t.CompressMethod = cmTarGzip;
  t.DeflateType = dtDeflateN;
  CountErrors(t);
  t.SetArchiveFile(out);
  t.FileSpec = {std::string(src) + "/*.*"};
  t.RecurseDirs = true;
  t.StoreEmptySubDirs = true;
  const int32_t n = t.Execute();
  return n > 0 && errors == 0 ? 0 : 1;
}

// ORV_GZIP_SRC=<file> ORV_GZIP_DIR=<folder>: one gzip file beside nothing else.
int WriteGzip(const char* src, const char* dir) {
  TGZip g;
  CountErrors(g);
  g.OutputDir = dir;
  g.ConfirmOverwrites = false;
  g.FileSpec = {src};
  const int32_t n = g.Execute();
  return n == 1 && errors == 0 ? 0 : 1;
}

const bool kModes = [] {
  const char* src = std::getenv("ORV_TARWRITE_SRC");
  const char* out = std::getenv("ORV_TARWRITE_OUT");
  if (src && out) std::exit(WriteTar(src, out));
  const char* file = std::getenv("ORV_GZIP_SRC");
  const char* dir = std::getenv("ORV_GZIP_DIR");
  if (file && dir) std::exit(WriteGzip(file, dir));
  return true;
}();

// 8 MiB, half text-like and half random, as the extraction benchmark's sample.
const std::vector<uint8_t>& Sample() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(8u << 20);
    uint32_t x = 1;
    for (size_t i = 0; i < d.size(); ++i)
      d[i] = (i >> 17) % 2 ? static_cast<uint8_t>("the quick brown fox "[i % 20] + (i / 4096) % 3)
                           : static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    return d;
  }();
  return data;
}

void BM_GzipCompress(benchmark::State& state) {
  const auto& data = Sample();
  for (auto _ : state) {
    vro::MemorySource in(data);
    vro::VectorSink out;
    vro::GzipCompress(in, out, "sample", 0, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(out.data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_GzipCompress)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
