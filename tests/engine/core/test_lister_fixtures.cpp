// The lister against every fixture whose type it covers: names, sizes and CRCs of the
// manifests, folders only when asked for, and damaged archives reported without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/core/lister_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

uint32_t Hex(const nlohmann::json& v) { return static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 16)); }

std::string Rel(const fs::path& p) { return p.parent_path().filename().string() + "/" + p.filename().string(); }

// Names written in a code page other than 437 without a marker (Cyrillic DOS names).
bool OtherCodePage(const fs::path& p) { return p.filename() == "pub_sc_Zip.deflate64.zip"; }

struct Expected {
  uint64_t Size = 0;
  bool SizeKnown = true;
  bool Folder = false;
  bool HasCrc32 = false, HasCrc16 = false;
  uint32_t Crc = 0;
};

class ListerFixture : public testing::TestWithParam<fs::path> {};

TEST_P(ListerFixture, ListsTheManifestMembers) {
  const fs::path archive = GetParam();
  const nlohmann::json j = fixture::Manifest(archive);
  const std::string format = j["format"].get<std::string>();
  if (format == "sfx-7z")
    GTEST_SKIP() << "not a listing of this form: " << format;
  const bool caseless = format == "lzh" || format == "sfx-lzh" || format == "arc" || format == "zoo";
  auto key = [&](const std::string& n) { return caseless ? Lower(n) : n; };

  // A gzip file's one member is the whole decoded content, however many gzip members hold it.
  std::map<std::string, Expected> want;
  for (const auto& m : j["members"]) {
    std::string name = m["name"].get<std::string>();
    Expected e;
    e.Folder = m.value("is_dir", false);
    if (e.Folder && !name.empty() && name.back() == '/') name.pop_back();
    // That lister shows an LHA symbolic link as the folder "name|target"; it is the member "name".
    if (e.Folder && (format == "lzh" || format == "sfx-lzh") && name.find('|') != std::string::npos) {
      name.erase(name.find('|'));
      e.Folder = false;
    }
    // A code page the archive does not name.
    if (OtherCodePage(archive) && !Ascii(name)) continue;
    e.SizeKnown = m["size"].is_number() || e.Folder;
    e.Size = m["size"].is_number() ? m["size"].get<uint64_t>() : 0;
    if (m.contains("crc32") && m["crc32"].is_string()) e.HasCrc32 = true, e.Crc = Hex(m["crc32"]);
    if (m.contains("crc16") && m["crc16"].is_string()) e.HasCrc16 = true, e.Crc = Hex(m["crc16"]);
    want[key(Backslashed(name)) + (e.Folder ? "\\" : "")] = e;
  }

  const listertest::Run r = listertest::List(archive.string(), true);
  ASSERT_TRUE(r.Result);
  if (r.HasError(E_BADARCTYPE)) GTEST_SKIP() << "detection gives a type the lister does not cover";
  // Enciphered headers: nothing can be listed without the password, which is said.
  if (r.HasError(E_NOPASSWORD)) {
    EXPECT_TRUE(j["password"].is_string());
    EXPECT_TRUE(r.Members.empty());
    return;
  }
  EXPECT_TRUE(r.Errors.empty()) << r.Errors.front().first << " " << r.Errors.front().second;
  std::set<std::string> seen;
  for (const auto& l : r.Members) {
    const std::string name = key(l.Entry.FileName);
    if (OtherCodePage(archive) && !Ascii(name)) continue;
    seen.insert(name);
    const auto it = want.find(name);
    if (it == want.end()) {
      // Listers differ on folders that only appear as parts of paths; a manifest whose
      // maker stopped early (the first gzip member of a split .tgz) lists only a start.
      EXPECT_TRUE(name.back() == '\\' || j.contains("listing_error")) << "unexpected member " << name;
      continue;
    }
    if (it->second.SizeKnown) { EXPECT_EQ(l.Entry.UnpackedSize, it->second.Size) << name; }
    // Parts of a split member carry their own CRCs; the whole file's is not stored.
    if ((it->second.HasCrc32 || it->second.HasCrc16) && !j.contains("volumes")) { EXPECT_EQ(l.Entry.FileCRC, it->second.Crc) << name; }
  }
  for (const auto& [name, e] : want) {
    if (e.Folder && !seen.count(name)) continue;  // implied folders of another lister
    EXPECT_TRUE(seen.count(name)) << "missing " << name;
  }
  // Without ShowEmptyDirs no folder entry reaches OnRead, and the totals do not change.
  const listertest::Run plain = listertest::List(archive.string(), false);
  size_t folders = 0;
  for (const auto& l : r.Members) folders += l.Entry.FileName.back() == '\\';
  for (const auto& l : plain.Members) EXPECT_NE(l.Entry.FileName.back(), '\\') << l.Entry.FileName;
  EXPECT_EQ(plain.Members.size() + folders, r.Members.size());
  EXPECT_EQ(plain.TotalUnpacked, r.TotalUnpacked);
  EXPECT_EQ(r.TotalFiles, static_cast<int32_t>(r.Members.size()));
}

std::vector<fs::path> Listable() {
  std::vector<fs::path> out;
  for (const char* folder : {"zip", "jar", "lzh", "tar", "gz", "Z", "uu", "arj", "arc", "zoo", "cab", "rar", "ace", "sfx"})
    for (const auto& p : fixture::Archives(folder)) out.push_back(p);
  return out;
}

std::string CaseName(const testing::TestParamInfo<fs::path>& info) {
  std::string s = Rel(info.param);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ListerFixture, testing::ValuesIn(Listable()), CaseName);

}  // namespace
