// Zip extraction through TUnZip. Command mode for the peer script:
//   ORV_UNZIP_ARCHIVE=<zip> ORV_UNZIP_OUT=<folder> bench_bench_unzip
// extracts every member (overwriting) and exits with 0 when all of them passed their CRC.
// Without it, a small generated archive is tested in memory as a regular benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/zip/vroUnZip.h"

namespace {

int Extract(const char* archive, const char* out) {
  TUnZip z;
  z.SetArchiveFile(archive);
  z.ExtractDir = out ? out : ".";
  z.FileSpec = {"*.*"};
  int errors = 0;
  z.OnError = [&](TZipCommon&, const std::string& f, const std::string&, const std::string&, int32_t c) {
    std::fprintf(stderr, "%s: %d\n", f.c_str(), c);
    ++errors;
  };
  const int32_t n = z.Extract();
  std::fprintf(stderr, "%d members extracted\n", n);
  return errors == 0 && n > 0 ? 0 : 1;
}

const bool kMode = [] {
  if (const char* a = std::getenv("ORV_UNZIP_ARCHIVE")) std::exit(Extract(a, std::getenv("ORV_UNZIP_OUT")));
  return true;
}();

// Test mode over a zip of 8 MiB written by `zip` when it is installed; skipped otherwise.
void BM_UnzipTest(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "vro_bench_unzip";
  const fs::path zip = dir / "b.zip";
  if (!fs::exists(zip)) {
    fs::create_directories(dir);
    std::mt19937 rng(7);
    std::ofstream f(dir / "data.txt", std::ios::binary);
    for (int i = 0; i < (1 << 20); ++i) f << "line " << (rng() % 1000) << " of text\n";
    f.close();
    if (std::system(("cd '" + dir.string() + "' && zip -q b.zip data.txt").c_str()) != 0) {
      state.SkipWithError("zip not available");
      return;
    }
  }
  for (auto _ : state) {
    TUnZip z;
    z.SetArchiveFile(zip.string());
    z.FileSpec = {"*.*"};
    benchmark::DoNotOptimize(z.Test());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(dir / "data.txt")));
}
BENCHMARK(BM_UnzipTest)->Unit(benchmark::kMillisecond);

}  // namespace
