// tar.gz extraction: in-memory throughput of the gzip walker and the tar reader, and a
// command mode that extracts one archive to disk with TUnGZip for bench/targz_peers.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codec/Gzip.h"
#include "engine/core/vroError.h"
#include "engine/tar/vroGzip.h"
#include "engine/tar/vroTarHeader.h"

namespace {

// Counts bytes and discards them, so the benchmarks time decoding alone; total is what one
// iteration produced.
class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { total += n; }
  uint64_t total = 0;
};

// ORV_TARGZ_EXTRACT=<archive> ORV_TARGZ_DIR=<folder>: extract through the component.
int Extract(const char* archive, const char* dir) {
  TUnGZip g;
  int errors = 0;
  // Every reported error counts except E_SKIPPED, so only real failures make the run fail.
  g.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
    if (code != E_SKIPPED) ++errors;  // links in the corpus are skipped by design
  };
  // Answers yes for every nested tar, so it is unpacked too.
  g.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  g.SetArchiveFile(archive);
  g.ExtractDir = dir;
  g.CreateStoredDirs = true;
  g.FileSpec = {"*.*"};
  const int32_t n = g.Extract();
  // Exit code 0 needs at least one extracted member and no counted error.
  return n > 0 && errors == 0 ? 0 : 1;
}

const bool kModes = [] {
  const char* a = std::getenv("ORV_TARGZ_EXTRACT");
  const char* d = std::getenv("ORV_TARGZ_DIR");
  // Runs during static initialization, before the benchmarks; both variables must be set,
  // otherwise the benchmarks run as usual.
  if (a && d) std::exit(Extract(a, d));
  return true;
}();

// A tar.gz of 8 MiB of mixed text and binary members, made with our own writer.
const std::vector<uint8_t>& Sample() {
  // Built once: 64 members of 128 KiB make 8 MiB. Odd members repeat a 20-character phrase shifted
  // by 0 to 2 every 4096 bytes. Even members take the top byte of a linear congruential step, with
  // x carried from member to member.
  static const std::vector<uint8_t> gz = [] {
    std::vector<uint8_t> tar;
    uint32_t x = 1;
    for (int f = 0; f < 64; ++f) {
      std::vector<uint8_t> data(128 * 1024);
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = f % 2 ? static_cast<uint8_t>("the quick brown fox "[i % 20] + (i / 4096) % 3)
                        : static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
      vro::TarWriteEntry e;
      e.Name = "dir/file" + std::to_string(f);
      e.Size = data.size();
      const auto h = vro::TarBuildHeader(e);
      tar.insert(tar.end(), h.begin(), h.end());
      tar.insert(tar.end(), data.begin(), data.end());
    }
    // Zero padding of the length TarTrailerSize gives for the data so far closes the archive.
    tar.resize(tar.size() + vro::TarTrailerSize(tar.size()), 0);
    vro::MemorySource in(tar);
    vro::VectorSink out;
    vro::GzipCompress(in, out, "sample.tar", 0, 6);
    return out.data;
  }();
  return gz;
}

void BM_GzipDecompress(benchmark::State& state) {
  const auto& gz = Sample();
  uint64_t bytes = 0;
  for (auto _ : state) {
    vro::MemorySource in(gz);
    NullSink out;
    vro::GzipDecompress(in, out);
    // Summing every iteration's output makes the rate one of decompressed bytes.
    bytes += out.total;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_TarGzWalk(benchmark::State& state) {
  const auto& gz = Sample();
  uint64_t bytes = 0;
  for (auto _ : state) {
    vro::MemorySource in(gz);
    vro::GzipSource src(in);
    vro::TarReader r(src);
    vro::TarEntry e;
    NullSink out;
    while (r.Next(e)) r.ReadData(&out);
    bytes += out.total;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarGzWalk)->Unit(benchmark::kMillisecond);

}  // namespace
