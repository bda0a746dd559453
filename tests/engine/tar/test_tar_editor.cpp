// Tar through the archive editor (renames with every member's data and other header fields
// kept) and through CreateCompressor (tar, tar.gz and gzip writers by type and name).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/vroArchiveEditor.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFactory.h"
#include "engine/tar/vroGzipWriter.h"
#include "engine/tar/vroTarWriter.h"
#include "tests/engine/targz_test_util.h"

namespace fs = std::filesystem;
using namespace targztest;

namespace {

int Index(const TArchiveEditor& ed, const std::string& name) {
  // Linear search by current name. It returns -1 when no member has that name.
  for (int i = 0; i < ed.MemberCount(); ++i)
    if (ed.GetMemberName(i) == name) return i;
  return -1;
}

TEST(TarEditor, RenamesMembersOfAGnuTarArchive) {
  TempDir dir;
  const std::string archive = (dir.Path / "e.tar").string();
  fs::copy_file(Fixture("tar/gnutar_gnu.tar"), archive);
  // copy_file keeps the fixture's read-only mode, and the editor must rewrite the copy.
  fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);  // the fixtures are read-only
  TArchiveEditor ed;
  std::vector<int32_t> codes;
  ed.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    codes.push_back(c);
  };
  ed.SetArchiveFile(archive);
  ASSERT_TRUE(ed.OpenNames());
  // The editor lists names with a ".\" prefix and backslashes, and folders end in a backslash.
  const int one = Index(ed, ".\\one.txt");
  const int readme = Index(ed, ".\\README.txt");
  const int emptydir = Index(ed, ".\\emptydir\\");
  ASSERT_GE(one, 0);
  ASSERT_GE(readme, 0);
  ASSERT_GE(emptydir, 0);
  // The 120-character folder makes the path longer than a tar header's 100-byte name field.
  const std::string longName = ".\\" + std::string(120, 'l') + "\\one.txt";
  EXPECT_TRUE(ed.SetMemberName(one, longName));
  EXPECT_TRUE(ed.SetMemberName(readme, ".\\docs\\README.md"));
  // Given without a trailing backslash, the folder is still listed as ".\hollow\" after commit.
  EXPECT_TRUE(ed.SetMemberName(emptydir, ".\\hollow"));  // stays a folder
  EXPECT_FALSE(ed.SetMemberName(readme, "..\\escape.txt"));
  // Only the ".." rename fails, so exactly one code is expected from the four calls.
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADFILENAME});
  ASSERT_TRUE(ed.CommitNames());
  // Renaming keeps each member at its index.
  EXPECT_EQ(Index(ed, longName), one);
  EXPECT_EQ(Index(ed, ".\\hollow\\"), emptydir);

  const auto manifest = Manifest("tar/gnutar_gnu.tar");
  // The same renames in the '/' form that tar tools extract to.
  std::map<std::string, std::string> renamed = {
      {"./one.txt", "./" + std::string(120, 'l') + "/one.txt"}, {"./README.txt", "./docs/README.md"}};
  for (const std::string tool : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tool);
    if (!HaveTool(tool)) continue;
    const fs::path target = dir.Path / ("x-" + tool);
    fs::create_directories(target);
    std::string err;
    ASSERT_EQ(RunCmd(tool + " xf '" + archive + "' -C '" + target.string() + "' 2>&1", &err), 0) << err;
    // Every file's SHA-256 at its new or unchanged path must match the manifest, proving that data
    // moved with the renamed headers.
    for (const auto& m : manifest["members"]) {
      if (m.value("is_dir", false)) continue;
      const std::string old = m["name"].get<std::string>();
      const auto it = renamed.find(old);
      const std::string name = it == renamed.end() ? old : it->second;
      EXPECT_EQ(Sha256Hex(ReadFile((target / name).string())), m["sha256"].get<std::string>()) << name;
    }
    EXPECT_TRUE(fs::is_directory(target / "hollow"));
    EXPECT_FALSE(fs::exists(target / "emptydir"));
    // Extracted entries may lack owner write; restoring it lets the extracted tree be deleted
    // afterwards.
    RunCmd("chmod -R u+w '" + target.string() + "'");
  }
}

TEST(TarCompressor, TarTarGzAndGzipWritersByTypeAndName) {
  TempDir dir;
  const std::string plainGz = (dir.Path / "notes.txt.gz").string();
  const std::string tarGz = (dir.Path / "pack.tar.gz").string();
  WriteFile(plainGz, ReadFile(Fixture("gz/manual.txt.gz")));
  WriteFile(tarGz, ReadFile(Fixture("tar/gnutar_gzip.tar.gz")));
  struct Case {
    std::string Name;
    TArcType Detected;
    bool Tar;
    bool TarGz;  // TTar writing a tar inside gzip
    bool Gzip;
  };
  // When the type is atNA the name decides. A detected type takes precedence, as in the atZip
  // case, where no tar or gzip writer is expected.
  const std::vector<Case> cases = {
      {(dir.Path / "new.tar").string(), atNA, true, false, false},
      {(dir.Path / "new.tar.gz").string(), atNA, true, true, false},
      {tarGz, atGZip, true, true, false},
      {(dir.Path / "x.tar").string(), atTar, true, false, false},
      {plainGz, atGZip, false, false, true},
      {(dir.Path / "new.gz").string(), atNA, false, false, true},
      {(dir.Path / "zip.tar.gz").string(), atZip, false, false, false},  // content decides: not ours here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string message;
    const auto w = CreateCompressor(c.Name, c.Detected, &message);
    auto* tar = dynamic_cast<TTar*>(w.get());
    EXPECT_EQ(tar != nullptr, c.Tar);
    EXPECT_EQ(dynamic_cast<TGZip*>(w.get()) != nullptr, c.Gzip);
    if (tar) {
      // CompressMethod and ArcType must agree on whether the tar is wrapped in gzip.
      EXPECT_EQ(tar->CompressMethod == cmTarGzip, c.TarGz);
      EXPECT_EQ(tar->ArcType() == atTarGZip, c.TarGz);
    }
    if (!w) {
      // When no writer comes back, either the content was zip or message says why.
      EXPECT_TRUE(c.Detected == atZip || !message.empty());
    }
  }
}

}  // namespace
