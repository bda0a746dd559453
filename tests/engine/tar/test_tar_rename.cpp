// Renaming tar members: through the update driver (any name; long names get a GNU
// long-name record, every other header field and the data stay) and in place (the
// archive's length may not change: names that do not fit the header's field are refused).
// Run over GNU, ustar (prefix field) and pax archives made by GNU tar and bsdtar.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/core/vroError.h"
#include "engine/tar/vroTarWriter.h"
#include "tests/engine/targz_test_util.h"

namespace fs = std::filesystem;
using namespace targztest;

namespace {

const std::string kLongMember = "./docs/notes/2021/a_rather_long_file_name_that_pushes";  // prefix of the 108-byte name

// Renames members through the driver's copy-with-new-name action; nothing is scanned.
class RenamingTar : public TTar {
 public:
  std::map<std::string, std::string> Renames;  // old stored name -> new one

 protected:
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override {
    TTar::ReadMembers(old, list);
    for (auto& e : list) {
      const auto it = Renames.find(e.Name);
      if (it == Renames.end()) continue;
      e.Action = THeaderEntry::acCopyRenamed;
      e.NewName = it->second;
    }
  }
};

struct Member {
  std::string Name;
  std::string Sha;
  bool Folder;
};

std::vector<Member> ManifestMembers(const std::string& rel) {
  std::vector<Member> out;
  const auto manifest = Manifest(rel);
  for (const auto& m : manifest["members"])
    out.push_back({m["name"].get<std::string>(), m["sha256"].is_string() ? m["sha256"].get<std::string>() : "",
                   m.value("is_dir", false)});
  return out;
}

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

class TarRename : public testing::TestWithParam<const char*> {};

TEST_P(TarRename, DriverRenamesAnyMemberAndPeersExtractTheData) {
  const std::string rel = GetParam();
  TempDir dir;
  const std::string archive = (dir.Path / "copy.tar").string();
  fs::copy_file(Fixture(rel), archive);
  fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);  // the fixtures are read-only
  const auto members = ManifestMembers(rel);
  std::string longOld;
  for (const auto& m : members)
    if (m.Name.rfind(kLongMember, 0) == 0) longOld = m.Name;
  ASSERT_FALSE(longOld.empty());
  const std::string longNew = "./renamed/" + std::string(130, 'z') + ".txt";

  RenamingTar r;
  std::vector<int32_t> codes;
  r.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    codes.push_back(c);
  };
  r.SetArchiveFile(archive);
  r.Switch = swDelete;  // no scan: only the member list changes
  r.FileSpec = {"no such member"};
  r.Renames = {{Backslashed(longOld), "short.txt"},
               {Backslashed("./one.txt"), Backslashed(longNew)},
               {Backslashed("./emptydir/"), "gone-empty\\"}};
  EXPECT_EQ(r.Execute(), static_cast<int32_t>(members.size()));
  EXPECT_TRUE(codes.empty());

  std::map<std::string, std::string> renamed = {{longOld, "short.txt"}, {"./one.txt", longNew}, {"./emptydir/", "gone-empty/"}};
  for (const std::string tool : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tool);
    if (!HaveTool(tool)) continue;
    const fs::path target = dir.Path / ("x-" + tool);
    fs::create_directories(target);
    std::string err;
    ASSERT_EQ(RunCmd(tool + " xf '" + archive + "' -C '" + target.string() + "' 2>&1", &err), 0) << err;
    for (const auto& m : members) {
      const auto it = renamed.find(m.Name);
      const std::string name = it == renamed.end() ? m.Name : it->second;
      if (m.Folder) {
        EXPECT_TRUE(fs::is_directory(target / name)) << name;
        continue;
      }
      EXPECT_EQ(Sha256Hex(ReadFile((target / name).string())), m.Sha) << name;
    }
    EXPECT_FALSE(fs::exists(target / longOld));
    EXPECT_FALSE(fs::exists(target / "one.txt"));
    RunCmd("chmod -R u+w '" + target.string() + "'");
  }
}

// The header records of the member whose name starts with `prefix`, and where they start.
std::vector<uint8_t> RecordsOf(const std::vector<uint8_t>& tar, const std::string& prefix, uint64_t& offset) {
  vro::MemorySource in(tar);
  vro::TarReader r(in);
  vro::TarEntry e;
  while (r.Next(e)) {
    if (e.Name.rfind(prefix, 0) == 0) {
      offset = e.HeaderOffset;
      return std::vector<uint8_t>(tar.begin() + static_cast<std::ptrdiff_t>(e.HeaderOffset),
                                  tar.begin() + static_cast<std::ptrdiff_t>(e.DataOffset));
    }
  }
  ADD_FAILURE() << prefix << " not found";
  return {};
}

TEST_P(TarRename, InPlaceRenameKeepsTheLengthOrRefuses) {
  const std::string rel = GetParam();
  auto tar = ReadFile(Fixture(rel));
  const std::string fixture = rel;
  struct Case {
    std::string Member;
    std::string NewName;
    bool Allowed;
  };
  // Where a long name lives: the ustar prefix field (GNU tar's ustar, bsdtar) is the
  // header's own and cleared by a rename; GNU's long-name record would outlive it.
  const bool longNameInRecord = fixture == "tar/gnutar_gnu.tar";
  const std::vector<Case> cases = {
      {"./one.txt", "./two.txt", true},
      {"./emptydir/", "./fulldir", true},  // a folder keeps its "/"
      {"./one.txt", std::string(101, 'w'), false},
      {"./one.txt", "", false},
      {kLongMember, "./short.txt", !longNameInRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Member + " -> " + c.NewName);
    uint64_t offset = 0;
    auto records = RecordsOf(tar, c.Member, offset);
    const auto before = records;
    try {
      vro::TarRenameInPlace(records, c.NewName);
      EXPECT_TRUE(c.Allowed);
    } catch (const E_RAISE& x) {
      EXPECT_FALSE(c.Allowed);
      EXPECT_EQ(x.ECode, E_BADFILENAME);
      EXPECT_EQ(records, before);
      continue;
    }
    ASSERT_EQ(records.size(), before.size());
    auto edited = tar;
    std::copy(records.begin(), records.end(), edited.begin() + static_cast<std::ptrdiff_t>(offset));
    uint64_t again = 0;
    const std::string expected = c.Member.back() == '/' ? c.NewName + "/" : c.NewName;
    RecordsOf(edited, expected, again);  // read back under its new name, checksums right
    EXPECT_EQ(again, offset);
    if (!HaveTool("tar")) continue;
    TempDir dir;
    const std::string path = (dir.Path / "edited.tar").string();
    WriteFile(path, edited);
    std::string listing;
    ASSERT_EQ(RunCmd("tar tf '" + path + "' 2>&1", &listing), 0) << listing;
    EXPECT_NE(listing.find(expected + "\n"), std::string::npos) << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(GnuUstarPax, TarRename,
                         testing::Values("tar/gnutar_gnu.tar", "tar/gnutar_ustar.tar", "tar/bsdtar_pax.tar"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string s = fs::path(i.param).stem().string();
                           return s;
                         });

TEST(TarRenameHeaders, PaxValuesOtherThanThePathStay) {
  // A pax record with a path, an mtime with a fraction and a comment, then its header.
  std::string pax;
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"path", "very/long/" + std::string(120, 'p')}, {"mtime", "1600000000.5"}, {"comment", "kept"}}) {
    const std::string body = " " + k + "=" + v + "\n";
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) ++len;
    pax += std::to_string(len) + body;
  }
  vro::TarWriteEntry x;
  x.Name = "PaxHeader/x";
  x.Size = pax.size();
  auto records = vro::TarBuildHeader(x);
  records[156] = 'x';
  // Recompute the checksum for the changed type flag.
  std::fill(records.begin() + 148, records.begin() + 156, ' ');
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += records[i];
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  std::copy(chk, chk + 7, records.begin() + 148);
  records.insert(records.end(), pax.begin(), pax.end());
  records.resize(records.size() + vro::TarPadding(pax.size()), 0);
  vro::TarWriteEntry h;
  h.Name = "cut";
  h.Size = 0;
  const auto header = vro::TarBuildHeader(h);
  records.insert(records.end(), header.begin(), header.end());

  EXPECT_THROW(vro::TarRenameInPlace(records, "new.txt"), E_RAISE);
  const auto renamed = vro::TarRenameHeaders(records, "new.txt");
  std::vector<uint8_t> tar = renamed;
  tar.resize(tar.size() + 1024, 0);
  vro::MemorySource in(tar);
  vro::TarReader r(in);
  vro::TarEntry e;
  ASSERT_TRUE(r.Next(e));
  EXPECT_EQ(e.Name, "new.txt");
  EXPECT_EQ(e.MTime, 1600000000);
  const std::string text(renamed.begin(), renamed.end());
  EXPECT_NE(text.find("comment=kept\n"), std::string::npos);
  EXPECT_EQ(text.find("path="), std::string::npos);
}

}  // namespace
