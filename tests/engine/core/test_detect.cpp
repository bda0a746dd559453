/*
 * Runs archive detection over a corpus of real files and over byte images built in memory,
 * checking the reported type, the offset where the archive begins and the size. Files go through
 * FileAccess and images through MemoryAccess, both handed to DetectArchive with a name whose
 * extension can change the result. Corpus cases may also check the bytes found at the reported
 * start and an archive_offset from the file's manifest. The synthetic cases build tar headers,
 * zips, a small PE image with a string resource and prefixed stubs to probe size limits, offsets
 * and rejections.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroDetect.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The default name x.bin gives no hint from the extension unless a case sets one.
vro::TDetection DetectBytes(const Bytes& b, const std::string& name = "x.bin") {
  vro::MemoryAccess in(b);
  return vro::DetectArchive(in, name);
}

vro::TDetection DetectFile(const std::filesystem::path& p) {
  vro::FileAccess f;
  // A failed open is recorded as a test failure, but detection still runs on the object.
  EXPECT_TRUE(f.Open(p.string())) << p;
  return vro::DetectArchive(f, p.string());
}

Bytes FileBytes(const std::filesystem::path& p, uint64_t off, size_t n) {
  vro::FileAccess f;
  Bytes b(n);
  // On a failed open or short read the test is marked failed and the buffer of n bytes is returned
  // as it stands.
  EXPECT_TRUE(f.Open(p.string()) && f.ReadExact(off, b.data(), n)) << p;
  return b;
}

struct FixtureCase {
  const char* path;
  TArcType type;
  int64_t start;       // -2: checked through the signature found there
  // When not null, these bytes must appear at the reported start; they are measured with strlen,
  // so a signature here cannot hold a zero byte.
  const char* sigAtStart;
};

class DetectFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DetectFixture, TypeAndStart) {
  const FixtureCase& c = GetParam();
  const auto p = fixture::Root() / c.path;
  const vro::TDetection d = DetectFile(p);
  EXPECT_EQ(d.Type, c.type) << c.path;
  const auto man = fixture::Manifest(p);
  // Cases with -2 skip the fixed offset; their start is checked through the signature or the
  // manifest below.
  if (c.start != -2) {
    EXPECT_EQ(d.ArchiveStart, c.start) << c.path;
  }
  // The manifest offset is compared only when a type is expected and the manifest holds the offset
  // as a number.
  if (c.type != atNA && man.contains("archive_offset") && man["archive_offset"].is_number()) {
    EXPECT_EQ(d.ArchiveStart, man["archive_offset"].get<int64_t>()) << c.path;
  }
  if (c.sigAtStart) {
    const size_t n = std::strlen(c.sigAtStart);
    const Bytes at = FileBytes(p, static_cast<uint64_t>(d.ArchiveStart), n);
    EXPECT_EQ(std::memcmp(at.data(), c.sigAtStart, n), 0) << c.path;
  }
}

// One archive of every format in the corpus, and every self-extractor.
INSTANTIATE_TEST_SUITE_P(
    Corpus, DetectFixture,
    ::testing::Values(
        FixtureCase{"Z/big.dat.Z", atGZip, 0, nullptr},
        FixtureCase{"ace/pub_sc_Ace.store.ace", atAce, 0, nullptr},
        FixtureCase{"arc/arc_stor.arc", atArc, 0, nullptr},
        FixtureCase{"arc/pub_sc_Arc.squeezed.arc", atArc, 0, nullptr},
        FixtureCase{"arj/arj_m1_dos.arj", atArj, 0, nullptr},
        FixtureCase{"cab/gcab_mszip.cab", atCab, 0, nullptr},
        FixtureCase{"gz/manual.txt.gz", atGZip, 0, nullptr},
        FixtureCase{"jar/app.jar", atJar, 0, nullptr},
        FixtureCase{"lzh/jlha_lh5_h1.lzh", atLha, 0, nullptr},
        FixtureCase{"lzh/pub_lh_larc333_lz5.lzs", atLha, 0, nullptr},
        FixtureCase{"rar/rar5_m3.rar", atRar, 0, nullptr},
        FixtureCase{"rar/pub_sc_Rar15.rar", atRar, 0, nullptr},
        FixtureCase{"tar/gnutar_ustar.tar", atTar, 0, nullptr},
        FixtureCase{"tar/bsdtar_pax.tar", atTar, 0, nullptr},
        FixtureCase{"tar/gnutar_gzip.tar.gz", atGZip, 0, nullptr},
        FixtureCase{"uu/readme.uue", atUUE, 0, nullptr},
        FixtureCase{"uu/deep.xxe", atUUE, 0, nullptr},
        FixtureCase{"uu/random.b64", atB64, 0, nullptr},
        FixtureCase{"uu/mime_base64.eml", atB64, 0, nullptr},
        FixtureCase{"zip/zip_store.zip", atZip, 0, nullptr},
        FixtureCase{"zip/pub_la_test_read_format_zip_padded1.zip", atZip, 89, "PK\x03\x04"},
        FixtureCase{"zoo/zoo_store.zoo", atZoo, 0, nullptr},
        FixtureCase{"damaged/zip_truncated.zip", atZip, 0, nullptr},
        FixtureCase{"damaged/tar_truncated.tar", atTar, 0, nullptr},
        FixtureCase{"sfx/7z_sfx.bin", atNA, -1, nullptr},
        FixtureCase{"sfx/arj_sfx.bin", atArjExe, -2, "\x60\xEA"},
        FixtureCase{"sfx/pub_la_test_read_format_rar5_sfx.exe", atRarExe, -2, "Rar!"},
        FixtureCase{"sfx/pub_la_test_read_format_rar_sfx.exe", atRarExe, -2, "Rar!"},
        FixtureCase{"sfx/pub_la_test_read_format_zip_sfx.bin", atZip, -2, "PK\x03\x04"},
        FixtureCase{"sfx/pub_lh_lha213_sfx.exe", atLhaExe, -2, nullptr},
        FixtureCase{"sfx/pub_lh_lharc113_sfx.com", atLhaExe, -2, nullptr},
        FixtureCase{"sfx/pub_lh_lhmelt_sfx_winsfx32_213.exe", atLhaExe, -2, nullptr},
        FixtureCase{"sfx/rar5_sfx.bin", atRarExe, -2, "Rar!"},
        FixtureCase{"sfx/unzipsfx_zip.bin", atZip, 84848, "PK\x03\x04"}));

// Setting the archive file runs detection and fills the type, start and size on the TZipCommon
// object.
TEST(DetectFrame, ArchiveFileSetterUsesDetection) {
  TZipCommon c;
  c.SetArchiveFile((fixture::Root() / "sfx" / "rar5_sfx.bin").string());
  EXPECT_EQ(c.ArcType(), atRarExe);
  EXPECT_EQ(c.ArchiveStart, 248952);
  EXPECT_EQ(c.ArchiveSize, 264616);
}

// ---- synthetic files ----------------------------------------------------------------

Bytes TarBlock(const std::string& name, char type = '0') {
  // One 512-byte ustar header: name cut to 100 bytes, octal mode, zero size, a modification time,
  // the type flag and the magic.
  Bytes b(512, 0);
  std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 100));
  std::memcpy(&b[100], "0000644", 7);
  std::memcpy(&b[124], "00000000000", 11);
  std::memcpy(&b[136], "14000000000", 11);
  b[156] = static_cast<uint8_t>(type);
  std::memcpy(&b[257], "ustar", 6);
  // The checksum field counts as eight spaces while the header is summed, so it is blanked before
  // the loop.
  std::memset(&b[148], ' ', 8);
  unsigned sum = 0;
  for (uint8_t c : b) sum += c;
  // Six octal digits and a terminating zero fill bytes 148 to 154; byte 155 keeps the space set
  // above.
  std::snprintf(reinterpret_cast<char*>(&b[148]), 8, "%06o", sum);
  return b;
}

Bytes Tar(const std::vector<Bytes>& blocks) {
  Bytes out;
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  // Two zero blocks of 512 bytes end the archive.
  out.resize(out.size() + 1024, 0);
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// N counts the literal's terminating zero, hence the N - 1.
template <size_t N>
Bytes Lit(const char (&s)[N]) { return Bytes(s, s + N - 1); }  // keeps embedded zeros

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A minimal PE image whose string resource 1 is `text`, padded to `size` bytes.
Bytes PeWithString(const std::string& text, size_t size) {
  // A 0x400-byte image: offset 0x3C points to the PE header at 0x40, and the optional header
  // starts at 0x58, after the 4-byte signature and 20-byte file header.
  Bytes b(0x400, 0);
  b[0] = 'M', b[1] = 'Z';
  vro::Put32(&b[0x3C], 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  vro::Put16(&b[0x44], 0x14C);         // i386
  vro::Put16(&b[0x46], 1);             // one section
  vro::Put16(&b[0x54], 224);           // optional header size
  vro::Put16(&b[0x58], 0x10B);         // PE32
  // Data directories start 96 bytes into the PE32 optional header; the entry at +16 is the
  // resource directory.
  const size_t dirs = 0x58 + 96;
  vro::Put32(&b[dirs + 16], 0x1000);   // resource directory RVA
  vro::Put32(&b[dirs + 20], 0x200);
  // The one section maps RVA 0x1000 to file offset 0x200, so a resource RVA converts by
  // subtracting 0xE00.
  const size_t sec = 0x58 + 224;
  std::memcpy(&b[sec], ".rsrc", 5);
  vro::Put32(&b[sec + 8], 0x200);      // virtual size
  vro::Put32(&b[sec + 12], 0x1000);    // RVA
  vro::Put32(&b[sec + 16], 0x200);     // raw size
  vro::Put32(&b[sec + 20], 0x200);     // raw offset
  uint8_t* r = &b[0x200];
  // Writes a resource directory with one id entry at the given offset in the section; bit 31 set
  // in target marks a subdirectory, otherwise target points to a data entry.
  auto dir = [&](size_t at, uint32_t id, uint32_t target) {
    vro::Put16(r + at + 14, 1);
    vro::Put32(r + at + 16, id);
    vro::Put32(r + at + 20, target);
  };
  dir(0, 6, 0x80000000u | 0x18);       // RT_STRING
  dir(0x18, 1, 0x80000000u | 0x30);    // block 1: strings 0..15
  dir(0x30, 0x409, 0x48);              // language, then the data entry
  // RVA 0x1058 is file offset 0x258, where the string table begins; its size is given as 64.
  vro::Put32(r + 0x48, 0x1000 + 0x58); // data RVA
  vro::Put32(r + 0x4C, 64);
  // String tables hold length-prefixed UTF-16 strings; entry 0 is left empty so entry 1 carries
  // text, each ASCII character widened to 16 bits.
  size_t at = 0x58;
  vro::Put16(r + at, 0);               // string 0 empty
  at += 2;
  vro::Put16(r + at, static_cast<uint16_t>(text.size()));
  at += 2;
  for (char c : text) {
    vro::Put16(r + at, static_cast<uint8_t>(c));
    at += 2;
  }
  // Padding sets the stub length; the cases below write that same length as the text, e.g. 12288,
  // and expect the archive appended after the stub to start there.
  b.resize(size, 0);
  return b;
}

Bytes SmallZip() { return ziptest::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}}); }

struct SynthCase {
  std::string what;
  Bytes data;
  TArcType type;
  int64_t start;
  std::string name = "x.bin";
};

std::vector<SynthCase> SynthCases() {
  std::vector<SynthCase> v;
  v.push_back({"19 bytes", Bytes(19, 'x'), atNA, -1});
  // Below 20 bytes only a Unix compress header with a sound flag byte has a type.
  v.push_back({"compress header of an empty file", Lit("\x1f\x9d\x90"), atGZip, 0});
  v.push_back({"compress output of one byte", Lit("\x1f\x9d\x90\x61\x00"), atGZip, 0});
  // The labels name the change made to the flag byte; either change is enough to reject the
  // header.
  v.push_back({"compress header, code width 17", Lit("\x1f\x9d\x91\x61\x00"), atNA, -1});
  v.push_back({"compress header, reserved bit", Lit("\x1f\x9d\xb0\x61\x00"), atNA, -1});
  // A gzip header of 10 bytes falls under the size limit, so the magic alone gives no type.
  v.push_back({"gzip magic in 10 bytes", Lit("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"), atNA, -1});
  // A long buffer of zeros must give no type anywhere in it.
  v.push_back({"all zero", Bytes(70000, 0), atNA, -1});
  Bytes mac(400, 0);
  mac[1] = 5;
  std::memcpy(&mac[128], "\x20\x00-lh5-", 7);
  // With byte 1 set to 5 the first 128 bytes are taken as a MacBinary header, and the LHA header
  // after it sets the start to 128.
  v.push_back({"MacBinary header before LHA", mac, atLha, 128});
  v.push_back({"zip behind zero padding", Concat(Bytes(100, 0), SmallZip()), atZip, 100});
  // The same zip bytes give atJar or atZip by extension alone, and the extension's case does not
  // matter.
  v.push_back({"zip named .JAR", SmallZip(), atJar, 0, "LIB.JAR"});
  v.push_back({"zip named .zip", SmallZip(), atZip, 0, "lib.zip"});
  v.push_back({"empty zip", ziptest::Build({}), atZip, 0});
  Bytes arcStub(9000, 0);
  arcStub[0] = 'M', arcStub[1] = 'Z';
  arcStub[6674] = 0x1A, arcStub[6675] = 0x08;
  // A program header with these bytes at 6674 is taken as an ARC self-extractor whose archive
  // starts there.
  v.push_back({"ARC self-extractor", arcStub, atArcExe, 6674});
  Bytes zipStub(7612, 0);
  zipStub[0] = 'M', zipStub[1] = 'Z';
  // A zip appended to a 7612-byte program is reported as atZipExe, starting at the join.
  v.push_back({"zip at 7612 in a program", Concat(zipStub, SmallZip()), atZipExe, 7612});
  v.push_back({"program with resource offset to RAR",
               Concat(PeWithString("12288", 12288), Lit("Rar!\x1a\x07\x00 and more bytes")), atRarExe, 12288});
  v.push_back({"program with resource offset to gzip",
               Concat(PeWithString("12288", 12288), Lit("\x1f\x8b\x08\x00 and more bytes")), atUnsupported, 12288});
  // An offset past the end of the 4096-byte file gives no type.
  v.push_back({"program with resource offset beyond the file", PeWithString("99999", 4096), atNA, -1});
  v.push_back({"uuencode 644", Text("From: x\nbegin 644 a.txt\nM...\n"), atUUE, 0});
  // The begin line is matched in either case, after a CRLF line, with a four-digit mode.
  v.push_back({"uuencode 0444 upper case", Text("text\r\nBEGIN 0444 b.txt\nM...\n"), atUUE, 0});
  v.push_back({"mime base64 header", Text("Subject: a\ncontent-transfer-encoding: BASE64\n\nQUJD\n"), atB64, 0});
  // A begin with no mode and name does not count.
  v.push_back({"text without encoding", Text("just some text that begins nothing\nbegin here\n"), atNA, -1});
  // Each name starts with text like another format's marker; the valid tar header still decides
  // the type.
  for (const char* n : {"PKGBUILD", "HA-notes", "ZOO.txt", "MZ-stub", "my-lib/", "Rar!x"})
    v.push_back({std::string("tar whose first member is ") + n, Tar({TarBlock(n)}), atTar, 0});
  // A volume-label header first moves the start to the second header, at 512.
  v.push_back({"tar after a volume header", Tar({TarBlock("VOL", 'V'), TarBlock("a.txt")}), atTar, 512});
  // An id this close to the start lacks the header bytes that would come before it, so it is not
  // accepted.
  v.push_back({"LHA id too close to the start", Concat(Text("x-lh5-"), Bytes(64, 'y')), atNA, -1});
  v.push_back({"ACE id too close to the start", Concat(Text("**ACE**"), Bytes(64, 'y')), atNA, -1});
  // The marker sits 8 bytes before offset 32768, so the header it announces would run past that
  // boundary.
  Bytes arjTail(32768 + 100, 'q');
  arjTail[32760] = 0x60, arjTail[32761] = 0xEA, arjTail[32762] = 0xFF, arjTail[32763] = 0x7F;
  v.push_back({"ARJ header size pointing past the block", arjTail, atNA, -1});
  return v;
}

TEST(DetectSynthetic, EdgeCases) {
  for (const SynthCase& c : SynthCases()) {
    const vro::TDetection d = DetectBytes(c.data, c.name);
    EXPECT_EQ(d.Type, c.type) << c.what;
    EXPECT_EQ(d.ArchiveStart, c.start) << c.what;
    // ArchiveSize is the whole input length in every case, found or not.
    EXPECT_EQ(d.ArchiveSize, static_cast<int64_t>(c.data.size())) << c.what;
  }
}

}  // namespace
