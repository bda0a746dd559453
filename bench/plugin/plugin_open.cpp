// OpenArchive plus every getter of every member through IBaseCompressedFile, from the
// archive itself and from the listing cache. The archive comes from ORV_PLUGIN_ZIP (see
// bench/plugin_open_peers.sh, which also times `7z l` on the same file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Plugins/Vireo/VireoCompressedFile.h"

namespace {

std::string Archive() {
  const char* p = std::getenv("ORV_PLUGIN_ZIP");
  return p ? p : "";
}

// Reads every value the shell reads for every member.
int64_t ReadAllGetters(IBaseCompressedFile& cf) {
  int64_t sum = 0;
  const int32_t n = cf.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    plat::BStr name, type, method, ratio, crc;
    int32_t icon = 0;
    uint32_t packed = 0, size = 0;
    double date = 0;
    uint8_t ro = 0, hid = 0, arc = 0, sys = 0;
    cf.GetFileName(i, name.out());
    cf.GetImageIndex(i, &icon);
    cf.GetFileType(i, type.out());
    cf.GetCompressedSize(i, &packed);
    cf.GetUncompressedSize(i, &size);
    cf.GetDate(i, &date);
    cf.GetAttributes(i, &ro, &hid, &arc, &sys);
    cf.GetMethod(i, method.out());
    cf.GetRatio(i, ratio.out());
    cf.GetCrc(i, crc.out());
    sum += size + icon + ro;
  }
  return sum;
}

void Run(benchmark::State& state, bool cached) {
  const std::string zip = Archive();
  if (zip.empty() || !std::filesystem::exists(zip)) {
    state.SkipWithError("set ORV_PLUGIN_ZIP to a zip archive");
    return;
  }
  const std::string cache = (std::filesystem::temp_directory_path() / "vireo-bench.ini").string();
  std::filesystem::remove(cache);
  plat::BStr name(zip);
  if (cached) {  // the first open writes the cache; every timed open reads it
    auto* warm = new TVireoCompressedFile;
    warm->SetCacheFile(cache);
    warm->OpenArchive(name.get());
    warm->Release();
  }
  int32_t members = 0;
  for (auto _ : state) {
    auto* cf = new TVireoCompressedFile;
    cf->SetCacheFile(cached ? cache : std::string());
    cf->OpenArchive(name.get());
    benchmark::DoNotOptimize(ReadAllGetters(*cf));
    members = cf->GetCount();
    if (cached && cf->CacheReads() != 1) state.SkipWithError("the cache was not used");
    cf->Release();
  }
  state.counters["members"] = members;
  std::filesystem::remove(cache);
}

void BM_OpenAndGettersFromArchive(benchmark::State& s) { Run(s, false); }
void BM_OpenAndGettersFromCache(benchmark::State& s) { Run(s, true); }
BENCHMARK(BM_OpenAndGettersFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndGettersFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
