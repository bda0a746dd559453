// What the ARC and ZOO reader tests share: a reader run into a scratch folder with its
// reports kept, and the check of an extraction against a fixture's manifest.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/lzh_test_util.h"

namespace arczootest {

namespace fs = std::filesystem;

struct Errors {
  std::vector<int32_t> codes;
  std::vector<std::string> files;
  void Attach(TZipCommon& z) {
    z.OnError = [this](TZipCommon&, const std::string& file, const std::string&, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      files.push_back(file);
    };
  }
  int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
};

// A scratch folder per test, removed afterwards.
inline fs::path Scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string n = std::string("orv_") + info->test_suite_name() + "_" + info->name();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  const fs::path p = fs::temp_directory_path() / n;
  fs::remove_all(p);
  fs::create_directories(p / "out");
  return p;
}

inline void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The extracted file of a manifest name; the DOS tools' capitals are matched without case.
inline fs::path Extracted(const fs::path& out, const std::string& name) {
  fs::path p = out / name;
  if (fs::exists(p)) return p;
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out / upper;
}

// Every file member of the manifest is in `out` with its SHA-256; every folder exists.
inline void ExpectManifest(const nlohmann::json& j, const fs::path& out) {
  for (const nlohmann::json& e : j["members"]) {
    const std::string name = e["name"];
    SCOPED_TRACE(name);
    const fs::path p = Extracted(out, name);
    if (e["is_dir"].get<bool>()) {
      EXPECT_TRUE(fs::is_directory(p));
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(lzhtest::Sha256Hex(lzhtest::ReadFile(p.string())), e["sha256"].get<std::string>());
  }
}

inline std::string ParamName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string n = info.param.filename().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// Fixtures of the given formats in the given folders.
inline std::vector<fs::path> FixturesOf(std::initializer_list<const char*> folders,
                                        std::initializer_list<const char*> formats) {
  std::vector<fs::path> out;
  for (const char* f : folders)
    for (const fs::path& p : fixture::Archives(f)) {
      const std::string fmt = fixture::Manifest(p).value("format", "");
      if (std::find_if(formats.begin(), formats.end(), [&](const char* x) { return fmt == x; }) != formats.end())
        out.push_back(p);
    }
  return out;
}

}  // namespace arczootest
