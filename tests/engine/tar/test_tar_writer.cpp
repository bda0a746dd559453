// Tar headers as TTar writes them: read back by us, by GNU tar and by bsdtar, long names
// included; numbers too large for octal; names that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/core/vroError.h"
#include "engine/tar/vroTarHeader.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

// One member for the tests to write: its path inside the tar, whether it is a folder (folders
// carry no data), and its content.
struct Source {
  std::string Name;
  bool Folder;
  std::string Data;
};

// Members are chosen around the header's edges: a 100-byte name (4 + 96) that fills the name field
// with no NUL, a 101-byte one, a name of several hundred bytes, a 70000-byte payload over many
// blocks, an empty file, exactly 512 and 513 bytes, and UTF-8 bytes. Order matters: the reader and
// tool tests compare members by position, and "top/deep/" comes after a file inside it.
std::vector<Source> Sources() {
  std::string big;
  // A fixed byte pattern, the same on every run, so the big member is not one repeated value.
  for (int i = 0; i < 70000; ++i) big.push_back(static_cast<char>((i * 7919) >> 3));
  return {
      {"top/", true, ""},
      {"top/short.txt", false, "hello tar\n"},
      {"top/" + std::string(96, 'x'), false, "exactly one hundred"},  // 100 bytes, no NUL in the header
      {"top/" + std::string(97, 'y'), false, "one over"},
      {"top/deep/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(150, 'f') + ".bin",
       false, big},
      {"top/deep/", true, ""},
      {"top/empty", false, ""},
      {"top/block512", false, std::string(512, 'b')},
      {"top/block513", false, std::string(513, 'c')},
      {"top/name with spaces and \xC3\xBC.txt", false, "utf-8 bytes"},
  };
}

// Each header is followed by its data, zero padding to the next 512-byte boundary as tar requires,
// and at the end the trailer. MTime is fixed so the reader test can check it.
std::vector<uint8_t> Build(const std::vector<Source>& src) {
  std::vector<uint8_t> out;
  for (const auto& s : src) {
    vro::TarWriteEntry e;
    e.Name = s.Name;
    e.Folder = s.Folder;
    e.Size = s.Data.size();
    e.MTime = 1615000000;
    const auto h = vro::TarBuildHeader(e);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), s.Data.begin(), s.Data.end());
    out.resize(out.size() + vro::TarPadding(s.Data.size()), 0);
  }
  // The trailer brings the archive to a multiple of 10240 bytes and includes at least two zero
  // blocks. The cases in the first test pin down its sizes.
  out.resize(out.size() + vro::TarTrailerSize(out.size()), 0);
  return out;
}

// Besides the built archive, the cases trace the trailer rule: 9216 bytes written leaves exactly
// 1024 to the boundary, so 1024 is added. 9728 leaves only 512, too few for two zero blocks, so a
// whole further record is added: 512 + 10240 = 10752.
TEST(TarWriter, ArchiveEndsWithTwoZeroBlocksOnA10240Boundary) {
  const auto tar = Build(Sources());
  EXPECT_EQ(tar.size() % 10240, 0u);
  ASSERT_GE(tar.size(), 1024u);
  EXPECT_TRUE(vro::TarZeroBlock(tar.data() + tar.size() - 512));
  EXPECT_TRUE(vro::TarZeroBlock(tar.data() + tar.size() - 1024));
  struct Case {
    uint64_t Written;
    size_t Trailer;
  };
  for (const Case c : {Case{0, 10240}, Case{512, 9728}, Case{9216, 1024}, Case{9728, 10752}, Case{10240, 10240}})
    EXPECT_EQ(vro::TarTrailerSize(c.Written), c.Trailer) << c.Written;
}

// The checks read fixed offsets of the 512-byte header: mode at 100, uid at 108, size at 124, the
// GNU magic "ustar  \0" at 257, user name at 265, type flag at 156. A size of 10 is written as
// octal "00000000012".
TEST(TarWriter, HeaderFieldsFollowTheGnuLayout) {
  vro::TarWriteEntry e;
  e.Name = "a.txt";
  e.Size = 10;
  e.MTime = 0777;
  // A 40-byte user name is cut to the 32-byte field with no terminating NUL, so all 32 bytes are
  // 'u'.
  e.UName = std::string(40, 'u');  // cut to the field
  const auto h = vro::TarBuildHeader(e);
  ASSERT_EQ(h.size(), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 100), 8), std::string("0100644\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 108), 8), std::string("0000002\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 124), 12), std::string("00000000012\0", 12));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 257), 8), std::string("ustar  \0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 265), 32), std::string(32, 'u'));
  EXPECT_EQ(h[156], '0');
  EXPECT_TRUE(vro::TarChecksumOk(h.data()));

  // A folder gets mode 040755 and type '5'. A file gets 0100644 and type '0'.
  e.Folder = true;
  const auto d = vro::TarBuildHeader(e);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 100), 8), std::string("0040755\0", 8));
  EXPECT_EQ(d[156], '5');
}

// 077777777777 is the largest value that 11 octal digits hold. 1 << 33 is one past it, and
// negative times cannot be octal at all. Each case must parse back to the same value with a valid
// checksum, whatever encoding the writer chose.
TEST(TarWriter, SizesAndTimesBeyondOctalGoInBase256) {
  struct Case {
    uint64_t Size;
    int64_t MTime;
  };
  for (const Case c : {Case{077777777777, 0}, Case{uint64_t{1} << 33, 1}, Case{uint64_t{1} << 40, -1},
                       Case{5, int64_t{1} << 35}, Case{5, -2208988800}}) {
    vro::TarWriteEntry e;
    e.Name = "big";
    e.Size = c.Size;
    e.MTime = c.MTime;
    const auto h = vro::TarBuildHeader(e);
    int64_t size = 0, mtime = 0;
    ASSERT_TRUE(vro::TarParseNumber(h.data() + 124, 12, size));
    ASSERT_TRUE(vro::TarParseNumber(h.data() + 136, 12, mtime));
    EXPECT_EQ(static_cast<uint64_t>(size), c.Size);
    EXPECT_EQ(mtime, c.MTime);
    EXPECT_TRUE(vro::TarChecksumOk(h.data()));
  }
}

// An empty name and a name with an embedded NUL must both throw with E_BADFILENAME rather than
// return a header. A reader would cut the second name at the NUL.
TEST(TarWriter, NamesThatCannotBeWrittenAreRefused) {
  for (const std::string& bad : {std::string(), std::string("a\0b", 3)}) {
    vro::TarWriteEntry e;
    e.Name = bad;
    try {
      vro::TarBuildHeader(e);
      ADD_FAILURE() << "accepted";
    } catch (const E_RAISE& x) {
      EXPECT_EQ(x.ECode, E_BADFILENAME);
    }
  }
}

// Members come back in written order. Each one's data is read before the next Next, and the count
// must match exactly, so a long name turned into an extra member would fail.
TEST(TarWriter, OurReaderReadsBackEveryMember) {
  const auto src = Sources();
  const auto tar = Build(src);
  vro::MemorySource in(tar);
  vro::TarReader r(in);
  vro::TarEntry e;
  size_t i = 0;
  for (; r.Next(e); ++i) {
    ASSERT_LT(i, src.size());
    vro::VectorSink s;
    r.ReadData(&s);
    EXPECT_EQ(e.Name, src[i].Name);
    EXPECT_EQ(e.Kind, src[i].Folder ? vro::TarKind::Folder : vro::TarKind::File);
    EXPECT_EQ(std::string(s.data.begin(), s.data.end()), src[i].Data);
    EXPECT_EQ(e.MTime, 1615000000);
  }
  EXPECT_EQ(i, src.size());
}

// The parameter is the name of the external tar program. A missing program skips the test rather
// than failing it.
class TarPeer : public testing::TestWithParam<const char*> {};

TEST_P(TarPeer, ListsAndExtractsWhatWeWrote) {
  const std::string tool = GetParam();
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  const auto src = Sources();
  TempDir dir;
  const std::string tarPath = (dir.Path / "out.tar").string();
  WriteFile(tarPath, Build(src));
  std::string listing;
  // stderr is merged into the listing, so any warning a tool prints becomes an extra line. It then
  // fails the name comparison or the final check that nothing follows.
  ASSERT_EQ(RunCmd(tool + " tf '" + tarPath + "' 2>&1", &listing), 0) << listing;
  std::istringstream lines(listing);
  std::string line;
  for (const auto& s : src) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, s.Name);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  const auto target = dir.Path / "x";
  std::filesystem::create_directories(target);
  std::string err;
  // Extraction goes into a fresh empty subfolder, so paths from the archive resolve below it.
  ASSERT_EQ(RunCmd(tool + " xf '" + tarPath + "' -C '" + target.string() + "' 2>&1", &err), 0) << err;
  for (const auto& s : src) {
    if (s.Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(target / s.Name)) << s.Name;
      continue;
    }
    const auto got = ReadFile((target / s.Name).string());
    EXPECT_EQ(std::string(got.begin(), got.end()), s.Data) << s.Name;
  }
  // Every file and folder is written as the tools expect: rw-r--r--, rwxr-xr-x.
  for (const auto& s : src) {
    const auto perms = std::filesystem::status(target / s.Name).permissions();
    // Only the permission bits (0777) are compared, against the 0644 and 0755 that the header
    // writes for files and folders.
    EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, s.Folder ? 0755u : 0644u) << s.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(GnuAndBsd, TarPeer, testing::Values("tar", "bsdtar"));

}  // namespace
