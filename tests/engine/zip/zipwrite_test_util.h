// Helpers of the zip writer tests: a source tree on disk, running the peer tools, and
// comparing an extracted tree with the source.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vroBase.h"
#include "engine/core/vroStreams.h"

namespace zwtest {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status, with standard output (and error) in `out`.
inline int Shell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = text;
  return WEXITSTATUS(rc);
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A tree of mixed content: text, binary, empty, incompressible and compressible small
// files, a file stored by extension, nested folders, a read-only file, fixed dates.
inline void MakeTree(const fs::path& root) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "line " + std::to_string(i) + " of the sample text\n";
  std::string bin;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    bin.push_back(static_cast<char>((i % 7 == 0) ? (x >> 16) : (i & 0x3F)));
  }
  std::string noise;
  for (int i = 0; i < 200; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  Put(root / "readme.txt", text);
  Put(root / "data.bin", bin);
  Put(root / "empty.dat", "");
  Put(root / "small_noise.raw", noise);
  Put(root / "small_text.txt", std::string(200, 'a'));
  Put(root / "inner.zip", text.substr(0, 5000));  // stored by extension
  Put(root / "docs/a/deep.txt", "deep file\n");
  Put(root / "docs/notes.txt", "notes\n");
  Put(root / "docs/locked.txt", "read only\n");
  fs::permissions(root / "docs/locked.txt", fs::perms::owner_write | fs::perms::group_write |
                                                fs::perms::others_write,
                  fs::perm_options::remove);
  // Even seconds in the past: DOS times keep two-second steps.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) fs::last_write_time(e.path(), when);
}

struct FileFacts {
  std::string Content;
  fs::file_time_type Time;
  bool ReadOnly = false;
};

inline std::map<std::string, FileFacts> Facts(const fs::path& root) {
  std::map<std::string, FileFacts> m;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    FileFacts f;
    f.Content = Slurp(e.path());
    f.Time = fs::last_write_time(e.path());
    f.ReadOnly = (fs::status(e.path()).permissions() & fs::perms::owner_write) == fs::perms::none;
    m[fs::relative(e.path(), root).generic_string()] = f;
  }
  return m;
}

// The extracted tree holds exactly the source's files: names, contents, dates within two
// seconds and the read-only attribute.
inline void ExpectSameTree(const fs::path& source, const fs::path& extracted, const std::string& who) {
  const auto a = Facts(source), b = Facts(extracted);
  std::vector<std::string> na, nb;
  for (const auto& [k, v] : a) na.push_back(k);
  for (const auto& [k, v] : b) nb.push_back(k);
  ASSERT_EQ(na, nb) << who;
  for (const auto& [name, f] : a) {
    const FileFacts& g = b.at(name);
    EXPECT_EQ(f.Content, g.Content) << who << ": " << name;
    const auto diff = std::chrono::duration_cast<std::chrono::seconds>(f.Time - g.Time).count();
    EXPECT_LE(std::abs(diff), 2) << who << ": " << name;
    EXPECT_EQ(f.ReadOnly, g.ReadOnly) << who << ": " << name;
  }
}

// A scratch folder named after the running test, holding the source tree "src", and the
// errors a component reported while writing from it.
class ZipScratchTest : public ::testing::Test {
 protected:
  explicit ZipScratchTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold a "/"
    root_ = fs::temp_directory_path() / (prefix_ + name);
    std::error_code ec;
    fs::permissions(root_, fs::perms::all, ec);
    fs::remove_all(root_);
    fs::create_directories(root_);
    MakeTree(root_ / "src");
  }
  void TearDown() override {
    vro::ClearFileWriteFault();
    std::error_code ec;
    fs::permissions(root_, fs::perms::all, ec);
    fs::remove_all(root_, ec);
  }
  // Writes `archive` in the scratch folder from the whole source tree.
  void Configure(TZipCommon& z, const std::string& archive) {
    z.SetArchiveFile((root_ / archive).string());
    z.FileSpec = {(root_ / "src" / "*.*").string()};
    z.RecurseDirs = true;
    z.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      messages.push_back(f + " " + x);
    };
  }

  fs::path root_;
  std::vector<int32_t> codes;
  std::vector<std::string> messages;

 private:
  std::string prefix_;
};

}  // namespace zwtest
