// Multi-volume uu sets through TUUDecode (volume names, OnNextVolume), and the lister's view
// of encoded texts and of tars inside gzip and compress.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/vroError.h"
#include "engine/uu/vroUU.h"
#include "tests/engine/core/lister_test_util.h"
#include "tests/engine/targz_test_util.h"

namespace fs = std::filesystem;
using namespace targztest;

namespace {

// Names ending in digits count up: "set.001" gives "set.002", "part09" gives "part10", "uu9" gives
// "uu10". Otherwise Start plus Index is put in, three digits wide as an extension ("set.uue" with
// 1 and 1 gives "set.002") or appended to the name ("file" with 10 and 1 gives "file11"). Without
// Long, "attachment" is cut to "attachm1". Dots in folder names are not taken as extensions.
TEST(UUVolumeNames, DigitsCountUpOrTheNumberIsPut) {
  struct Case {
    std::string Current;
    TNextVolumeName How;
    int Start, Index;
    bool Long;
    std::string Next;
  };
  const std::vector<Case> cases = {
      {"/d/set.uue", nvChangeExt, 0, 1, false, "/d/set.001"},
      {"/d/set.uue", nvChangeExt, 1, 1, false, "/d/set.002"},
      {"/d/set.001", nvChangeExt, 0, 1, false, "/d/set.002"},
      {"/d/set.uu9", nvChangeExt, 0, 1, false, "/d/set.uu10"},
      {"/d/set.099", nvChangeExt, 0, 1, false, "/d/set.100"},
      {"/d/set", nvChangeExt, 0, 2, false, "/d/set.002"},
      {"/d/part1.uue", nvChangeFilename, 0, 1, false, "/d/part2.uue"},
      {"/d/part09.uue", nvChangeFilename, 0, 1, false, "/d/part10.uue"},
      {"/d/attachment.uue", nvChangeFilename, 0, 1, false, "/d/attachm1.uue"},
      {"/d/attachment.uue", nvChangeFilename, 0, 1, true, "/d/attachment1.uue"},
      {"/d/x.y/file.uue", nvChangeFilename, 10, 1, false, "/d/x.y/file11.uue"},
      {"/d/x.9/file", nvChangeExt, 0, 1, false, "/d/x.9/file.001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vro::UUNextVolumeName(c.Current, c.How, c.Start, c.Index, c.Long), c.Next) << c.Current;
}

// "begin 999" text split over three files, uuencoded by hand.
std::vector<std::string> SplitSet(const std::string& data, const std::string& name, size_t parts) {
  std::string body;
  // Each encoded line carries up to 45 input bytes; 9000 bytes make exactly 200 full lines.
  for (size_t at = 0; at < data.size(); at += 45) {
    const size_t n = std::min<size_t>(45, data.size() - at);
    // The length character is 0x20 plus the byte count, so a full line starts with "M" (0x20 + 45
    // = 0x4D).
    body.push_back(static_cast<char>(0x20 + n));
    for (size_t i = 0; i < n; i += 3) {
      uint32_t v = 0;
      // A short last group is padded with zero bytes, so every group of up to three bytes yields
      // four characters.
      for (size_t k = 0; k < 3; ++k) v = (v << 8) | (i + k < n ? static_cast<uint8_t>(data[at + i + k]) : 0);
      for (int s = 18; s >= 0; s -= 6) {
        const char c = static_cast<char>(0x20 + ((v >> s) & 63));
        // A zero 6-bit value comes out as a backquote, not a space, so the decoder must read the
        // backquote as zero.
        body.push_back(c == ' ' ? '`' : c);
      }
    }
    body += "\n";
  }
  // A zero-length line, written as a backquote, and "end" close the body.
  body += "`\nend\n";
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t p = 0; p < parts; ++p) {
    // Each cut moves to just after the first newline past an even share of the body, so no encoded
    // line is split across volumes. The last part takes the rest.
    size_t to = p + 1 == parts ? body.size() : body.find('\n', body.size() * (p + 1) / parts) + 1;
    out.push_back(body.substr(from, to - from));
    from = to;
  }
  // Only the first volume carries the "begin" header with mode 999 and the file name.
  out[0] = "begin 999 " + name + "\n" + out[0];
  return out;
}

TEST(UUVolumes, ASetIsDecodedAcrossItsVolumes) {
  std::string data;
  for (int i = 0; i < 9000; ++i) data.push_back(static_cast<char>(i * 37 >> 2));
  const auto parts = SplitSet(data, "joined.bin", 3);
  TempDir dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Volumes are set.uue, set.001 and set.002, so the decoder must find the later ones by
    // numbered extensions.
    const std::string name = i == 0 ? "set.uue" : "set.00" + std::to_string(i);
    WriteFile((dir.Path / name).string(), std::vector<uint8_t>(parts[i].begin(), parts[i].end()));
  }
  const fs::path out = dir.Path / "out";
  fs::create_directories(out);
  struct Case {
    bool Handler;
    bool Cancel;
    bool Whole;
  };
  // There are three runs: a handler that lets the set continue, a handler that cancels whenever it
  // is asked, and no handler at all. Only the first may produce the file.
  for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    fs::remove_all(out);
    fs::create_directories(out);
    TUUDecode u;
    std::vector<int32_t> codes;
    u.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
      codes.push_back(code);
    };
    u.SetArchiveFile((dir.Path / "set.uue").string());
    u.ExtractDir = out.string();
    u.FileSpec = {"*.*"};
    std::vector<std::pair<std::string, int32_t>> asked;
    if (c.Handler)
      u.OnNextVolume = [&](TZipCommon&, std::string& name, int32_t id, bool exists, bool& cancel) {
        EXPECT_TRUE(exists) << name;
        asked.emplace_back(fs::path(name).filename().string(), id);
        cancel = c.Cancel;
      };
    // Extract gives 1 when the joined file was written and 0 otherwise.
    EXPECT_EQ(u.Extract(), c.Whole ? 1 : 0);
    if (c.Whole) {
      EXPECT_TRUE(codes.empty());
      // The handler is asked once for each later volume. The ids 2 and 3 count the first volume as
      // 1.
      EXPECT_EQ(asked, (std::vector<std::pair<std::string, int32_t>>{{"set.001", 2}, {"set.002", 3}}));
      const auto got = ReadFile((out / "joined.bin").string());
      EXPECT_EQ(std::string(got.begin(), got.end()), data);
    } else {
      // Cancelling, or having no handler to ask, must be reported as at least one error.
      EXPECT_FALSE(codes.empty());
      EXPECT_FALSE(fs::exists(out / "joined.bin"));  // a half file is not left behind
    }
  }
}

TEST(ListerEncoded, EveryEncodedFileIsOneMemberWithItsDecodedSize) {
  // The two encoded files list as two members, with sizes taken after decoding.
  const auto r = listertest::List(Fixture("uu/two_files.uue"));
  ASSERT_TRUE(r.Result);
  EXPECT_TRUE(r.Errors.empty());
  ASSERT_EQ(r.Members.size(), 2u);
  EXPECT_EQ(r.Members[0].Entry.FileName, "one.txt");
  EXPECT_EQ(r.Members[1].Entry.FileName, "readonly.txt");
  EXPECT_EQ(r.Members[1].Entry.UnpackedSize, 240u);
  EXPECT_EQ(r.Members[1].Entry.ExternalAttr, 32u);
  EXPECT_EQ(r.Members[1].Entry.HeaderOffset, 0);
}

TEST(ListerNestedTar, TarInsideGzipOrCompressListsItsMembersOnlyByName) {
  // The same gzip under a tar name and a plain one.
  TempDir dir;
  const auto tgz = ReadFile(Fixture("tar/gnutar_gzip.tar.gz"));
  WriteFile((dir.Path / "copy.tgz").string(), tgz);
  WriteFile((dir.Path / "copy.gz").string(), tgz);
  const auto manifest = Manifest("tar/gnutar_gzip.tar.gz");
  // Under a .tgz name the lister looks inside and lists every tar member, as many as the fixture's
  // manifest records.
  const auto asTar = listertest::List((dir.Path / "copy.tgz").string());
  EXPECT_TRUE(asTar.Errors.empty());
  EXPECT_EQ(asTar.Members.size(), manifest["members"].size());
  // Under a plain .gz name the same bytes are a single member.
  const auto asGz = listertest::List((dir.Path / "copy.gz").string());
  ASSERT_EQ(asGz.Members.size(), 1u);
  EXPECT_EQ(asGz.Members[0].Entry.FileName, "copy");  // no stored name: the archive's, less ".gz"

  // A damaged stream under a tar name reports the damage.
  auto broken = tgz;
  // Flipping every bit of the middle byte damages the compressed data.
  broken[broken.size() / 2] ^= 0xFF;
  WriteFile((dir.Path / "broken.tar.gz").string(), broken);
  const auto bad = listertest::List((dir.Path / "broken.tar.gz").string());
  // The listing as a whole still succeeds; the damage appears only as reported errors.
  EXPECT_TRUE(bad.Result);
  EXPECT_FALSE(bad.Errors.empty());
}

}  // namespace
