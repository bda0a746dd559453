/*
 * Checks how volume names are derived from the archive name: SplitZipVolumeName for split zip
 * parts, and TVolumeNamer, which returns successive names for each archive type until its volume
 * limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vroVolumes.h"

using namespace vro;

// The part number has at least two digits and grows to three at 100; only the name's last
// extension is replaced, so a dot in a folder name is ignored.
TEST(Volumes, SplitZipNames) {
  EXPECT_EQ(SplitZipVolumeName("C:\\a\\set.zip", 1), "C:\\a\\set.z01");
  EXPECT_EQ(SplitZipVolumeName("set.zip", 7), "set.z07");
  EXPECT_EQ(SplitZipVolumeName("set.zip", 99), "set.z99");
  EXPECT_EQ(SplitZipVolumeName("set.zip", 100), "set.z100");
  EXPECT_EQ(SplitZipVolumeName("set.zip", 123), "set.z123");
  EXPECT_EQ(SplitZipVolumeName("dir.v2/set", 3), "dir.v2/set.z03");
}

namespace {
// Collects the first n names from Next; the archive's own name is not among them.
std::vector<std::string> Sequence(const char* archive, TArcType type, int n) {
  TVolumeNamer namer(archive, type);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(namer.Next());
  return out;
}
}  // namespace

TEST(Volumes, Sequences) {
  struct Case {
    const char* archive;
    TArcType type;
    std::vector<std::string> expected;
  };
  // When the digits run out the letter moves on, .r99 to .s00 and .a99 to .b00; a .partN name
  // keeps its digit width, and a numeric extension grows to 100.
  const Case cases[] = {
      {"x.rar", atRar, {"x.r00", "x.r01", "x.r02"}},
      {"x.r98", atRar, {"x.r99", "x.s00", "x.s01"}},
      {"x.part09.rar", atRar, {"x.part10.rar", "x.part11.rar"}},
      {"x.part1.rar", atRar, {"x.part2.rar"}},
      {"x.part009.rar", atRar, {"x.part010.rar"}},
      {"x.arj", atArj, {"x.a01", "x.a02"}},
      {"x.a98", atArj, {"x.a99", "x.b00"}},
      {"x.ace", atAce, {"x.D00", "x.D01"}},
      {"x.c05", atAce, {"x.c06"}},
      {"x.jar", atJar, {"x.k00", "x.k01"}},
      {"x.99", atArj, {"x.100", "x.101"}},
      {"x.z99", atRar, {"x.100"}},
      {"dir.d\\x", atRar, {"dir.d\\x.r00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(Sequence(c.archive, c.type, static_cast<int>(c.expected.size())), c.expected);
  }
  // A long RAR run: .r00..r99, then .s00.
  const auto run = Sequence("x.rar", atRar, 101);
  EXPECT_EQ(run[99], "x.r99");
  EXPECT_EQ(run[100], "x.s00");
}

TEST(Volumes, LimitOf999) {
  TVolumeNamer namer("x.rar", atRar);
  int named = 0;
  while (!namer.Next().empty()) ++named;
  // Next returns empty after the last allowed name; the archive itself counts as the first volume,
  // hence named + 1.
  EXPECT_EQ(named + 1, kMaxVolumes);  // the first volume plus the named ones
  EXPECT_EQ(namer.Volumes(), kMaxVolumes);
}
