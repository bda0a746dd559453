// The shipped stubs vro_Zip.SFX, vro_Jar.SFX, vro_Lha.SFX, vro_Arj.SFX and vro_Bh.SFX, run
// for real: TMakeSFX builds a program from an archive (a fixture, or one our LHA or BH writer
// made), the
// program extracts itself silently ("/s /d <folder>") and the tree must be the manifest's,
// byte for byte. Hostile names and wrong passwords must leave nothing outside the folder
// and no damaged file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "common/Platform.h"
#include "engine/bh/vroBhWriter.h"
#include "engine/core/vroCRC.h"
#include "engine/lha/vroLhaWriter.h"
#include "engine/zip/vroMakeSFX.h"

namespace fs = std::filesystem;

namespace {

// Converts UTF-8 text to a path by reinterpreting its bytes as char8_t, so non-ASCII member names
// keep their code points on Windows instead of passing through the narrow code page; Str below is
// the exact inverse.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string Str(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Reads the whole file as bytes; a file that is missing or cannot be opened yields an empty
// vector, so the size checks in the tests then fail with the member name instead of throwing.
std::vector<uint8_t> Load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A fresh folder in the temporary folder, removed with everything below it.
struct WorkDir {
  // Root of this test's scratch tree; every test puts the archive and the program in path/in and
  // extracts into path/in/out.
  fs::path path;
  WorkDir() {
    // The per-process counter plus the process id keeps two WorkDirs in one run, or two test
    // processes, from sharing a folder.
    static int serial = 0;
    path = U8(plat::TempDirectory()) /
           ("orv_sfx_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial));
    std::error_code ec;
    // A leftover folder with the same name from an earlier, aborted run is cleared first so the
    // tree checks start from nothing.
    fs::remove_all(path, ec);
    // Makes in and in/out at once; out already exists before any program runs, so Tree(out) is
    // valid even when nothing was extracted.
    fs::create_directories(path / "in" / "out");
  }
  ~WorkDir() {
    std::error_code ec;
    // Attributes are reset to normal on every entry first, because remove_all cannot delete a
    // read-only file that an extracted member may carry; errors are collected, never thrown, so a
    // destructor cannot abort the test.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
  }
};

// Runs the program with the given arguments; its exit code, or -1 when it did not run or end.
int RunProgram(const fs::path& program, const std::wstring& args) {
  // The program path is quoted as argv[0] because the temporary folder may contain spaces;
  // CreateProcessW needs a writable buffer, hence cmd.data() on a local copy.
  std::wstring cmd = L"\"" + program.wstring() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  // Waits at most 60 s; on a timeout or a failed GetExitCodeProcess, code keeps its initial value,
  // which the cast turns back into -1.
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// Builds the silent command line "/s /d \"<out>\"", adding " /p <password>" only for a non-empty
// password, so a null fixture password means no /p switch at all.
int RunSilently(const fs::path& program, const fs::path& out, const std::string& password = {}) {
  std::wstring args = L"/s /d \"" + out.wstring() + L"\"";
  // The password goes through fs::path only to widen it to UTF-16.
  if (!password.empty()) args += L" /p " + fs::path(password).wstring();
  return RunProgram(program, args);
}

// Makes the program from `archive` with the shipped stub; its path.
fs::path MakeProgram(const fs::path& archive) {
  // SfxStubDir points at the folder with the shipped vro_*.SFX stubs; MakeSfx picks the stub that
  // matches the archive and writes the program, whose path comes back in TargetFile.
  TMakeSFX sfx;
  sfx.SfxStubDir = ORV_SFX_DIR;
  std::vector<int32_t> errors;
  // Every error code the maker reports is collected, so a build that succeeds with warnings still
  // fails the test.
  sfx.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t code) {
    errors.push_back(code);
  };
  sfx.SetArchiveFile(Str(archive));
  EXPECT_TRUE(sfx.MakeSfx());
  // The streamed errors.front() is evaluated only when the expectation fails, that is when errors
  // is non-empty.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The tests expect this beside the archive, named like it with .exe, e.g. in/hostile.exe.
  return U8(sfx.TargetFile);
}

// The same from a copy of `source` put into `folder`.
fs::path MakeProgram(const fs::path& source, const fs::path& folder) {
  // Copies keep the fixture folder untouched; copy_file throws if a file of that name is already
  // in folder.
  fs::copy_file(source, folder / source.filename());
  return MakeProgram(folder / source.filename());
}

// The program's first visible dialog that `fits`, waited for up to 15 s.
template <class Fits>
HWND WaitForDialog(DWORD pid, Fits fits) {
  // The callback of EnumWindows is a captureless lambda, so the pid, the predicate and the result
  // travel to it through this struct passed as LPARAM.
  struct Search {
    DWORD pid;
    Fits* fits;
    HWND found;
  } search{pid, &fits, nullptr};
  // 150 rounds of 100 ms give the 15 s limit; each round enumerates all top-level windows afresh,
  // so a dialog that appears late is still found.
  for (int i = 0; i < 150 && !search.found; ++i) {
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          // Sixteen characters hold "#32770", the class of standard dialog boxes; longer class
          // names are truncated and so never match.
          wchar_t cls[16] = {};
          GetClassNameW(w, cls, 16);
          if (owner == s->pid && IsWindowVisible(w) && std::wstring(cls) == L"#32770" && (*s->fits)(w)) {
            s->found = w;
            // Returning FALSE stops EnumWindows at the first match.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  return search.found;
}

// BM_CLICK runs the button's normal click path, so the dialog procedure sees the same WM_COMMAND a
// user click would send.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Every file and folder below `root`, relative, with "/" separators (folders end in "/").
std::set<std::string> Tree(const fs::path& root) {
  // A sorted set makes the comparisons independent of the order in which the directory is walked;
  // Tree throws if root does not exist.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = Str(fs::relative(e.path(), root));
    for (char& c : rel)
      if (c == '\\') c = '/';
    // Folders get a trailing "/" so an empty folder and a file of the same name stay distinct,
    // e.g. "ok/" and "ok/fine.txt".
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

// Strips every leading "./", e.g. "././a/b.txt" becomes "a/b.txt" and "./" becomes "", which the
// test skips as the folder itself.
std::string Normalised(std::string name) {
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

struct FixtureCase {
  // Path of the archive below root, with "/" separators.
  const char* path;
  // Null for an unencrypted archive; the test then passes no /p switch.
  const char* password;
  int exitCode = 0;  // 1 where the archive holds members never extracted (symbolic links)
  const char* root = ORV_FIXTURES;  // or the hand-made samples (no tool writes BH)
};

// LHa for UNIX's symbolic links ("name|target" folder entries) are never made.
bool IsLink(const std::string& name) { return name.find('|') != std::string::npos; }

// One instance per FixtureCase listed in INSTANTIATE_TEST_SUITE_P below.
class SfxStub : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SfxStub, ReproducesTheFixtureTree) {
  const FixtureCase& c = GetParam();
  const fs::path fixture = U8(c.root) / c.path;
  // The manifest's "members" entries supply each name, is_dir flag, size and SHA-256 that the
  // extracted tree is checked against.
  const nlohmann::json manifest = fixture::Manifest(fixture);
  WorkDir dir;
  const fs::path archive = dir.path / "in" / fixture.filename();
  fs::copy_file(fixture, archive);
  const fs::path program = MakeProgram(archive);
  ASSERT_TRUE(fs::exists(program));
  const fs::path out = dir.path / "in" / "out";
  // ASSERT stops here on a wrong exit code, since comparing the tree after a crash or refusal
  // would only add noise.
  ASSERT_EQ(RunSilently(program, out, c.password ? c.password : ""), c.exitCode);

  std::set<std::string> expected;
  for (const auto& m : manifest["members"]) {
    const std::string name = Normalised(m["name"].get<std::string>());
    // Link entries are left out of expected, so Tree(out) matching expected proves that no link
    // was created.
    if (name.empty() || IsLink(name)) continue;  // "./" itself is the folder
    // Folders of a member's path exist whether or not the archive lists them.
    for (size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1))
      expected.insert(name.substr(0, slash + 1));
    expected.insert(name);
    if (m["is_dir"].get<bool>()) continue;
    // Only files are read back; a missing file loads as empty and fails on size.
    const std::vector<uint8_t> data = Load(out / U8(name));
    EXPECT_EQ(data.size(), m["size"].get<uint64_t>()) << name;
    // Size is compared before the hash so a truncated file is reported with its length.
    EXPECT_EQ(fixture::Sha256Hex(data), m["sha256"].get<std::string>()) << name;
  }
  EXPECT_EQ(Tree(out), expected);
  // Nothing beside the folder but the archive and the program.
  EXPECT_EQ(Tree(dir.path / "in").size(), expected.size() + 3);
}

// The third field is the exit code: 1 for the two archives with link members that are never
// extracted; the fourth picks the made-fixture root for BH.
INSTANTIATE_TEST_SUITE_P(Fixtures, SfxStub,
                         ::testing::Values(FixtureCase{"zip/zip_deflate_fast.zip", nullptr},
                                           FixtureCase{"zip/zip_store.zip", nullptr},
                                           FixtureCase{"zip/zip_bsdtar_deflate.zip", nullptr},
                                           FixtureCase{"zip/zip_zipcrypto_deflate.zip", "secret"},
                                           FixtureCase{"zip/zip_zipcrypto_store.zip", "secret"},
                                           FixtureCase{"jar/app.jar", nullptr},
                                           FixtureCase{"arj/arj_m0_store.arj", nullptr},
                                           FixtureCase{"arj/arj_m1_dos.arj", nullptr},
                                           FixtureCase{"arj/arj_m2.arj", nullptr},
                                           FixtureCase{"arj/arj_m3_dos.arj", nullptr},
                                           FixtureCase{"arj/arj_m4.arj", nullptr},
                                           FixtureCase{"lzh/jlha_lh5_h0.lzh", nullptr},
                                           FixtureCase{"lzh/pub_la_test_read_format_lha_lh6.lzh", nullptr, 1},
                                           FixtureCase{"lzh/pub_la_test_read_format_lha_header2.lzh", nullptr, 1},
                                           FixtureCase{"lzh/pub_lh_explzh_723_h2_lh7.lzh", nullptr},
                                           FixtureCase{"lzh/pub_lh_lha_amiga_122_lh4.lzh", nullptr},
                                           FixtureCase{"lzh/pub_lh_lharc113_lh1.lzh", nullptr},
                                           FixtureCase{"lzh/pub_lh_lha_os2_208_h3_subdir.lzh", nullptr},
                                           FixtureCase{"bh/bh_stored.bh", nullptr, 0, ORV_MADE_FIXTURES},
                                           FixtureCase{"bh/bh_deflate.bh", nullptr, 0, ORV_MADE_FIXTURES},
                                           FixtureCase{"bh/bh_encrypted.bh", "secret", 0, ORV_MADE_FIXTURES}),
                         [](const auto& info) {
                           // Test names allow only letters, digits and underscores, so
                           // "zip_store.zip" becomes "zip_store_zip".
                           std::string n = fs::path(info.param.path).filename().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(SfxStubSafety, HostileNamesStayInsideTheFolder) {
  WorkDir dir;
  // Climbing names, a UNC name, an extended-length path, a device name and a stream name must be
  // refused; the drive and root prefixes are stripped; "sub/../inside.txt" resolves to a name
  // inside the folder.
  const std::vector<ziptest::Member> members = {
      {"../up.txt", "x"},          {"a/../../up2.txt", "x"}, {"//server/share.txt", "x"},
      {"\\\\?\\C:\\dev.txt", "x"}, {"con.txt", "x"},         {"x:stream.txt", "x"},
      {"C:/drive.txt", "drive"},   {"/root.txt", "root"},    {"sub/../inside.txt", "inside"},
      {"ok/fine.txt", "fine"}};
  const fs::path archive = dir.path / "in" / "hostile.zip";
  {
    const std::vector<uint8_t> z = ziptest::Build(members);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), z.size());
  }
  const fs::path program = MakeProgram(archive);
  const fs::path out = dir.path / "in" / "out";
  // Exit code 1 means extraction finished with some members refused.
  EXPECT_EQ(RunSilently(program, out), 1);  // some members refused
  // Only the five entries that stay inside out survive, with drive.txt and root.txt written at the
  // top of out.
  EXPECT_EQ(Tree(out), (std::set<std::string>{"drive.txt", "root.txt", "inside.txt", "ok/", "ok/fine.txt"}));
  // The whole WorkDir is listed, not only out, because "../up.txt" would land in in and a doubled
  // climb would land in the WorkDir itself.
  EXPECT_EQ(Tree(dir.path), (std::set<std::string>{"in/", "in/hostile.zip", "in/hostile.exe", "in/out/",
                                                   "in/out/drive.txt", "in/out/root.txt", "in/out/inside.txt",
                                                   "in/out/ok/", "in/out/ok/fine.txt"}));
}

// ---- hand-made LHA and ARJ archives: stored members with any name ---------------------------

struct Stored {
  // Stored verbatim as the member name, so backslashes, drive letters and ".." reach the stub
  // unchanged.
  std::string name;
  std::string data;
  // Only the bytes written into the archive are changed, never the CRC, so the stub must detect
  // the mismatch itself.
  bool damaged = false;  // a data byte flipped after the CRC was taken
};

// Appends n raw bytes; the three builders share it for names and data.
void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
  out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}
// Little-endian, as all three formats use; Put32 writes the low half first, so 0x12345678 becomes
// 78 56 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

std::string Flipped(const Stored& m) {
  std::string d = m.data;
  // XOR 0x55 always changes the byte; for "bad data here", 13 bytes, the byte at index 6 is
  // flipped.
  if (m.damaged) d[d.size() / 2] ^= 0x55;
  return d;
}

// Level-0 headers, method -lh0-.
std::vector<uint8_t> BuildLha(const std::vector<Stored>& members) {
  std::vector<uint8_t> out;
  for (const Stored& m : members) {
    // The first two bytes are placeholders for the header size and the checksum, filled in once
    // the header is complete.
    std::vector<uint8_t> h = {0, 0, '-', 'l', 'h', '0', '-'};
    // Compressed and original sizes are equal because -lh0- stores the data.
    Put32(h, uint32_t(m.data.size()));
    Put32(h, uint32_t(m.data.size()));
    Put32(h, 0x5A210000);  // 2025-01-01 00:00 as a DOS date-time
    h.push_back(0x20);
    h.push_back(0);
    // The name length is a single byte, so names are limited to 255 bytes.
    h.push_back(uint8_t(m.name.size()));
    Append(h, m.name.data(), m.name.size());
    // The CRC-16 is taken over the original data, before Flipped.
    Put16(h, vro::Crc16(0, m.data.data(), m.data.size()));
    // The size excludes the first two bytes: for the 11-byte name "ok\\fine.txt", h is 35 bytes
    // long and h[0] is 33.
    h[0] = uint8_t(h.size() - 2);
    unsigned sum = 0;
    // The checksum is the byte sum of everything after the first two bytes, truncated to eight
    // bits by the cast.
    for (size_t i = 2; i < h.size(); ++i) sum += h[i];
    h[1] = uint8_t(sum);
    Append(out, h.data(), h.size());
    const std::string d = Flipped(m);
    Append(out, d.data(), d.size());
  }
  // A zero header size marks the end of the archive.
  out.push_back(0);
  return out;
}

// A main header, then stored (method 0) binary members from an MS-DOS host.
std::vector<uint8_t> BuildArj(const std::vector<Stored>& members) {
  std::vector<uint8_t> out;
  // Writes one header block; a null m gives zero sizes and CRC, as used for the main header.
  auto header = [&](uint8_t type, const std::string& name, const Stored* m) {
    // Fixed leading fields; index 6 is the type, 2 for the main header and 0 for each member.
    std::vector<uint8_t> b = {30, 11, 1, 0, 0, 0, type, 0};
    Put32(b, 0x5A210000);
    Put32(b, m ? uint32_t(m->data.size()) : 0);
    Put32(b, m ? uint32_t(m->data.size()) : 0);
    Put32(b, m ? vro::Crc32(0, m->data.data(), m->data.size()) : 0);
    Put16(b, 0);
    Put16(b, 0x20);
    Put16(b, 0);
    // The +1 writes the terminating NUL from c_str(), as the format keeps the name NUL-terminated.
    Append(b, name.c_str(), name.size() + 1);
    b.push_back(0);  // no comment
    // Each header starts with the two-byte marker, then the size of the basic header b alone, then
    // b and its CRC-32.
    out.push_back(0x60);
    out.push_back(0xEA);
    Put16(out, uint32_t(b.size()));
    Append(out, b.data(), b.size());
    Put32(out, vro::Crc32(0, b.data(), b.size()));
    Put16(out, 0);  // no extended header
  };
  // The main header must come first; the members follow it.
  header(2, "hostile.arj", nullptr);
  for (const Stored& m : members) {
    header(0, m.name, &m);
    const std::string d = Flipped(m);
    Append(out, d.data(), d.size());
  }
  // A marker with header size zero ends the archive.
  out.push_back(0x60);
  out.push_back(0xEA);
  Put16(out, 0);
  return out;
}

// Version-3 headers, method 0, DOS attributes.
std::vector<uint8_t> BuildBh(const std::vector<Stored>& members) {
  std::vector<uint8_t> out;
  for (const Stored& m : members) {
    // Each member carries its own fixed 37-byte header; the test further down walks the same
    // offsets to read the method and flag bytes back.
    Append(out, "BH\x05\x07\0\0", 6);
    out.push_back(37);  // header size
    out.push_back(3);   // version
    out.push_back(0);
    out.push_back(0);  // flags
    out.push_back(0);  // method: stored
    Put32(out, 0x5A210000);
    Put32(out, uint32_t(m.data.size()));
    Put32(out, uint32_t(m.data.size()));
    Put32(out, vro::Crc32(0, m.data.data(), m.data.size()));
    Put32(out, 0x20);
    Put16(out, 0);
    // The name length sits at offset 33 and the extra-data length at 35, right before the name.
    Put16(out, uint32_t(m.name.size()));
    Put16(out, 0);  // no further header data
    Append(out, m.name.data(), m.name.size());
    const std::string d = Flipped(m);
    // The data follows the name directly; the reader finds the next header by adding the packed
    // size.
    Append(out, d.data(), d.size());
  }
  return out;
}

struct BuiltCase {
  const char* ext;
  // Builder that turns the member list into the archive bytes of that format.
  std::vector<uint8_t> (*build)(const std::vector<Stored>&);
};

class SfxStubHandMade : public ::testing::TestWithParam<BuiltCase> {};

// Names that climb out, network, device and stream names are refused; drive letters and
// roots are dropped; a member whose data fails its CRC leaves no file.
TEST_P(SfxStubHandMade, HostileNamesAndDamagedDataStayInsideTheFolder) {
  WorkDir dir;
  // Backslash separators are used as well as "/", and bad.txt is the one damaged member, whose
  // failed CRC must leave no file behind.
  const std::vector<Stored> members = {
      {"..\\evil.txt", "x"},        {"a\\..\\..\\up2.txt", "x"}, {"\\\\server\\share.txt", "x"},
      {"con.txt", "x"},             {"x:stream.txt", "x"},         {"C:\\drive.txt", "drive"},
      {"\\root.txt", "root"},       {"sub/../inside.txt", "inside"}, {"ok\\fine.txt", "fine"},
      {"bad.txt", "bad data here", true}};
  const fs::path archive = dir.path / "in" / (std::string("hostile.") + GetParam().ext);
  {
    const std::vector<uint8_t> a = GetParam().build(members);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), a.size());
  }
  const fs::path program = MakeProgram(archive);
  const fs::path out = dir.path / "in" / "out";
  EXPECT_EQ(RunSilently(program, out), 1);  // some members refused
  // insert returns the modified string, so this is "in/" followed by the archive name, e.g.
  // "in/hostile.arj".
  EXPECT_EQ(Tree(dir.path), (std::set<std::string>{"in/", Str(archive.filename()).insert(0, "in/"), "in/hostile.exe",
                                                   "in/out/", "in/out/drive.txt", "in/out/root.txt",
                                                   "in/out/inside.txt", "in/out/ok/", "in/out/ok/fine.txt"}));
  // Content is checked too, since a name match alone would not show that backslash paths were
  // written with the right data.
  EXPECT_EQ(Load(out / "ok" / "fine.txt"), (std::vector<uint8_t>{'f', 'i', 'n', 'e'}));
}

// Named lzh, arj and bh after ext.
INSTANTIATE_TEST_SUITE_P(Formats, SfxStubHandMade,
                         ::testing::Values(BuiltCase{"lzh", BuildLha}, BuiltCase{"arj", BuildArj},
                                           BuiltCase{"bh", BuildBh}),
                         [](const auto& info) { return std::string(info.param.ext); });

// An archive our LHA writer made, in two runs (-lh5- then -lh6-, incompressible members
// stored, empty folders kept), with nested folders: byte-exact through vro_Lha.SFX.
TEST(SfxStubLha, ArchiveWrittenByTLhaExtractsByteExact) {
  WorkDir dir;
  std::map<std::string, std::string> files;
  std::string text;
  // Numbers cycle through 0..999 in a scattered order, giving text around 200000 bytes that
  // compresses well but not trivially.
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the tree\n";
  std::string noise(30000, 0);
  uint32_t x = 12345;
  // A 32-bit linear congruential step whose top byte gives 30000 bytes of noise; such data does
  // not compress, so the writer stores it, and the -lh0- check below depends on it.
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  files["one/top.txt"] = text;
  files["one/a/b/c/deep.txt"] = text.substr(0, 5000);
  files["one/a/noise.bin"] = noise;
  files["one/a/empty.txt"] = "";
  // A long run of one byte exercises long matches.
  files["two/runs.bin"] = std::string(70000, 'U');
  files["two/x/y/z/more.txt"] = text.substr(1000, 60000);
  for (const auto& [name, data] : files) {
    fs::create_directories((dir.path / "src" / U8(name)).parent_path());
    std::ofstream(dir.path / "src" / U8(name), std::ios::binary).write(data.data(), data.size());
  }
  // Folders without files, written as -lhd- entries only because StoreEmptySubDirs is set below.
  fs::create_directories(dir.path / "src" / "one" / "hollow" / "deeper");
  const fs::path archive = dir.path / "in" / "tree.lzh";
  // The second run writes into the same archive; the check below expects both -lh5- and -lh6-
  // headers in the result.
  for (const auto& [part, method] : {std::pair{"one", cmFrozen5}, std::pair{"two", cmFrozen6}}) {
    TLha w;
    std::vector<int32_t> codes;
    w.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
      codes.push_back(c);
    };
    w.SetArchiveFile(Str(archive));
    // Names are stored relative to the part folder, so "one/top.txt" is stored as "top.txt".
    w.FileSpec = {Str(dir.path / "src" / part / "*.*")};
    w.CompressMethod = method;
    w.StoreEmptySubDirs = true;
    EXPECT_GT(w.Execute(), 0) << part;
    EXPECT_TRUE(codes.empty()) << part;
  }
  {
    // A plain byte search for the method ids proves that each of the four header kinds is present.
    const std::vector<uint8_t> raw = Load(archive);
    const std::string bytes(raw.begin(), raw.end());
    for (const char* id : {"-lh5-", "-lh6-", "-lh0-", "-lhd-"}) EXPECT_NE(bytes.find(id), std::string::npos) << id;
  }
  const fs::path program = MakeProgram(archive);
  const fs::path out = dir.path / "in" / "out";
  ASSERT_EQ(RunSilently(program, out), 0);
  // Folders the stub must create: parents of nested files, plus the two empty folders from "one".
  std::set<std::string> expected = {"a/", "a/b/", "a/b/c/", "x/", "x/y/", "x/y/z/", "hollow/", "hollow/deeper/"};
  for (const auto& [name, data] : files) {
    // Both part prefixes are four characters, "one/" and "two/", so "two/x/y/z/more.txt" becomes
    // "x/y/z/more.txt".
    const std::string rel = name.substr(4);
    expected.insert(rel);
    const std::vector<uint8_t> got = Load(out / U8(rel));
    EXPECT_EQ(std::string(got.begin(), got.end()), data) << rel;
  }
  EXPECT_EQ(Tree(out), expected);
}

// An archive our BH writer made in three runs (stored, deflated, and fused members that are
// encrypted), with nested folders: byte-exact through vro_Bh.SFX with the password.
TEST(SfxStubBh, ArchiveWrittenByTBlakHoleExtractsByteExact) {
  WorkDir dir;
  std::map<std::string, std::string> files;
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += "row " + std::to_string(i * 7919 % 1000) + " of the hole\n";
  files["store/plain.txt"] = text.substr(0, 40000);
  files["store/a/b/empty.txt"] = "";
  files["deflate/top.txt"] = text;
  files["deflate/a/b/c/deep.txt"] = text.substr(7, 5000);
  files["fuse/big.txt"] = text;
  // A long run followed by text mixes long matches with ordinary literals.
  files["fuse/x/y/runs.bin"] = std::string(70000, 'U') + text.substr(0, 3000);
  for (const auto& [name, data] : files) {
    fs::create_directories((dir.path / "src" / U8(name)).parent_path());
    std::ofstream(dir.path / "src" / U8(name), std::ios::binary).write(data.data(), data.size());
  }
  const fs::path archive = dir.path / "in" / "tree.bh";
  for (const auto& [part, method] : {std::pair{"store", cmStore}, std::pair{"deflate", cmDeflate},
                                     std::pair{"fuse", cmFuse}}) {
    TBlakHole w;
    std::vector<int32_t> codes;
    w.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
      codes.push_back(c);
    };
    w.SetArchiveFile(Str(archive));
    w.FileSpec = {Str(dir.path / "src" / part / "*.*")};
    w.CompressMethod = method;
    // The comma operator sets both fields, so only the fuse run is encrypted.
    if (method == cmFuse) w.EncryptionMethod = emZIP_v2, w.Password = "pa55word";
    EXPECT_GT(w.Execute(), 0) << part;
    EXPECT_TRUE(codes.empty()) << part;
  }
  {
    // Every method is there, and the fused members are the encrypted ones.
    const std::vector<uint8_t> raw = Load(archive);
    std::set<std::pair<int, int>> seen;  // method, encrypted
    // Walks the member headers using the layout BuildBh writes: flags at 9, method at 10, packed
    // size at 15, name and extra lengths at 33 and 35.
    for (size_t at = 0; at + 37 <= raw.size();) {
      ASSERT_EQ(std::string(raw.begin() + at, raw.begin() + at + 4), "BH\x05\x07");
      auto get16 = [&](size_t i) { return raw[at + i] | raw[at + i + 1] << 8; };
      const uint32_t packed = get16(15) | uint32_t(get16(17)) << 16;
      // Entries with no packed data are skipped, so empty files cannot add a pair of their own.
      if (packed) seen.insert({raw[at + 10], raw[at + 9] & 1});
      at += 37 + get16(33) + get16(35) + packed;
    }
    // One (method, flag) pair per run, and only the fused run carries the encryption bit.
    EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 0}, {8, 0}, {3, 1}}));
  }
  const fs::path program = MakeProgram(archive);
  const fs::path out = dir.path / "in" / "out";
  ASSERT_EQ(RunSilently(program, out, "pa55word"), 0);
  std::set<std::string> expected = {"a/", "a/b/", "a/b/c/", "x/", "x/y/"};
  for (const auto& [name, data] : files) {
    // The prefixes differ in length ("store/", "deflate/", "fuse/"), so everything up to the first
    // "/" is dropped.
    const std::string rel = name.substr(name.find('/') + 1);
    expected.insert(rel);
    const std::vector<uint8_t> got = Load(out / U8(rel));
    EXPECT_EQ(std::string(got.begin(), got.end()), data) << name;
  }
  EXPECT_EQ(Tree(out), expected);
}

// A wrong password leaves no file; a member with an over-long name is passed over, one of an
// unknown method is reported, and the members behind them are still extracted.
TEST(SfxStubBh, WrongPasswordAndOddMembers) {
  WorkDir dir;
  const fs::path made = U8(ORV_MADE_FIXTURES) / "bh";
  const fs::path enc = MakeProgram(made / "bh_encrypted.bh", dir.path / "in");
  // With the wrong password every member fails, giving exit code 1 and an empty out.
  EXPECT_EQ(RunSilently(enc, dir.path / "in" / "out", "wrong"), 1);
  EXPECT_TRUE(Tree(dir.path / "in" / "out").empty());
  const fs::path odd = MakeProgram(made / "bh_oddities.bh", dir.path / "in");
  EXPECT_EQ(RunSilently(odd, dir.path / "in" / "odd"), 1);
  // Only the member behind the odd ones is written, and its content, including the CR LF ending,
  // must be intact.
  EXPECT_EQ(Tree(dir.path / "in" / "odd"), std::set<std::string>{"AFTER.TXT"});
  EXPECT_EQ(Load(dir.path / "in" / "odd" / "AFTER.TXT"), (std::vector<uint8_t>{'s', 't', 'i', 'l', 'l', ' ', 'r', 'e', 'a', 'd', '\r', '\n'}));
}

TEST(SfxStubSafety, WrongPasswordAndDamagedDataLeaveNoFile) {
  WorkDir dir;
  const fs::path fixture = U8(ORV_FIXTURES) / "zip/zip_zipcrypto_store.zip";
  fs::copy_file(fixture, dir.path / "in" / "enc.zip");
  const fs::path program = MakeProgram(dir.path / "in" / "enc.zip");
  EXPECT_EQ(RunSilently(program, dir.path / "in" / "out", "wrong"), 1);
  // A wrong password may leave the empty folder "data/" behind, but never a file.
  EXPECT_TRUE(Tree(dir.path / "in" / "out").empty() ||
              Tree(dir.path / "in" / "out") == std::set<std::string>{"data/"});

  // A flipped byte in a stored member's data: that member fails its CRC, the other is written.
  std::vector<uint8_t> z = ziptest::Build({{"good.txt", "good data"}, {"bad.txt", "bad data here"}});
  const std::string needle = "bad data here";
  // The member is stored, so its bytes appear verbatim in the archive and can be found and changed
  // in place.
  const auto at = std::search(z.begin(), z.end(), needle.begin(), needle.end());
  ASSERT_NE(at, z.end());
  *(at + 3) ^= 0x55;
  const fs::path damaged = dir.path / "in" / "damaged.zip";
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), z.size());
  const fs::path p2 = MakeProgram(damaged);
  const fs::path out2 = dir.path / "in" / "out2";
  EXPECT_EQ(RunSilently(p2, out2), 1);
  EXPECT_EQ(Tree(out2), std::set<std::string>{"good.txt"});
}

TEST(SfxStubSafety, StubWithoutArchiveAndBadCommandLineFail) {
  WorkDir dir;
  // A stub with no archive appended must exit with 2 and write nothing.
  for (const char* stub : {"vro_Zip.SFX", "vro_Lha.SFX", "vro_Arj.SFX", "vro_Bh.SFX"}) {
    const fs::path bare = dir.path / "in" / "bare.exe";
    // overwrite_existing lets each pass of the loop replace the previous stub.
    fs::copy_file(U8(ORV_SFX_DIR) / stub, bare, fs::copy_options::overwrite_existing);
    EXPECT_EQ(RunSilently(bare, dir.path / "in" / "out"), 2) << stub;
    EXPECT_TRUE(Tree(dir.path / "in" / "out").empty()) << stub;
  }
  fs::remove(dir.path / "in" / "bare.exe");
  // Silent runs never show a window: a bad command line is only an exit code.
  const fs::path program = MakeProgram(U8(ORV_FIXTURES) / "zip/zip_store.zip", dir.path / "in");
  // A missing /d, an unknown switch and /d without a folder each exit with 2 and show no window,
  // so these calls end without user input.
  EXPECT_EQ(RunProgram(program, L"/s"), 2);
  EXPECT_EQ(RunProgram(program, L"/s /x /d out"), 2);
  EXPECT_EQ(RunProgram(program, L"/s /d"), 2);
  EXPECT_TRUE(Tree(dir.path / "in" / "out").empty());
}

// The interactive path: folder prompt, password dialog (a wrong password, then the right
// one, asked once for all members), summary. Needs a display (e.g. under xvfb-run); without
// one Wine makes no windows and the test is skipped.
TEST(SfxStubInteractive, FolderPromptPasswordDialogAndSummary) {
  wchar_t display[64];
  // The window probe below decides whether windows can be made; the DISPLAY check comes first.
  if (!GetEnvironmentVariableW(L"DISPLAY", display, 64)) GTEST_SKIP() << "no display (run under xvfb-run)";
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) GTEST_SKIP() << "no display: Wine cannot make windows here";
  DestroyWindow(probe);
  WorkDir dir;
  const fs::path fixture = U8(ORV_FIXTURES) / "zip/zip_zipcrypto_store.zip";
  const fs::path program = MakeProgram(fixture, dir.path / "in");
  const fs::path out = dir.path / "in" / "out";
  // No /s, so the program runs its dialogs; /d opens the folder prompt with out filled in.
  std::wstring cmd = L"\"" + program.wstring() + L"\" /d \"" + out.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  auto hasControl = [](int id) { return [id](HWND w) { return GetDlgItem(w, id) != nullptr; }; };
  // The folder prompt opens on /d; OK takes it.
  HWND browse = WaitForDialog(pi.dwProcessId, [](HWND w) { return GetDlgItem(w, 102) == nullptr && GetDlgItem(w, IDOK); });
  ASSERT_NE(browse, nullptr);
  Click(browse, IDOK);
  int prompts = 0;
  for (const wchar_t* pw : {L"wrong", L"secret"}) {
    HWND ask = WaitForDialog(pi.dwProcessId, hasControl(102));
    ASSERT_NE(ask, nullptr) << prompts;
    ++prompts;
    SetDlgItemTextW(ask, 102, pw);
    Click(ask, IDOK);
    // Waits up to 5 s for the dialog to close, so the next search cannot find the same password
    // dialog again.
    for (int i = 0; i < 50 && IsWindow(ask); ++i) Sleep(100);
  }
  // After both passwords only a dialog without control 102 is expected, which is the summary.
  HWND summary = WaitForDialog(pi.dwProcessId, [](HWND w) { return GetDlgItem(w, 102) == nullptr; });
  ASSERT_NE(summary, nullptr);
  Click(summary, IDOK);
  DWORD code = 99;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  // Exactly two prompts: the wrong password is asked again, and the right one then serves all
  // members.
  EXPECT_EQ(prompts, 2);
  for (const auto& m : fixture::Manifest(fixture)["members"]) {
    const std::string name = m["name"].get<std::string>();
    // Only content is checked here, since the silent-mode tests already cover the tree.
    EXPECT_EQ(fixture::Sha256Hex(Load(out / U8(name))), m["sha256"].get<std::string>()) << name;
  }
}

}  // namespace
