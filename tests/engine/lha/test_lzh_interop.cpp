// Archives written with our level-0 header writer and encoder, read back by independent
// LHA readers: lhasa ("lhasa t", "lhasa x") and 7-Zip ("7z t").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codec/LzhEncoder.h"
#include "engine/core/vroCRC.h"
#include "engine/lha/vroLhaHeader.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
  std::string name;  // "\" separators; folders end in "\"
  Bytes data;
};

struct Method {
  const char* id;
  vro::LzhEncodeParams params;
};

void AppendMember(Bytes& arc, const Entry& e, const Method& m) {
  vro::TLhaHeader h;
  h.Name = e.name;
  // A fixed packed timestamp, so every run writes the same header bytes and readers compare
  // against a known stamp.
  h.Time = (44u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4;  // 2024-03-04
  Bytes packed;
  // Names ending in a backslash become directory members with method -lhd- and attribute 0x10;
  // they carry no data, and OrigSize and Crc keep the TLhaHeader defaults.
  if (!e.name.empty() && e.name.back() == '\\') {
    h.MethodId = "-lhd-";
    h.Attr = 0x10;
  } else {
    h.Attr = 0x20;
    h.MethodId = "-lh0-";
    // Start from the stored form, so a member stays -lh0- with its raw bytes unless the encoder
    // beats it.
    packed = e.data;
    // Empty data skips encoding: the budget size() - 1 would wrap around as a size_t.
    if (!e.data.empty()) {
      vro::MemorySource src(e.data);
      vro::VectorSink out;
      // The compressed form is used only when it fits in one byte less than the original. For
      // one.bin, the budget is 0 bytes.
      if (vro::LzhEncode(m.params, src, out, e.data.size() - 1).Fits) {
        h.MethodId = m.id;
        packed = std::move(out.data);
      }
    }
    h.OrigSize = e.data.size();
    // CRC-16 with seed 0 over the uncompressed bytes. Readers check it after decoding, whichever
    // method was chosen.
    h.Crc = vro::Crc16(0, e.data.data(), e.data.size());
  }
  h.PackedSize = packed.size();
  const Bytes hdr = vro::MakeLhaHeader0(h);
  arc.insert(arc.end(), hdr.begin(), hdr.end());
  arc.insert(arc.end(), packed.begin(), packed.end());
}

// Each call regenerates the same seeded data, so the extraction check can compare against a fresh
// Tree(). Folders are listed before the files inside them.
std::vector<Entry> Tree() {
  return {
      {"top.txt", lzhtest::Text(5000, 1)},
      {"empty.txt", {}},
      {"one.bin", {'z'}},
      {"a\\", {}},
      {"a\\b\\", {}},
      {"a\\b\\c\\", {}},
      {"a\\b\\c\\deep.txt", lzhtest::Text(3000, 2)},
      {"a\\b\\empty.dat", {}},
      {"a\\random.bin", lzhtest::Noise(40000, 3)},
      {"a\\mega.txt", lzhtest::Text(1 << 20, 4)},
      {"runs.bin", Bytes(70000, 0x55)},
  };
}

bool Have(const char* tool) {
  // `command -v` exits with 0 only when the tool is on PATH.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Output is discarded. The result is system()'s status, where 0 means the command succeeded.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

class LzhInterop : public ::testing::TestWithParam<Method> {
 protected:
  void SetUp() override {
    // The process id and method id keep concurrent runs and the three parameter instances out of
    // each other's folders.
    dir_ = fs::temp_directory_path() / ("orv_lzh_" + std::to_string(::getpid()) + "_" + GetParam().id);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    Bytes arc;
    for (const Entry& e : Tree()) AppendMember(arc, e, GetParam());
    // A zero header-size byte after the last member ends the member list for LHA readers.
    arc.push_back(0);
    arcPath_ = (dir_ / "test.lzh").string();
    // The temporary stream closes at the end of this statement, so the archive is flushed before
    // any tool reads it.
    std::ofstream(arcPath_, std::ios::binary).write(reinterpret_cast<const char*>(arc.data()), arc.size());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string arcPath_;
};

TEST_P(LzhInterop, LhasaTestsAndExtractsByteExact) {
  if (!Have("lhasa")) GTEST_SKIP() << "lhasa not installed";
  EXPECT_EQ(Shell("lhasa t '" + arcPath_ + "'"), 0);
  // Extraction runs inside out/, so member paths land under it.
  ASSERT_EQ(Shell("cd '" + (dir_ / "out").string() + "' && lhasa xq '" + arcPath_ + "'"), 0);
  for (const Entry& e : Tree()) {
    std::string rel = e.name;
    // Member names use backslashes; on disk the extracted paths use '/'.
    for (char& c : rel)
      if (c == '\\') c = '/';
    const fs::path p = dir_ / "out" / rel;
    SCOPED_TRACE(rel);
    if (rel.back() == '/') {
      EXPECT_TRUE(fs::is_directory(p));
    } else {
      EXPECT_EQ(lzhtest::ReadFile(p.string()), e.data);
    }
  }
}

TEST_P(LzhInterop, SevenZipTests) {
  if (!Have("7z")) GTEST_SKIP() << "7z not installed";
  EXPECT_EQ(Shell("7z t '" + arcPath_ + "'"), 0);
}

// The name generator turns "-lh5-" into "lh5", since test names may only hold letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Methods, LzhInterop,
                         ::testing::Values(Method{"-lh5-", vro::kLh5Enc}, Method{"-lh6-", vro::kLh6Enc},
                                           Method{"-lh7-", vro::kLh7Enc}),
                         [](const auto& info) { return std::string(info.param.id).substr(1, 3); });

}  // namespace
