// The zip writer on one tree, for bench/zipwrite_peers.sh: ORV_ZIPWRITE_TREE (folder),
// ORV_ZIPWRITE_OUT (archive to write, removed first) and ORV_ZIPWRITE_LEVEL (S, F, N, X);
// ORV_ZIPWRITE_AES (128, 192 or 256) encrypts with AES and the password "bench".
// Without them, a small generated tree is compressed in memory at each level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/zip/vroZip.h"

namespace {

TDeflateType LevelOf(const char* s) {
  // Only the first character counts, and case matters: "Xtra" gives dtDeflateX, while "x", empty
  // or unset gives dtDeflateN.
  switch (s && *s ? *s : 'N') {
    case 'S': return dtDeflateS;
    case 'F': return dtDeflateF;
    case 'X': return dtDeflateX;
    default: return dtDeflateN;
  }
}

int64_t WriteZip(const std::string& tree, const std::string& out, TDeflateType level) {
  // Removed first so Execute writes a fresh archive; the result is the size of the file on disk,
  // and Execute's return value is not checked.
  std::filesystem::remove(out);
  TZip z;
  z.SetArchiveFile(out);
  z.FileSpec = {tree + "/*.*"};
  z.RecurseDirs = true;
  if (const char* aes = std::getenv("ORV_ZIPWRITE_AES")) {
    const std::string k = aes;
    // Any value other than "128" or "192" selects 256-bit AES.
    z.EncryptionMethod = k == "128" ? emAES2_128 : k == "192" ? emAES2_192 : emAES2_256;
    z.Password = "bench";
  }
  z.DeflateType = level;
  z.Execute();
  return static_cast<int64_t>(std::filesystem::file_size(out));
}

void BM_ZipWriteTree(benchmark::State& state) {
  const char* tree = std::getenv("ORV_ZIPWRITE_TREE");
  const char* out = std::getenv("ORV_ZIPWRITE_OUT");
  if (!tree || !out) {
    state.SkipWithError("ORV_ZIPWRITE_TREE / ORV_ZIPWRITE_OUT not set");
    return;
  }
  const TDeflateType level = LevelOf(std::getenv("ORV_ZIPWRITE_LEVEL"));
  // With Iterations(1) below, each run does one full write, and the counter records the archive's
  // size.
  for (auto _ : state) state.counters["archive_bytes"] = static_cast<double>(WriteZip(tree, out, level));
}
BENCHMARK(BM_ZipWriteTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ZipWriteSmallTree(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vro_bench_zipwrite";
  std::filesystem::create_directories(dir / "t");
  std::string text;
  // About 200,000 short lines of numbers below 977, written once, outside the timed loop.
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i * 31 % 977) + "\n";
  std::ofstream(dir / "t" / "a.txt", std::ios::binary) << text;
  // Each DenseRange value from 0 to 3 is used directly as a TDeflateType.
  const auto level = static_cast<TDeflateType>(state.range(0));
  int64_t size = 0;
  // The archive goes to dir, beside t, so it is never part of its own input.
  for (auto _ : state) size = WriteZip((dir / "t").string(), (dir / "o.zip").string(), level);
  state.counters["archive_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // The tree and the archive are deleted after the run.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ZipWriteSmallTree)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
