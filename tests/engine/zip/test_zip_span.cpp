// TZip writing split sets (x.z01, x.z02 ... x.zip): the volume layout (split marker, headers
// and end records never cut, 0-based disk numbers), read back by our volume-set reader, by
// 7-Zip, and by unzip after Info-ZIP's join; failures that must leave nothing behind.
#include <gtest/gtest.h>

#include "engine/core/vroBytes.h"
#include "engine/core/vroStreams.h"
#include "engine/zip/vroUnZip.h"
#include "engine/core/vroVolumes.h"
#include "engine/zip/vroZip.h"
#include "engine/zip/vroZipRecords.h"
#include "tests/engine/zip/zipwrite_test_util.h"

using namespace zwtest;

namespace {

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
  return s;
}

class ZipSpanTest : public ZipScratchTest {
 protected:
  ZipSpanTest() : ZipScratchTest("vro_zspan_") {}
  void SetUp() override {
    ZipScratchTest::SetUp();
    // Incompressible data larger than the small volumes: its member crosses several.
    Put(root_ / "src" / "docs" / "noise.bin", Noise(150000, 99));
    fs::last_write_time(root_ / "src" / "docs" / "noise.bin",
                        fs::last_write_time(root_ / "src" / "readme.txt"));
  }
  void Configure(TZip& z, const std::string& archive, int64_t volumeSize) {
    ZipScratchTest::Configure(z, archive);
    z.VolumeSize = volumeSize;
  }
  // The volumes of set `name` in disk order (x.z01 ..., x.zip last).
  std::vector<fs::path> Volumes(const std::string& name) {
    std::vector<fs::path> v;
    for (int n = 1;; ++n) {
      const fs::path p = vro::SplitZipVolumeName((root_ / name).string(), n);
      if (!fs::exists(p)) break;
      v.push_back(p);
    }
    v.push_back(root_ / name);
    return v;
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename() != "src") n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  // Extracts the set with our reader (every volume asked for in turn) into `to`.
  int32_t ExtractWithOurReader(const fs::path& archive, const fs::path& to) {
    TUnZip u;
    u.SetArchiveFile(archive.string());
    u.ExtractDir = to.string();
    u.FileSpec = {"*.*"};
    u.OnNextVolume = [](TZipCommon&, std::string&, int32_t, bool exists, bool& cancel) {
      cancel = !exists;
    };
    u.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string&,
                       int32_t c) {
      codes.push_back(c);
      messages.push_back(f + " " + x);
    };
    return u.Extract();
  }

  // Info-ZIP 3.0's join (zip -s 0) loses data of some members that cross several volumes,
  // in its own sets as well: it serves as an oracle only where it joins its own split of
  // the same tree at the same size (zip splits at 64 KiB and more).
  bool JoinWorksForInfoZip(int64_t volumeSize) {
    if (volumeSize < 65536) return true;
    const std::string dir = Quote(root_ / "infozip");
    const std::string cmd = "mkdir -p " + dir + " && cd " + Quote(root_) + " && zip -q -r -s " +
                            std::to_string(volumeSize / 1024) + "k infozip/own.zip src && cd " +
                            dir + " && zip -q -s 0 own.zip --out joined.zip && unzip -tq joined.zip";
    std::string out;
    const bool works = Shell(cmd, &out) == 0;
    if (!works) std::printf("[  NOTE    ] zip -s 0 breaks Info-ZIP's own %lld-byte set too: join not used\n",
                            static_cast<long long>(volumeSize));
    return works;
  }
};

// The records of a split set as they lie on the volumes. Every central header is walked
// from the directory's first disk; none may cross the end of its volume.
struct SetLayout {
  std::vector<std::string> Vol;
  vro::TZipEndRecord End;
  std::vector<std::pair<uint32_t, uint32_t>> Locals;  // disk, offset from the central headers
  bool CentralWhole = true;
};

SetLayout ReadLayout(const std::vector<fs::path>& volumes) {
  SetLayout s;
  for (const fs::path& p : volumes) s.Vol.push_back(Slurp(p));
  const std::string& last = s.Vol.back();
  EXPECT_GE(last.size(), vro::kZipEndSize);
  const auto* tail = reinterpret_cast<const uint8_t*>(last.data() + last.size() - vro::kZipEndSize);
  EXPECT_EQ(vro::Get32(tail), vro::kZipEndSig) << "the end record closes the last volume";
  s.End.Parse(tail, false);
  uint32_t disk = s.End.DirDisk;
  uint64_t pos = s.End.DirOffset;
  for (uint32_t i = 0; i < s.End.TotalEntries; ++i) {
    if (disk < s.Vol.size() && pos == s.Vol[disk].size()) {
      ++disk;
      pos = 0;
    }
    if (disk >= s.Vol.size() || pos + vro::kZipCentralSize > s.Vol[disk].size()) {
      s.CentralWhole = false;
      break;
    }
    vro::TZipCentralHeader c;
    c.Parse(reinterpret_cast<const uint8_t*>(s.Vol[disk].data() + pos));
    const uint64_t len = vro::kZipCentralSize + c.NameLength + c.ExtraLength + c.CommentLength;
    if (c.Signature != vro::kZipCentralSig || pos + len > s.Vol[disk].size()) {
      s.CentralWhole = false;
      break;
    }
    s.Locals.push_back({c.DiskStart, c.LocalOffset});
    pos += len;
  }
  return s;
}

struct SpanCase {
  const char* Label;
  int64_t VolumeSize;
  int64_t LeaveOnFirst;
  bool Multi;  // the archive needs more than one volume
};

class ZipSpanSizes : public ZipSpanTest, public ::testing::WithParamInterface<SpanCase> {};

}  // namespace

// The set is laid out as split readers expect and reproduces the tree in our reader, 7-Zip
// and unzip (after zip -s 0 joins it).
TEST_P(ZipSpanSizes, VolumesReadBackExactlyEverywhere) {
  const SpanCase& c = GetParam();
  TZip z;
  Configure(z, "set.zip", c.VolumeSize);
  z.LeaveSpaceOnFirstDisk = c.LeaveOnFirst;
  ASSERT_EQ(z.Execute(), 10);
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);

  const std::vector<fs::path> vols = Volumes("set.zip");
  EXPECT_EQ(vols.size() > 1, c.Multi) << vols.size();
  const SetLayout s = ReadLayout(vols);
  for (size_t d = 0; d < s.Vol.size(); ++d) {
    const uint64_t cap = static_cast<uint64_t>(c.VolumeSize - (d == 0 ? c.LeaveOnFirst : 0));
    EXPECT_LE(s.Vol[d].size(), cap) << "volume " << d;
  }
  // The split marker opens the first volume of a set, and only of a set.
  EXPECT_EQ(vro::Get32(reinterpret_cast<const uint8_t*>(s.Vol[0].data())) == vro::kZipDescriptorSig,
            c.Multi);
  // Disk numbers count from 0; the end record names its own disk and its entries there.
  EXPECT_EQ(s.End.ThisDisk, vols.size() - 1);
  EXPECT_LE(s.End.DirDisk, s.End.ThisDisk);
  EXPECT_EQ(s.End.TotalEntries, 10u);
  if (s.End.DirDisk == s.End.ThisDisk) {
    EXPECT_EQ(s.End.EntriesOnDisk, 10u);
  }
  EXPECT_LE(s.End.EntriesOnDisk, s.End.TotalEntries);
  EXPECT_TRUE(s.CentralWhole) << "a central header crosses a volume end";
  ASSERT_EQ(s.Locals.size(), 10u);
  bool straddles = false;
  for (const auto& [disk, offset] : s.Locals) {
    ASSERT_LT(disk, s.Vol.size());
    const std::string& v = s.Vol[disk];
    ASSERT_LE(offset + vro::kZipLocalSize, v.size()) << "local header cut at disk " << disk;
    const auto* h = reinterpret_cast<const uint8_t*>(v.data() + offset);
    EXPECT_EQ(vro::Get32(h), vro::kZipLocalSig);
    vro::TZipLocalHeader l;
    l.Parse(h);
    const uint64_t end = offset + vro::kZipLocalSize + l.NameLength + l.ExtraLength;
    EXPECT_LE(end, v.size()) << "local name or extra cut at disk " << disk;
    straddles |= end + l.PackedSize > v.size();
  }
  EXPECT_EQ(straddles, c.Multi) << "member data crosses volumes";

  ExtractWithOurReader(root_ / "set.zip", root_ / "ours");
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes) << ::testing::PrintToString(messages);
  ExpectSameTree(root_ / "src", root_ / "ours", "our reader");

  std::string out;
  if (HaveTool("7z")) {
    EXPECT_EQ(Shell("7z t " + Quote(root_ / "set.zip"), &out), 0) << out;
    EXPECT_EQ(Shell("7z x -y -o" + Quote(root_ / "7zx") + " " + Quote(root_ / "set.zip"), &out), 0) << out;
    ExpectSameTree(root_ / "src", root_ / "7zx", "7z");
  }
  if (HaveTool("zip") && HaveTool("unzip") && JoinWorksForInfoZip(c.VolumeSize)) {
    EXPECT_EQ(Shell("cd " + Quote(root_) + " && zip -q -s 0 set.zip --out joined.zip", &out), 0) << out;
    EXPECT_EQ(Shell("unzip -t " + Quote(root_ / "joined.zip"), &out), 0) << out;
    EXPECT_EQ(Shell("cd " + Quote(root_) + " && unzip -q -d unz joined.zip", &out), 0) << out;
    ExpectSameTree(root_ / "src", root_ / "unz", "unzip of the joined set");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZipSpanSizes,
    ::testing::Values(SpanCase{"tiny_1k", 1024, 0, true},
                      SpanCase{"small_7k_first_half", 7000, 3500, true},
                      SpanCase{"64k", 65536, 0, true},
                      SpanCase{"128k_first_less", 131072, 20000, true},
                      SpanCase{"large_one_volume", 10 << 20, 0, false}),
    [](const ::testing::TestParamInfo<SpanCase>& i) { return std::string(i.param.Label); });

// An existing archive updated into a set: its members are carried over, the set replaces
// it, and the enciphered-header variant and comments come through the volumes too.
TEST_F(ZipSpanTest, UpdatedArchiveWithEncipheredHeadersBecomesASet) {
  {
    TZip z;
    Configure(z, "u.zip", 0);
    z.FileSpec = {(root_ / "src" / "readme.txt").string(), (root_ / "src" / "data.bin").string()};
    z.EncryptHeaders = true;
    ASSERT_EQ(z.Execute(), 2);
  }
  TZip z;
  Configure(z, "u.zip", 4096);
  z.EncryptHeaders = true;
  z.ZipComment.SetText("set comment");
  z.FileSpec = {(root_ / "src" / "*.*").string()};
  z.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                       int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = false; };
  ASSERT_EQ(z.Execute(), 10);
  EXPECT_EQ(z.Added(), 8);  // the two old members are carried over
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
  const std::vector<fs::path> vols = Volumes("u.zip");
  ASSERT_GT(vols.size(), 2u);
  const std::string first = Slurp(vols.front());
  EXPECT_EQ(vro::Get32(reinterpret_cast<const uint8_t*>(first.data() + 4)), vro::kZipLocalSigEnc);
  const std::string last = Slurp(vols.back());
  EXPECT_EQ(last.substr(last.size() - 11), "set comment");
  ExtractWithOurReader(root_ / "u.zip", root_ / "ours");
  EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
  ExpectSameTree(root_ / "src", root_ / "ours", "our reader");
}

// A failed write leaves no volume and no temporary file, and an old archive as it was.
TEST_F(ZipSpanTest, DiskFullLeavesNoHalfSetAndTheOldArchiveIntact) {
  Put(root_ / "set.zip", "an old archive that must survive");
  for (uint64_t failAfter : {100ull, 5000ull, 150000ull}) {
    SCOPED_TRACE(failAfter);
    codes.clear();
    TZip z;
    Configure(z, "new.zip", 4096);
    z.CompressionMethod = cmInMemory;  // only the volumes are written to disk
    vro::FailFileWritesAfter(failAfter);
    EXPECT_EQ(z.Execute(), 0);
    vro::ClearFileWriteFault();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), E_DISKFULL), 1) << ::testing::PrintToString(codes);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"set.zip"});
  }
  EXPECT_EQ(Slurp(root_ / "set.zip"), "an old archive that must survive");
}

// A volume name taken by another file is replaced only when OnDiskSpanFileExists says so.
TEST_F(ZipSpanTest, ExistingVolumeFilesAreReplacedOnlyWhenAllowed) {
  struct Case {
    const char* What;
    bool Handler;
    TOverwriteMode Mode;
    int32_t Code;  // reported; 0: the set is written
  };
  for (const Case c : {Case{"no handler", false, omOverwrite, E_REQUIREDEVENT},
                       Case{"kept", true, omSkip, E_CANCELED},
                       Case{"replaced", true, omOverwrite, 0}}) {
    SCOPED_TRACE(c.What);
    codes.clear();
    Put(root_ / "set.z01", "someone else's file");
    TZip z;
    Configure(z, "set.zip", 8192);
    std::vector<std::string> asked;
    if (c.Handler)
      z.OnDiskSpanFileExists = [&](TZipCommon&, const std::string& name, TDateTime date,
                                   TOverwriteMode& mode) {
        asked.push_back(fs::path(name).filename().string());
        EXPECT_GT(date, 0);
        mode = c.Mode;
      };
    const int32_t n = z.Execute();
    if (c.Code) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), c.Code), 1) << ::testing::PrintToString(codes);
      EXPECT_EQ(Slurp(root_ / "set.z01"), "someone else's file");
      EXPECT_EQ(Leftovers(), std::vector<std::string>{"set.z01"});
    } else {
      EXPECT_EQ(n, 10);
      EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(messages);
      EXPECT_NE(Slurp(root_ / "set.z01"), "someone else's file");
      ExtractWithOurReader(root_ / "set.zip", root_ / "ours");
      ExpectSameTree(root_ / "src", root_ / "ours", "our reader");
    }
    if (c.Handler) {
      EXPECT_EQ(asked, std::vector<std::string>{"set.z01"});
    }
  }
}

// Sizes that leave no room for the records are refused before anything is written.
TEST_F(ZipSpanTest, VolumesTooSmallForTheRecordsAreRefused) {
  struct Case {
    int64_t Size, Leave;
  };
  for (const Case c : {Case{40, 0}, Case{-5, 0}, Case{4096, 4096}}) {
    SCOPED_TRACE(c.Size);
    codes.clear();
    TZip z;
    Configure(z, "set.zip", c.Size);
    z.LeaveSpaceOnFirstDisk = c.Leave;
    EXPECT_EQ(z.Execute(), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 25298), 1) << ::testing::PrintToString(codes);
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  }
}

// A directory larger than a volume crosses volumes (each central header whole), and the end
// records may stand alone on the last volume: readers find the set from its last volume.
TEST_F(ZipSpanTest, ADirectoryLargerThanAVolumeCrossesVolumes) {
  fs::remove_all(root_ / "src");
  for (int i = 0; i < 120; ++i)
    Put(root_ / "src" / ("a_member_with_a_rather_long_name_to_fill_the_directory_" + std::to_string(i) + ".txt"),
        "content " + std::to_string(i) + "\n");
  bool endAlone = false, dirCrosses = false;
  for (int64_t size = 1024; size < 1024 + 37 * 60; size += 37) {
    SCOPED_TRACE(size);
    codes.clear();
    for (const fs::path& v : Volumes("d.zip")) fs::remove(v);
    fs::remove_all(root_ / "ours");
    TZip z;
    Configure(z, "d.zip", size);
    ASSERT_EQ(z.Execute(), 120);
    const std::vector<fs::path> vols = Volumes("d.zip");
    const SetLayout s = ReadLayout(vols);
    EXPECT_TRUE(s.CentralWhole);
    EXPECT_EQ(s.End.ThisDisk, vols.size() - 1);
    dirCrosses |= s.End.DirDisk < s.End.ThisDisk;
    endAlone |= s.Vol.back().size() == vro::kZipEndSize;
    EXPECT_EQ(ExtractWithOurReader(root_ / "d.zip", root_ / "ours"), 120);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes) << ::testing::PrintToString(messages);
    ExpectSameTree(root_ / "src", root_ / "ours", "our reader");
    std::string out;
    if (HaveTool("7z")) {
      EXPECT_EQ(Shell("7z t " + Quote(root_ / "d.zip"), &out), 0) << out;
    }
  }
  EXPECT_TRUE(dirCrosses);
  EXPECT_TRUE(endAlone) << "no size put the end record alone on the last volume";
}

// A split set is updated like a single archive: its members are carried over from across
// its volumes into a new set or a single file, and volumes it no longer needs are removed.
TEST_F(ZipSpanTest, ASplitSetIsUpdatedIntoASetOrASingleFile) {
  struct Case {
    const char* What;
    TSwitch Switch;
    int64_t NewVolumeSize;  // 0: one file
    int32_t Members;        // in the result
  };
  // The old set: data.bin and docs/ stored from docs/ (a/deep.txt, notes.txt, locked.txt,
  // noise.bin); adding src/ brings nine more (data.bin is the same file).
  for (const Case c : {Case{"add into a set", swAdd, 4096, 14},
                       Case{"add into one file", swAdd, 0, 14},
                       Case{"delete into a smaller set", swDelete, 4096, 4}}) {
    SCOPED_TRACE(c.What);
    codes.clear();
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename() != "src") fs::remove_all(e.path());
    {
      TZip z;
      Configure(z, "s.zip", 4096);
      z.FileSpec = {(root_ / "src" / "data.bin").string(), (root_ / "src" / "docs" / "*.*").string()};
      ASSERT_EQ(z.Execute(), 5);
    }
    const size_t before = Volumes("s.zip").size();
    ASSERT_GT(before, 3u);
    TZip z;
    Configure(z, "s.zip", c.NewVolumeSize);
    z.Switch = c.Switch;
    if (c.Switch == swDelete) z.FileSpec = {"noise.bin"};
    if (c.Switch == swAdd) z.FileSpec = {(root_ / "src" / "*.*").string()};
    z.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                         int64_t, int64_t, int32_t, int32_t, bool& replace) { replace = false; };
    EXPECT_GT(z.Execute(), 0);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes) << ::testing::PrintToString(messages);
    const std::vector<fs::path> after = Volumes("s.zip");
    if (c.NewVolumeSize == 0) {
      EXPECT_EQ(after.size(), 1u) << "the old volumes are gone";
    }
    if (c.Switch == swDelete) {
      EXPECT_LT(after.size(), before);
    }
    const SetLayout s = ReadLayout(after);
    EXPECT_EQ(s.End.TotalEntries, static_cast<uint16_t>(c.Members));
    EXPECT_EQ(s.End.ThisDisk, after.size() - 1);
    // Nothing but the set and the sources: no stale volume, no temporary file.
    std::vector<std::string> expected;
    for (const fs::path& v : after) expected.push_back(v.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Leftovers(), expected);

    fs::remove_all(root_ / "ours");
    EXPECT_EQ(ExtractWithOurReader(root_ / "s.zip", root_ / "ours"), c.Members);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes);
    if (c.Switch == swDelete) {
      EXPECT_FALSE(fs::exists(root_ / "ours" / "noise.bin"));
      EXPECT_EQ(Slurp(root_ / "ours" / "data.bin"), Slurp(root_ / "src" / "data.bin"));
      EXPECT_EQ(Slurp(root_ / "ours" / "a" / "deep.txt"), Slurp(root_ / "src" / "docs" / "a" / "deep.txt"));
    } else {
      EXPECT_EQ(Slurp(root_ / "ours" / "docs" / "noise.bin"), Slurp(root_ / "src" / "docs" / "noise.bin"));
      EXPECT_EQ(Slurp(root_ / "ours" / "noise.bin"), Slurp(root_ / "src" / "docs" / "noise.bin"));
    }
    std::string out;
    if (HaveTool("7z")) {
      EXPECT_EQ(Shell("7z t " + Quote(root_ / "s.zip"), &out), 0) << out;
    }
  }
}
