// LHA header reading: the level decides how the size is read, extended headers are checked
// against the header's bounds, and header writing refuses what it cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "engine/lha/vroLhaHeader.h"
#include "tests/engine/lzh_test_util.h"

namespace {

using lzhtest::Bytes;
using lzhtest::Ext;
using lzhtest::Level2;
using lzhtest::Put16;
using lzhtest::Put32;

// Parses one header from b and returns it. If the reader reports the end mark instead, the test is
// marked failed but keeps running, and the caller gets whatever was filled in.
vro::TLhaHeader Read(const Bytes& b) {
  vro::MemorySource in(b);
  vro::TLhaHeader h;
  EXPECT_TRUE(vro::ReadLhaHeader(in, h));
  return h;
}

// Returns the ECode of the E_RAISE the reader throws, or 0 when it returns normally. An end-mark
// result of false therefore also gives 0.
int32_t ReadError(const Bytes& b) {
  vro::MemorySource in(b);
  vro::TLhaHeader h;
  try {
    vro::ReadLhaHeader(in, h);
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
  return 0;
}

TEST(LhaHeader, Level2SizeIsSixteenBitsEvenWithALowByteOfZero) {
  // 256 bytes in all: the low size byte is 0, which a level-0 reading takes for the end mark.
  Bytes b = Level2({{0x01, "name.txt"}}, "-lh5-", 0);
  // Builds once without padding to learn the base length, then rebuilds with that much padding so
  // the header is exactly 256 bytes. 256 is 0x0100, so the low byte b[0] of the 16-bit size is 0.
  const size_t pad = 256 - b.size();
  b = Level2({{0x01, "name.txt"}}, "-lh5-", pad);
  ASSERT_EQ(b.size(), 256u);
  ASSERT_EQ(b[0], 0);
  const vro::TLhaHeader h = Read(b);
  EXPECT_EQ(h.Name, "name.txt");
  EXPECT_EQ(h.HeaderSize, 256u);
}

TEST(LhaHeader, Level2FindsTheNameHeaderAnywhereInTheChain) {
  // The attribute header 0x40 (0x21, little-endian) and the folder header 0x02 both come before
  // the name header. 0xFF separators in the folder come back as backslashes.
  const vro::TLhaHeader h =
      Read(Level2({{0x40, std::string("\x21\x00", 2)}, {0x02, "a\xFF" "b\xFF"}, {0x01, "c.txt"}}));
  EXPECT_EQ(h.Name, "a\\b\\c.txt");
  EXPECT_EQ(h.Attr, 0x21);
  EXPECT_EQ(h.Level, 2);
}

TEST(LhaHeader, Level2TimeIsUnixWhateverTheOs) {
  Bytes b = Level2({{0x01, "x"}});
  // b[23] is overwritten with two different OS letters; the level-2 time stays Unix for both,
  // holding the 1600000000 the builder wrote.
  b[23] = 'M';
  vro::TLhaHeader h = Read(b);
  EXPECT_TRUE(h.TimeIsUnix);
  EXPECT_EQ(h.Time, 1600000000u);
  b[23] = 'U';
  h = Read(b);
  EXPECT_TRUE(h.TimeIsUnix);
}

TEST(LhaHeader, Level2HeaderCrcIsChecked) {
  // The true argument makes the built header carry a header CRC, so one flipped bit must then be
  // reported as E_HEADERCRC.
  Bytes b = Level2({{0x01, "x.txt"}}, "-lh5-", 0, true);
  EXPECT_EQ(Read(b).Name, "x.txt");
  b[b.size() - 3] ^= 1;  // inside the name
  EXPECT_EQ(ReadError(b), E_HEADERCRC);
}

TEST(LhaHeader, MalformedExtendedHeadersAreErrors) {
  struct Case {
    const char* what;
    size_t patchAt;  // offset of a 16-bit size to overwrite
    uint16_t value;
  };
  // Offset 24 holds the first extended-header size. 26 + 1 + 5 skips the type byte and the 5-byte
  // "x.txt" to reach the next size. 1 and 2 are below the 3-byte minimum of size plus type; 200
  // and 40 reach past the header's end.
  const Case cases[] = {
      {"first size below 3", 24, 2},
      {"first size 1", 24, 1},
      {"first size past the header", 24, 200},
      {"next size past the header", 26 + 1 + 5, 40},
  };
  for (const Case& c : cases) {
    Bytes b = Level2({{0x01, "x.txt"}, {0x02, "dir"}});
    b[c.patchAt] = uint8_t(c.value);
    b[c.patchAt + 1] = uint8_t(c.value >> 8);
    EXPECT_EQ(ReadError(b), E_BADHEADER) << c.what;
  }
}

// Builds a level-0 header through the writer with fixed size, time, attribute and CRC, so a
// read-back can compare every field.
Bytes Level0(const std::string& name, const char* method = "-lh5-", uint32_t packed = 0) {
  vro::TLhaHeader h;
  h.MethodId = method;
  h.Name = name;
  h.PackedSize = packed;
  h.OrigSize = 5;
  h.Time = 0x52345678;
  h.Attr = 0x20;
  h.Crc = 0xBEEF;
  return vro::MakeLhaHeader0(h);
}

TEST(LhaHeader, Level0RoundTrip) {
  const vro::TLhaHeader h = Read(Level0("dir\\file.txt"));
  EXPECT_EQ(h.Level, 0);
  EXPECT_EQ(h.Name, "dir\\file.txt");
  EXPECT_EQ(h.MethodId, "-lh5-");
  EXPECT_EQ(h.Method, vro::LzhMethod::Lh5);
  EXPECT_EQ(h.OrigSize, 5u);
  EXPECT_EQ(h.Time, 0x52345678u);
  EXPECT_FALSE(h.TimeIsUnix);
  EXPECT_EQ(h.Attr, 0x20);
  EXPECT_EQ(h.Crc, 0xBEEF);
}

// In level 0, b[1] is the checksum, b[0] is the size byte and b[21] is the name length. Each is
// damaged separately on a fresh header.
TEST(LhaHeader, Level0ChecksumAndSizeByteAreChecked) {
  Bytes b = Level0("f");
  b[1] ^= 0xFF;
  EXPECT_EQ(ReadError(b), E_HEADERCRC);
  b = Level0("f");
  b[0] = 10;  // below the fixed part
  EXPECT_EQ(ReadError(b), E_BADHEADER);
  b = Level0("f");
  b[21] = 200;  // a name longer than the header
  EXPECT_EQ(ReadError(b), E_BADHEADER);
}

// A lone zero byte is the end mark: the reader returns false without throwing. Cutting at 15 bytes
// stops inside the fixed part, and dropping the last byte stops inside the header, so both give
// E_UNEXPECTEDEOF.
TEST(LhaHeader, EndMarkAndTruncation) {
  vro::TLhaHeader h;
  Bytes end = {0};
  vro::MemorySource in(end);
  EXPECT_FALSE(vro::ReadLhaHeader(in, h));
  Bytes b = Level0("file.txt");
  b.resize(15);
  EXPECT_EQ(ReadError(b), E_UNEXPECTEDEOF);
  b = Level0("file.txt");
  b.resize(b.size() - 1);
  EXPECT_EQ(ReadError(b), E_UNEXPECTEDEOF);
}

TEST(LhaHeader, Level1ExtendedHeadersMustStayInsideThePackedSize) {
  // Level 1: base header, then extended headers counted in the packed size.
  auto make = [](uint32_t packed, uint16_t extSize) {
    Bytes b;
    const std::string name = "f";
    b.push_back(uint8_t(25 + name.size()));
    b.push_back(0);
    b.insert(b.end(), {'-', 'l', 'h', '0', '-'});
    Put32(b, packed);
    Put32(b, 0);
    Put32(b, 0);
    b.push_back(0x20);
    b.push_back(1);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    Put16(b, 0);
    b.push_back('U');
    Put16(b, extSize);
    uint32_t sum = 0;
    for (size_t i = 2; i < b.size(); ++i) sum += b[i];
    b[1] = uint8_t(sum);
    b.push_back(0x02);  // folder "dd"
    b.push_back('d');
    b.push_back('d');
    Put16(b, 0);
    return b;
  };
  // With packed 5 the extended header takes all 5 packed bytes, leaving PackedSize 0. The folder
  // "dd" is prepended to the name with a backslash.
  vro::TLhaHeader h = Read(make(5, 5));
  EXPECT_EQ(h.Name, "dd\\f");
  EXPECT_EQ(h.PackedSize, 0u);
  EXPECT_EQ(ReadError(make(4, 5)), E_BADHEADER);  // runs past the packed size
  EXPECT_EQ(ReadError(make(5, 2)), E_BADHEADER);  // below 3
}

TEST(LhaHeader, MethodIdsAreDecidedOnAllFiveCharacters) {
  struct Case {
    const char* id;
    vro::LzhMethod m;
  };
  const Case cases[] = {
      {"-lh0-", vro::LzhMethod::Lh0},        {"-lh5-", vro::LzhMethod::Lh5},
      {"-lh7-", vro::LzhMethod::Lh7},        {"-lhd-", vro::LzhMethod::Lhd},
      {"-lz5-", vro::LzhMethod::Lz5},        {"-lh2-", vro::LzhMethod::Lh2},
      {"-lh3-", vro::LzhMethod::Lh3}, {"-lz7-", vro::LzhMethod::Unsupported},
      {"-lhx-", vro::LzhMethod::Unsupported}, {"xlh5-", vro::LzhMethod::Unknown},
      {"-lh5x", vro::LzhMethod::Unknown},     {"-pm0-", vro::LzhMethod::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(vro::LzhMethodFromId(c.id), c.m) << c.id;
  // The empty source shows an unsupported method is refused before any input is read.
  vro::MemorySource in(nullptr, 0);
  vro::VectorSink out;
  try {
    vro::LzhDecodeMethod(vro::LzhMethod::Unsupported, in, out, 10);
    ADD_FAILURE() << "no error";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_UNSUPPORTEDMETHOD);
  }
}

TEST(LhaHeader, WriterRefusesWhatTheHeaderCannotHold) {
  // A level-0 size byte counts 22 + name length bytes and holds at most 255, so 233 is the longest
  // name: 22 + 233 = 255.
  EXPECT_NO_THROW(Level0(std::string(233, 'a')));
  try {
    Level0(std::string(234, 'a'));
    ADD_FAILURE() << "long name accepted";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, E_BADFILENAME);
  }
  try {
    Level0("big", "-lh0-", 0);
    vro::TLhaHeader h;
    h.MethodId = "-lh0-";
    h.Name = "big";
    // 2^32 does not fit the 32-bit size field, so the writer throws E_LHA_SIZE instead of
    // truncating.
    h.OrigSize = uint64_t(1) << 32;
    vro::MakeLhaHeader0(h);
    ADD_FAILURE() << "4 GiB accepted";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.ECode, vro::E_LHA_SIZE);
  }
}

TEST(LhaHeader, FindsTheArchiveAfterAProgram) {
  Bytes b = vro::MakeLhaHeader0([] {
    vro::TLhaHeader h;
    h.MethodId = "-lh0-";
    h.Name = "a";
    return h;
  }());
  // Filler of 'M' with one stray dash at 500; the scan must skip the dash and report the real
  // header at offset 1000.
  Bytes sfx(1000 + b.size(), 'M');
  sfx[500] = '-';  // a lone dash is no header
  std::copy(b.begin(), b.end(), sfx.begin() + 1000);
  EXPECT_EQ(vro::FindLhaStart(sfx.data(), sfx.size()), 1000);
}

TEST(LhaHeader, WindowsTimeExtensionAgreesWithTheUnixTime) {
  const std::vector<uint8_t> arc = lzhtest::ReadFile(
      std::string(ORV_FIXTURES) + "/lzh/pub_la_test_read_format_lha_filename_utf16.lzh");
  ASSERT_FALSE(arc.empty());
  vro::MemorySource in(arc);
  vro::TLhaHeader h;
  ASSERT_TRUE(vro::ReadLhaHeader(in, h));
  ASSERT_TRUE(h.WinMTime.has_value());
  EXPECT_TRUE(h.TimeIsUnix);
  // Converts the Windows time, in 100-nanosecond ticks, to Unix seconds by subtracting the tick
  // count between the two epochs and dividing by 10^7.
  EXPECT_EQ((*h.WinMTime - 116444736000000000ull) / 10000000ull, h.Time);
}

}  // namespace

// LHa for UNIX stores a symbolic link as a folder member named "name|target" whose Unix mode
// says link; only that mode makes it one (lhasa reads it the same way).
TEST(LhaHeader, UnixSymlinkIsReadAsALink) {
  // These are octal Unix modes whose type bits mean symbolic link and folder.
  const uint16_t link = 0120777, folder = 040755;
  struct Case {
    const char* what;
    Bytes header;
    bool isLink;
    std::string name, target;
  };
  // Only the link mode together with a '|' makes a link. '/' and 0xFF in the target come back as
  // backslashes. With a folder mode, with no mode, or with no '|', the member stays a folder whose
  // name keeps any '|' and ends in a backslash.
  const Case cases[] = {
      {"link, target split over the folder and file names",
       Level2({{0x02, "dir2\xFF" "symlink1|..\xFF"}, {0x01, "file1"}, lzhtest::UnixMode(link)}, "-lhd-"),
       true, "dir2\\symlink1", "..\\file1"},
      {"link to an absolute path", Level2({{0x01, "l|/etc/passwd"}, lzhtest::UnixMode(link)}, "-lhd-"),
       true, "l", "\\etc\\passwd"},
      {"folder mode", Level2({{0x02, "a|b\xFF"}, lzhtest::UnixMode(folder)}, "-lhd-"), false, "a|b\\", ""},
      {"no mode", Level2({{0x02, "a|b\xFF"}}, "-lhd-"), false, "a|b\\", ""},
      {"link mode without a target", Level2({{0x02, "plain\xFF"}, lzhtest::UnixMode(link)}, "-lhd-"),
       false, "plain\\", ""},
  };
  for (const Case& c : cases) {
    const vro::TLhaHeader h = Read(c.header);
    EXPECT_EQ(h.IsLink, c.isLink) << c.what;
    EXPECT_EQ(h.IsDir, !c.isLink) << c.what;
    EXPECT_EQ(h.Name, c.name) << c.what;
    EXPECT_EQ(h.LinkTarget, c.target) << c.what;
  }
}

// The same links in every header level, the level-0 mode coming from LHa for UNIX's 'U' block.
TEST(LhaHeader, UnixSymlinksOfEveryLevel) {
  for (const char* fx : {"pub_la_test_read_format_lha_header0.lzh", "pub_la_test_read_format_lha_header1.lzh",
                         "pub_la_test_read_format_lha_header2.lzh"}) {
    const std::vector<uint8_t> arc = lzhtest::ReadFile(std::string(ORV_FIXTURES) + "/lzh/" + fx);
    ASSERT_FALSE(arc.empty()) << fx;
    vro::MemorySource in(arc);
    std::vector<std::string> links;
    vro::TLhaHeader h;
    // Reads headers until the end mark. Each member's PackedSize bytes are skipped so the next
    // read starts at a header. No member name may keep a '|'.
    while (vro::ReadLhaHeader(in, h)) {
      if (h.IsLink) links.push_back(h.Name + " -> " + h.LinkTarget);
      EXPECT_EQ(h.Name.find('|'), std::string::npos) << fx << ": " << h.Name;
      std::vector<uint8_t> skip(h.PackedSize);
      in.Read(skip.data(), skip.size());
    }
    EXPECT_EQ(links, (std::vector<std::string>{"dir2\\symlink1 -> ..\\file1", "dir2\\symlink2 -> ..\\file2"})) << fx;
  }
}
