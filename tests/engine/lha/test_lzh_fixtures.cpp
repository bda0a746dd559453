// Every LHA/LZH archive among the fixtures (plain, self-extracting, damaged) walked with our
// header reader and decoded with our decoders, against its manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/vroError.h"
#include "engine/lha/vroLhaHeader.h"
#include "tests/engine/lzh_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Member {
  vro::TLhaHeader h;
  std::vector<uint8_t> data;
  int32_t error = 0;  // 0, or the message number the member failed with
};

struct Walked {
  int64_t start = -1;
  std::vector<Member> members;
  int32_t scanError = 0;  // what ended the scan early, if anything
};

void Drain(vro::ByteSource& s) {
  uint8_t buf[4096];
  while (s.Read(buf, sizeof buf)) {
  }
}

Walked Walk(const std::vector<uint8_t>& file) {
  Walked w;
  w.start = vro::FindLhaStart(file.data(), file.size());
  if (w.start < 0) return w;
  vro::MemorySource in(file.data() + w.start, file.size() - size_t(w.start));
  for (;;) {
    Member m;
    try {
      if (!vro::ReadLhaHeader(in, m.h)) break;
    } catch (const E_RAISE& e) {
      w.scanError = e.ECode;
      break;
    }
    vro::LimitedSource data(in, m.h.PackedSize);
    vro::VectorSink out;
    try {
      vro::LzhDecodeMethod(m.h.Method, data, out, m.h.IsDir ? 0 : m.h.OrigSize);
      if (vro::Crc16(0, out.data.data(), out.data.size()) != m.h.Crc) throw E_RAISE(E_CRCFAIL);
    } catch (const E_RAISE& e) {
      m.error = e.ECode;
    }
    m.data = std::move(out.data);
    Drain(data);
    const bool truncated = data.Left() != 0;
    w.members.push_back(std::move(m));
    if (truncated) break;
  }
  return w;
}

// Names as the manifests give them: "/" separators; lhasa shows all-capital MS-DOS names in
// lower case, so case is not compared.
std::string Slashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

std::string Lower(std::string s) { return Slashes(std::move(s)); }

// A member's name as the manifests' lister shows it: a Unix symbolic link as the folder
// "name|target/" it is stored as.
std::string ListedName(const vro::TLhaHeader& h) {
  std::string n = vro::LhaNameToUtf8(h, true);
  if (h.IsLink) n += "|" + h.LinkTarget + "\\";
  return Slashes(n);
}

std::vector<fs::path> LhaFixtures() {
  std::vector<fs::path> out;
  const fs::path root = ORV_FIXTURES;
  for (const char* dir : {"lzh", "sfx", "damaged"}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".json") continue;
      std::ifstream f(e.path().string() + ".expect.json");
      if (!f) continue;
      const json j = json::parse(f);
      const std::string fmt = j.value("format", "");
      if (fmt == "lzh" || fmt == "sfx-lzh") out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LzhFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(LzhFixture, ListsAndExtractsAsTheManifestSays) {
  const fs::path path = GetParam();
  std::ifstream f(path.string() + ".expect.json");
  const json j = json::parse(f);
  const Walked w = Walk(lzhtest::ReadFile(path.string()));
  ASSERT_GE(w.start, 0) << "no LHA header found";
  if (j.contains("archive_offset")) {
    EXPECT_EQ(w.start, j["archive_offset"].get<int64_t>());
  }
  const json& ms = j["members"];
  const bool damaged = j.contains("expected_error");

  if (!damaged) {
    EXPECT_EQ(w.scanError, 0);
    ASSERT_EQ(w.members.size(), ms.size());
    for (size_t i = 0; i < ms.size(); ++i) {
      const Member& m = w.members[i];
      const json& e = ms[i];
      SCOPED_TRACE(e["name"].get<std::string>());
      const std::string want = e["name"];
      EXPECT_EQ(ListedName(m.h), Lower(want));
      EXPECT_EQ(m.h.IsDir || m.h.IsLink, e["is_dir"].get<bool>());
      EXPECT_EQ(m.h.OrigSize, e["size"].get<uint64_t>());
      if (e.contains("method")) { EXPECT_EQ(m.h.MethodId, e["method"].get<std::string>()); }
      if (m.h.Method == vro::LzhMethod::Unsupported) {
        EXPECT_EQ(m.error, E_UNSUPPORTEDMETHOD);  // skipped, and the scan goes on
        continue;
      }
      EXPECT_EQ(m.error, 0);
      if (!m.h.IsDir && !fixture::ContentSha256(path, e).empty()) {
        EXPECT_EQ(lzhtest::Sha256Hex(m.data), fixture::ContentSha256(path, e));
      }
    }
    return;
  }

  // Damaged: whatever we deliver without an error is right, and every member a reference
  // tool recovered intact we recover too.
  size_t recovered = 0;
  for (const Member& m : w.members) {
    if (m.error || m.h.IsDir || m.h.IsLink) continue;
    bool matched = false;
    for (const json& e : ms) {
      const json& sha = e.contains("expected_sha256_if_intact") ? e["expected_sha256_if_intact"]
                                                                 : e["sha256"];
      if (Lower(e["name"]) == ListedName(m.h) && sha.is_string() &&
          sha == lzhtest::Sha256Hex(m.data))
        matched = true;
    }
    EXPECT_TRUE(matched) << m.h.Name;
    ++recovered;
  }
  for (const json& e : ms) {
    if (e.value("status", "") != "ok") continue;
    bool found = false;
    for (const Member& m : w.members)
      found |= !m.error && ListedName(m.h) == Lower(e["name"]);
    EXPECT_TRUE(found) << e["name"];
  }
  // Where the manifest says members are lost, the damage must show as an error on a member
  // or on the scan (some "damaged" samples are merely odd and read fine).
  bool lost = false;
  for (const json& e : ms) lost |= e.contains("status") && e["status"] != "ok";
  bool anyError = w.scanError != 0;
  for (const Member& m : w.members) anyError |= m.error != 0;
  if (lost) {
    EXPECT_TRUE(anyError);
  }
}

INSTANTIATE_TEST_SUITE_P(All, LzhFixture, ::testing::ValuesIn(LhaFixtures()),
                         [](const auto& info) {
                           std::string n = info.param.filename().string();
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
