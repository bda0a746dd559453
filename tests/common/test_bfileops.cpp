/*
 * Checks blank-archive creation by file extension, the built-in data resources it draws on, and
 * local file dates. Each test works inside its own TestDir, so files are removed afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/TestDir.h"
#include "common/Platform.h"
#include "common/bFileOps.h"

namespace {
const std::string kEndRecord = std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

TEST(BlankArchive, TemplatesByExtensionInAnyCase) {
  TestDir dir;
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"a.zip", 22}, {"B.ZIP", 22}, {"c.Jar", 22}, {"d.cab", 66}, {"e.tar.gz", 0}, {"f.lzh", 0}, {"noext", 0}};
  for (const auto& c : cases) {
    const std::string f = dir / c.name;
    ASSERT_TRUE(WriteText(f, "old contents that must go"));
    ASSERT_TRUE(plat::CreateBlankArchive(f)) << c.name;
    const std::string bytes = ReadText(f);
    EXPECT_EQ(bytes.size(), c.size) << c.name;
    // Every 22-byte result must equal kEndRecord exactly: the 4-byte signature followed by 18 zero
    // bytes.
    if (c.size == 22) {
      EXPECT_EQ(bytes, kEndRecord) << c.name;
    }
  }
  const std::string cab = ReadText(dir / "d.cab");
  EXPECT_EQ(cab.substr(0, 4), "MSCF");
  EXPECT_EQ(uint8_t(cab[8]), 66);  // total size
  EXPECT_EQ(uint8_t(cab[16]), 44);  // first file entry
  EXPECT_EQ(uint8_t(cab[54]), 0xD8);  // the folder entry's fixed tail
  // A parent folder that does not exist makes creation fail.
  EXPECT_FALSE(plat::CreateBlankArchive(plat::JoinPath(dir / "missing", "x.zip")));
}

TEST(BlankArchive, ResourcesByName) {
  TestDir dir;
  std::string bytes;
  EXPECT_TRUE(plat::FindDataResource("blank_zip", bytes));
  EXPECT_EQ(bytes, kEndRecord);
  EXPECT_FALSE(plat::FindDataResource("no_such_resource", bytes));
  // On success SaveResourceToFile returns the path it wrote; on an unknown name it returns "" and
  // creates no file.
  EXPECT_EQ(plat::SaveResourceToFile("BLANK_CAB", dir / "x.cab"), dir / "x.cab");
  EXPECT_EQ(ReadText(dir / "x.cab").size(), 66u);
  EXPECT_EQ(plat::SaveResourceToFile("no_such_resource", dir / "y"), "");
  EXPECT_FALSE(plat::FileExists(dir / "y"));
}

TEST(FileDate, LocalLastWriteTime) {
  TestDir dir;
  ASSERT_TRUE(WriteText(dir / "f", "x"));
  ASSERT_TRUE(plat::SetFileTimeAndAttributes(dir / "f", 1700000000, 0));
  const double expected = plat::ToDateTime(plat::LocalTimeOf(1700000000));
  EXPECT_DOUBLE_EQ(plat::FileDate(dir / "f"), expected);
  // 2023-11-14 22:13:20 UTC is day 45244 plus a fraction, give or take the time zone.
  EXPECT_NEAR(expected, 45244.925925925, 1.0);
  // A missing file yields 0.0 rather than an error.
  EXPECT_EQ(plat::FileDate(dir / "missing"), 0.0);
}
