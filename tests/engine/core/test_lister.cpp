// Lister behaviour: totals, the local scan of a zip without directory, the encryption
// header, re-entrancy, required events, selection, and damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/FixtureManifest.h"
#include "common/FileSystem.h"
#include "engine/core/vroDates.h"
#include "tests/engine/ZipBuilder.h"
#include "tests/engine/core/lister_test_util.h"
#include "tests/engine/lzh_test_util.h"

namespace {

namespace fs = std::filesystem;

// Writes the bytes to a temp file on construction and removes it on destruction; the process id
// and a static counter keep names distinct across processes and within one run.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& data, const std::string& ext = ".zip") {
    static int n = 0;
    path_ = (fs::temp_directory_path() / ("orv_lister_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ext)).string();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  ~TempFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An end-of-central-directory record alone: 22 bytes with only the signature set, so every count,
// size and offset is zero.
std::vector<uint8_t> EmptyZip() {
  std::vector<uint8_t> z(22, 0);
  vro::Put32(z.data(), vro::kZipEndSig);
  return z;
}

TEST(Lister, EmptyZipRaisesTotalsOfZero) {
  TempFile f(EmptyZip());
  const auto r = listertest::List(f.path());
  EXPECT_TRUE(r.Result);
  EXPECT_TRUE(r.Members.empty());
  ASSERT_TRUE(r.Totals);
  EXPECT_EQ(r.TotalFiles, 0);
  EXPECT_EQ(r.TotalPacked, 0);
  EXPECT_EQ(r.TotalUnpacked, 0);
}

// Keeps only the local records by cutting the built zip after them. Each member takes the 30-byte
// fixed local header plus its name plus its data, which holds only if the builder writes no extra
// field and stores data as is.
std::vector<uint8_t> WithoutDirectory(const std::vector<ziptest::Member>& members) {
  std::vector<uint8_t> z = ziptest::Build(members);
  size_t localBytes = 0;
  for (const auto& m : members) localBytes += 30 + m.name.size() + m.data.size();
  z.resize(localBytes);
  return z;
}

TEST(Lister, MissingDirectoryListsLocalHeadersUnlessTheHostCancels) {
  TempFile f(WithoutDirectory({{"a.txt", "hello"}, {"b.txt", "world!!"}}));
  for (const bool cancel : {false, true}) {
    int asked = 0;
    const auto r = listertest::List(f.path(), [&](TVireo& v) {
      // The event fires once for the missing directory, with flags 1; setting cancel skips the
      // local-header listing, yet the listing still succeeds.
      v.OnCorruptZipHeader = [&](TZipCommon&, uint8_t flags, bool& c) {
        ++asked;
        EXPECT_EQ(flags, 1);
        c = cancel;
      };
    });
    EXPECT_TRUE(r.Result);
    EXPECT_EQ(asked, 1);
    if (cancel) {
      EXPECT_TRUE(r.Members.empty());
    } else {
      ASSERT_EQ(r.Members.size(), 2u);
      EXPECT_EQ(r.Members[1].Entry.FileName, "b.txt");
      EXPECT_EQ(r.Members[1].Entry.UnpackedSize, 7u);
      // The external attributes are 0 because local headers do not carry them.
      EXPECT_EQ(r.Members[1].Entry.ExternalAttr, 0u);
    }
  }
  // Without a handler the listing goes on after a 25270 report naming the event.
  const auto r = listertest::List(f.path());
  EXPECT_TRUE(r.HasError(E_REQUIREDEVENT));
  EXPECT_EQ(r.Members.size(), 2u);
}

TEST(Lister, EncipheredMemberLeavesOutTheTwelveByteHeader) {
  ziptest::Member m("secret.bin", std::string(100, 'x'), 1);
  TempFile f(ziptest::Build({m, {"plain.txt", std::string(100, 'y')}}));
  const auto r = listertest::List(f.path());
  ASSERT_EQ(r.Members.size(), 2u);
  EXPECT_TRUE(r.Members[0].Entry.Encrypted);
  // 88 is the stored 100 bytes less the 12-byte encryption header, and TotalPacked sums the shown
  // sizes: 88 + 100 = 188.
  EXPECT_EQ(r.Members[0].Entry.PackedSize, 88u);
  EXPECT_EQ(r.Members[1].Entry.PackedSize, 100u);
  EXPECT_EQ(r.TotalPacked, 188);
}

TEST(Lister, ActivateInsideOnReadReturnsFalseAndTheListingGoesOn) {
  TempFile f(ziptest::Build({{"a", "1"}, {"b", "22"}, {"c", "333"}}));
  TVireo v;
  std::vector<std::string> names;
  std::vector<bool> nested;
  v.OnRead = [&](TZipCommon&, int32_t, int32_t num) {
    names.push_back(v.Entry().FileName);
    EXPECT_EQ(num, static_cast<int32_t>(names.size()));
    // A nested Activate returns false each time while the listing runs, and Busy stays true until
    // the outer Activate returns.
    nested.push_back(v.Activate());
    EXPECT_TRUE(v.Busy());
  };
  v.SetArchiveFile(f.path());
  EXPECT_TRUE(v.Activate());
  EXPECT_FALSE(v.Busy());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(nested, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(v.FileCount(), 3);
  // 1 + 2 + 3 bytes.
  EXPECT_EQ(v.TotalUnpacked(), 6);
}

TEST(Lister, FatalErrorsEndActivateWithFalse) {
  {
    TVireo v;  // no archive
    std::vector<int32_t> codes;
    v.OnRead = [](TZipCommon&, int32_t, int32_t) {};
    v.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) { codes.push_back(c); };
    // With no archive file set, Activate reports E_FILENOTFOUND and fails.
    EXPECT_FALSE(v.Activate());
    EXPECT_EQ(codes, std::vector<int32_t>{E_FILENOTFOUND});
  }
  TempFile f(EmptyZip());
  TVireo v;  // no OnRead
  std::vector<std::pair<int32_t, std::string>> errs;
  v.OnError = [&](TZipCommon&, const std::string&, const std::string& ext, const std::string&, int32_t c) { errs.emplace_back(c, ext); };
  v.SetArchiveFile(f.path());
  // With an archive but no OnRead, the report names "OnRead" in its extra string and Activate
  // fails without staying busy.
  EXPECT_FALSE(v.Activate());
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0], std::make_pair(int32_t(E_REQUIREDEVENT), std::string("OnRead")));
  EXPECT_FALSE(v.Busy());
}

TEST(Lister, SelectionReportsOnlyMatchingMembersButReadsEveryHeader) {
  TempFile f(ziptest::Build({{"a.txt", "1"}, {"b.dat", "22"}, {"sub/c.txt", "333"}}));
  std::vector<std::string> excluded;
  const auto r = listertest::List(f.path(), [&](TVireo& v) {
    // *.txt keeps a.txt and sub/c.txt, and the exclude mask then drops a.txt, raising
    // OnExcludeFile. All three headers are still read, while the totals count only the reported
    // member.
    v.FileSpec = {"*.txt"};
    v.ExcludeSpec = {"a.*"};
    v.OnExcludeFile = [&](TZipCommon&, const std::string& n) { excluded.push_back(n); };
  });
  ASSERT_EQ(r.Members.size(), 1u);
  // The stored "/" separator is listed as "\\".
  EXPECT_EQ(r.Members[0].Entry.FileName, "sub\\c.txt");
  EXPECT_EQ(r.HeadersRead.size(), 3u);
  EXPECT_EQ(excluded, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(r.TotalFiles, 1);
  EXPECT_EQ(r.TotalUnpacked, 3);
}

TEST(Lister, CancelFromOnReadStopsButTotalsAreStillRaised) {
  TempFile f(ziptest::Build({{"a", "1"}, {"b", "22"}, {"c", "333"}}));
  TVireo* self = nullptr;
  const auto r = listertest::List(f.path(), [&](TVireo& v) {
    self = &v;
    auto inner = v.OnRead;
    // The wrapper runs the helper's own OnRead and then cancels, so only the first member is
    // recorded; totals still arrive with a file count of one.
    v.OnRead = [inner, &v](TZipCommon& s, int32_t o, int32_t n) {
      inner(s, o, n);
      v.SetCancel(true);
    };
  });
  EXPECT_TRUE(r.Result);
  EXPECT_EQ(r.Members.size(), 1u);
  EXPECT_TRUE(r.Totals);
  EXPECT_EQ(r.TotalFiles, 1);
}

TEST(Lister, SplitSetsContinueIntoTheNextVolumesAndNameAMissingOne) {
  const fs::path arj = fixture::Root() / "arj" / "arj_multivol.arj";
  const auto whole = listertest::List(arj.string());
  EXPECT_TRUE(whole.Errors.empty());
  const nlohmann::json j = fixture::Manifest(arj);
  EXPECT_EQ(whole.Members.size(), j["members"].size());

  // The same set without its last volume stops with a report naming that volume.
  const fs::path dir = fs::temp_directory_path() / ("orv_lister_vol_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(arj, dir / "arj_multivol.arj", fs::copy_options::overwrite_existing);
  fs::copy_file(arj.parent_path() / "arj_multivol.a01", dir / "arj_multivol.a01", fs::copy_options::overwrite_existing);
  const auto cut = listertest::List((dir / "arj_multivol.arj").string());
  // The folder is removed before the checks so a failed expectation leaves nothing behind.
  fs::remove_all(dir);
  EXPECT_TRUE(cut.Result);
  EXPECT_LT(cut.Members.size(), whole.Members.size());
  bool named = false;
  // Looks for an E_OPENFILE report whose name contains the missing volume.
  for (const auto& [code, name] : cut.Errors) named |= code == E_OPENFILE && name.find("arj_multivol.a02") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(Lister, ARefusedNextVolumeCancels) {
  const fs::path rar = fixture::Root() / "rar" / "pub_la_test_read_format_rar5_multiarchive.part01.rar";
  bool asked = false;
  const auto r = listertest::List(rar.string(), [&](TVireo& v) {
    // The handler declines the next volume even though it exists; the listing still returns a
    // result and raises totals.
    v.OnNextVolume = [&](TZipCommon&, std::string&, int32_t, bool exists, bool& cancel) {
      asked = true;
      EXPECT_TRUE(exists);
      cancel = true;
    };
  });
  EXPECT_TRUE(asked);
  EXPECT_TRUE(r.Result);
  EXPECT_TRUE(r.Totals);
}

// Damaged fixtures: a report or a short listing, never a crash or a hang.
TEST(Lister, DamagedFixturesAreReportedWithoutCrashing) {
  for (const auto& p : fixture::Archives("damaged")) {
    const auto r = listertest::List(p.string());
    EXPECT_TRUE(r.Result) << p;
    EXPECT_TRUE(r.Totals) << p;
  }
  // With the handler answering "no cancel", the truncated zip still lists members from its local
  // headers.
  const auto bad = listertest::List((fixture::Root() / "damaged" / "zip_truncated.zip").string(), [](TVireo& v) {
    v.OnCorruptZipHeader = [](TZipCommon&, uint8_t, bool& c) { c = false; };
  });
  EXPECT_FALSE(bad.Members.empty());
}

// compress keeps no name, date or CRC: the member is the file's name without ".Z", dated by
// the file, with the code-width byte as its method code. Files of a few bytes list too.
TEST(Lister, CompressMembersTakeNameAndDateFromTheFile) {
  // Each case gives the fixture's expected unpacked size and code-width byte; the member name is
  // the file name without ".Z".
  struct Case { const char* file; uint64_t size; uint8_t code; };
  for (const Case& c : {Case{"readme_b11.Z", 12000, 0x8B}, Case{"big.dat.Z", 307200, 0x8C},
                        Case{"one.txt.Z", 1, 0x90}}) {
    const fs::path p = fixture::Root() / "Z" / c.file;
    const auto r = listertest::List(p.string());
    ASSERT_EQ(r.Members.size(), 1u) << c.file;
    const vro::TEntry& e = r.Members[0].Entry;
    EXPECT_EQ(e.FileName, p.stem().string());
    EXPECT_EQ(e.UnpackedSize, c.size) << c.file;
    EXPECT_EQ(e.MethodName, "LzwMAGIC") << c.file;
    EXPECT_EQ(e.MethodCode, c.code) << c.file;
    plat::FileInfo info;
    ASSERT_TRUE(plat::GetFileInfo(p.string(), info));
    // The date is compared in Unix seconds with the file's modification time, since the format
    // stores no date.
    EXPECT_EQ(vro::DateTimeToUnix(e.FileDateTime), info.MTime) << c.file;
  }
}

// Cut-off copies of real archives of every type: every header is checked against the file.
TEST(Lister, TruncatedArchivesOfEveryTypeStayInsideTheFile) {
  for (const char* folder : {"zip", "lzh", "arj", "arc", "zoo", "cab", "rar", "ace", "tar"}) {
    const auto archives = fixture::Archives(folder);
    ASSERT_FALSE(archives.empty());
    std::ifstream in(archives.front(), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts at a half, a third, 40 bytes and 9 bytes; min guards archives shorter than 40 bytes.
    for (size_t cut : {data.size() / 2, data.size() / 3, size_t(40), size_t(9)}) {
      std::vector<uint8_t> part(data.begin(), data.begin() + std::min(cut, data.size()));
      TempFile f(part, archives.front().extension().string());
      const auto r = listertest::List(f.path());
      EXPECT_TRUE(r.Result) << folder << " " << cut;
      // Every listed header offset must lie within the cut data.
      for (const auto& m : r.Members) EXPECT_LE(m.Entry.HeaderOffset, static_cast<int64_t>(part.size()));
    }
  }
}

// An LHA symbolic link ("name|target" stored as a folder with the Unix link mode) is listed
// as the member "name", not as a folder.
TEST(Lister, LhaSymbolicLinkIsListedUnderItsOwnName) {
  // Builds a level-2 LHA header for a "-lhd-" folder entry named "l|../target" that carries the
  // Unix symbolic-link mode.
  lzhtest::Bytes made = lzhtest::Level2({{0x01, "l|../target"}, lzhtest::UnixMode(0120777)}, "-lhd-");
  // The trailing zero byte ends the archive, as the end marker of an LHA file.
  made.push_back(0);
  TempFile crafted(made, ".lzh");
  const struct {
    std::string archive;
    std::vector<std::string> names;
  } cases[] = {
      {crafted.path(), {"l"}},
      {(fixture::Root() / "lzh" / "pub_la_test_read_format_lha_header2.lzh").string(),
       {"dir\\", "dir2\\", "dir2\\symlink1", "dir2\\symlink2", "file1", "file2"}},
  };
  for (const auto& c : cases) {
    const auto r = listertest::List(c.archive);  // folders shown
    EXPECT_TRUE(r.Errors.empty()) << c.archive;
    std::vector<std::string> names;
    for (const auto& m : r.Members) {
      names.push_back(m.Entry.FileName);
      const bool link = m.Entry.FileName.find("symlink") != std::string::npos || m.Entry.FileName == "l";
      if (link) {
        // No folder bit in the attributes and an "Unsupported" method mark the entry as a link
        // rather than a folder.
        EXPECT_EQ(m.Entry.ExternalAttr & 0x10, 0u) << m.Entry.FileName;
        EXPECT_EQ(m.Entry.MethodName, "Unsupported") << m.Entry.FileName;  // as tar's links
      }
    }
    EXPECT_EQ(names, c.names) << c.archive;
  }
}

}  // namespace
