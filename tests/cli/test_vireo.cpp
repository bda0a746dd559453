// The vireo program end to end: listings against the fixtures' manifests, extraction
// against their SHA-256, and the exit statuses with their one-line messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/cli/cli_test_util.h"
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "tests/engine/targz_test_util.h"
#include "engine/core/vroArchiveLock.h"

namespace {

namespace fs = std::filesystem;

using namespace clitest;

bool Ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return !(c & 0x80); });
}

// Tar manifests keep the "./" that tools store in front of names; the listing drops it.
std::string Plain(std::string name) {
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<fs::path> FixturesOf(std::initializer_list<const char*> folders) {
  std::vector<fs::path> out;
  for (const char* f : folders)
    for (const auto& p : fixture::Archives(f)) out.push_back(p);
  return out;
}

std::string CaseName(const testing::TestParamInfo<fs::path>& info) {
  std::string s = info.param.parent_path().filename().string() + "_" + info.param.filename().string();
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// ---- list --json ------------------------------------------------------------------------

class ListJson : public testing::TestWithParam<fs::path> {};

TEST_P(ListJson, MatchesTheManifest) {
  const fs::path archive = GetParam();
  const nlohmann::json want = fixture::Manifest(archive);
  const std::string format = want["format"].get<std::string>();
  const Result r = Vireo("list --json " + Quote(archive.string()));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const nlohmann::json got = nlohmann::json::parse(r.Out);
  EXPECT_EQ(got["archive"], archive.string());
  // The type in plain words: the format's own name where it has one.
  const std::string type = got["type"].get<std::string>();
  if (std::set<std::string>{"zip", "jar", "lzh", "tar"}.count(format)) {
    EXPECT_EQ(type, format);
  } else {
    EXPECT_NE(type, "unknown");
    EXPECT_NE(type.rfind("at", 0), 0u) << type;
  }
  const bool caseless = format == "lzh";
  std::map<std::string, nlohmann::json> listed;
  for (const auto& m : got["members"]) {
    const std::string name = m["name"].get<std::string>();
    EXPECT_EQ(m["is_dir"].get<bool>(), name.back() == '/') << name;
    EXPECT_EQ(m["crc32"].get<std::string>().size(), 8u);
    EXPECT_EQ(m["mtime"].get<std::string>().size(), 19u);
    listed[caseless ? Lower(Plain(name)) : Plain(name)] = m;
  }
  if (format == "gzip") {
    // One file however many gzip members it holds, as gzip -d makes it.
    ASSERT_EQ(got["members"].size(), 1u);
    EXPECT_EQ(got["members"][0]["packed"], want["archive_size"]);
  }
  size_t files = 0;
  for (const auto& m : want["members"]) {
    const std::string name = Plain(m["name"].get<std::string>());
    if (!Ascii(name)) continue;  // stored in a code page the manifest does not name
    const auto it = listed.find(caseless ? Lower(name) : name);
    if (it == listed.end()) {
      EXPECT_TRUE(m["is_dir"].get<bool>()) << "missing " << name;  // implied folders
      continue;
    }
    const nlohmann::json& l = it->second;
    EXPECT_EQ(l["is_dir"], m["is_dir"]) << name;
    if (m["size"].is_number()) {
      EXPECT_EQ(l["size"], m["size"]) << name;
    }
    if (m.contains("crc32") && m["crc32"].is_string() && !m["is_dir"].get<bool>()) {
      EXPECT_EQ(l["crc32"], m["crc32"]) << name;
    }
    // A set's manifest gives a split member's first part; the listing sums every part.
    if (m.contains("packed_size") && m["packed_size"].is_number() && !m.value("encrypted", false) &&
        !want.contains("volumes")) {
      EXPECT_EQ(l["packed"], m["packed_size"]) << name;
    }
    if (m.contains("comment")) {
      EXPECT_EQ(l["comment"], m["comment"]) << name;
    }
    files += !m["is_dir"].get<bool>();
  }
  const bool anyAsciiFile = std::any_of(want["members"].begin(), want["members"].end(), [](const auto& m) {
    return !m["is_dir"].template get<bool>() && Ascii(m["name"].template get<std::string>());
  });
  if (anyAsciiFile) {
    EXPECT_GT(files, 0u) << "no member compared";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ListJson, testing::ValuesIn(FixturesOf({"zip", "jar", "lzh", "tar", "gz", "arj", "arc", "zoo"})),
                         CaseName);

// ---- extract ------------------------------------------------------------------------------

class ExtractSha : public testing::TestWithParam<fs::path> {};

// Every file that comes out has the manifest's SHA-256, and every one that does not is
// named on stderr (unsupported methods and ciphers are per-member failures).
TEST_P(ExtractSha, ReproducesTheContent) {
  const fs::path archive = GetParam();
  const nlohmann::json want = fixture::Manifest(archive);
  Temp t;
  std::string args = "extract -q -o " + Quote(archive.string()) + " -d " + Quote((t / "x").string());
  if (want["password"].is_string()) args += " -p " + Quote(want["password"].get<std::string>());
  const Result r = Vireo(args);
  ASSERT_NE(r.Status, 2) << r.Err;
  const bool caseless = want["format"] == "lzh";
  std::map<std::string, fs::path> found;
  if (fs::exists(t / "x"))
    for (const auto& e : fs::recursive_directory_iterator(t / "x"))
      if (e.is_regular_file()) {
        const std::string rel = fs::relative(e.path(), t / "x").generic_string();
        found[caseless ? Lower(rel) : rel] = e.path();
      }
  size_t matched = 0, missing = 0, linksRefused = 0;
  for (const auto& m : want["members"]) {
    const std::string name = Plain(m["name"].get<std::string>());
    // The manifests' lister shows an LHA symbolic link as the folder "name|target/".
    const size_t bar = caseless && m["is_dir"].get<bool>() ? name.find('|') : std::string::npos;
    if (m.value("is_link", false) || bar != std::string::npos) {  // a refused link is a failure
      linksRefused += r.Err.find(name.substr(0, bar)) != std::string::npos;
      continue;
    }
    const std::string sha = fixture::ContentSha256(archive, m);
    if (m["is_dir"].get<bool>() || sha.empty() || !Ascii(name)) continue;
    const auto it = found.find(caseless ? Lower(name) : name);
    if (it == found.end()) {
      ++missing;
      EXPECT_NE(r.Err.find(name), std::string::npos) << "not extracted and not reported: " << name;
      continue;
    }
    const std::string bytes = ReadAll(it->second);
    EXPECT_EQ(fixture::Sha256Hex(std::vector<uint8_t>(bytes.begin(), bytes.end())), sha) << name;
    ++matched;
  }
  EXPECT_EQ(r.Status, missing + linksRefused ? 1 : 0) << r.Err;
  if (r.Status == 0) {
    EXPECT_EQ(missing, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtractSha, testing::ValuesIn(FixturesOf({"zip", "jar", "lzh", "tar", "arj", "arc", "zoo"})),
                         CaseName);

// Self-extractors of the formats the engine reads itself: what is listed also comes out.
std::vector<fs::path> SelfExtractors() {
  std::vector<fs::path> out;
  for (const char* f : {"pub_la_test_read_format_zip_sfx.bin", "unzipsfx_zip.bin", "pub_lh_lha213_sfx.exe",
                        "pub_lh_lharc113_sfx.com", "pub_lh_lhmelt_sfx_winsfx32_213.exe", "arj_sfx.bin"})
    out.push_back(fixture::Root() / "sfx" / f);
  return out;
}
INSTANTIATE_TEST_SUITE_P(SelfExtractors, ExtractSha, testing::ValuesIn(SelfExtractors()), CaseName);

// The README's usage section, the man page and the bash completion say what --help says:
// every command with every option it takes, and (README, man page) the exit statuses.
TEST(VireoCommands, ReadmeAndManPageMatchTheHelp) {
  const std::string completion = ReadAll(fs::path(ORV_SOURCE_DIR) / "cli" / "vireo.bash-completion");
  const size_t listAt = completion.find("commands=\"") + 10;
  const std::string completed = " " + completion.substr(listAt, completion.find('"', listAt) - listAt) + " ";
  std::string manual = ReadAll(fs::path(ORV_SOURCE_DIR) / "cli" / "vireo.1");
  manual.erase(std::remove(manual.begin(), manual.end(), '\\'), manual.end());  // troff's "\-"
  const std::string readme = ReadAll(fs::path(ORV_SOURCE_DIR) / "README.md");
  const std::string usage = readme.substr(readme.find("## Using `vireo`"));
  auto synopsis = [](const std::string& text, const std::string& cmd) {
    const size_t at = text.find("vireo " + cmd + " ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const Result help = Vireo("--help");
  std::istringstream lines(help.Out.substr(help.Out.find("Subcommands:")));
  std::string line;
  int commands = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string cmd;
    if (!(words >> cmd) || cmd == "Subcommands:" || line.rfind("  ", 0) != 0) continue;
    ++commands;
    const std::string inReadme = synopsis(usage, cmd);
    // The man page's synopsis spans two lines: the command in bold, then its arguments.
    const size_t at = manual.find(".B vireo " + cmd + "\n");
    ASSERT_NE(at, std::string::npos) << cmd;
    const std::string inManual = manual.substr(at, manual.find(".br", at) - at);
    ASSERT_FALSE(inReadme.empty()) << cmd;
    EXPECT_NE(completed.find(" " + cmd + " "), std::string::npos) << cmd << " missing from the completion";
    const size_t caseAt = completion.find("    " + cmd + ") options=\"");
    const std::string inCompletion =
        caseAt == std::string::npos ? std::string() : completion.substr(caseAt, completion.find('\n', caseAt) - caseAt) + " ";
    const Result options = Vireo("help " + cmd);
    std::istringstream opts(options.Out.substr(options.Out.find("Options:")));
    std::string opt;
    while (opts >> opt) {
      if (opt.rfind("-", 0) != 0 || opt == "-h,--help") continue;
      for (std::string name; !opt.empty();) {
        const size_t comma = opt.find(',');
        name = opt.substr(0, comma);
        opt = comma == std::string::npos ? std::string() : opt.substr(comma + 1);
        EXPECT_NE(inReadme.find(name), std::string::npos) << cmd << " " << name << " missing from the README";
        EXPECT_NE(inManual.find(name), std::string::npos) << cmd << " " << name << " missing from the man page";
        const bool offered = inCompletion.find(" " + name + " ") != std::string::npos ||
                             inCompletion.find("\"" + name + " ") != std::string::npos ||
                             inCompletion.find(" " + name + "\"") != std::string::npos ||
                             inCompletion.find("\"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(offered) << cmd << " " << name << " missing from the completion";
      }
    }
  }
  EXPECT_GE(commands, 10);
  for (const char* status : {"0 everything asked was done", "named); 2 fatal error", "3 a password was wrong",
                             "64 bad usage"})
    EXPECT_NE(help.Out.find(status), std::string::npos) << status;
  for (const char* status : {"everything asked was done", "some members failed or were left out",
                             "fatal error (no archive, not an archive, cannot write)",
                             "a password was wrong or", "bad usage"}) {
    EXPECT_NE(usage.find(status), std::string::npos) << status;
    EXPECT_NE(manual.find(status), std::string::npos) << status;
  }
}

// ---- exit statuses -------------------------------------------------------------------------

// A zip whose only member is named "../evil.txt" (stored, CRC of "evil").
std::string HostileZip() {
  const std::string name = "../evil.txt", data = "evil";
  const uint32_t crc = 0x8DFB3152;
  auto u16 = [](uint16_t v) { return std::string{char(v & 255), char(v >> 8)}; };
  auto u32 = [&](uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); };
  const std::string local = "PK\x03\x04" + u16(10) + u16(0) + u16(0) + u16(0) + u16(0x21) + u32(crc) +
                            u32(4) + u32(4) + u16(uint16_t(name.size())) + u16(0) + name + data;
  const std::string central = "PK\x01\x02" + u16(20) + u16(10) + u16(0) + u16(0) + u16(0) + u16(0x21) +
                              u32(crc) + u32(4) + u32(4) + u16(uint16_t(name.size())) + u16(0) + u16(0) +
                              u16(0) + u16(0) + u32(0) + u32(0) + name;
  return local + central + "PK\x05\x06" + u16(0) + u16(0) + u16(1) + u16(1) +
         u32(uint32_t(central.size())) + u32(uint32_t(local.size())) + u16(0);
}

TEST(VireoExit, StatusesAndMessages) {
  Temp t;
  { std::ofstream(t / "hostile.zip", std::ios::binary) << HostileZip(); }
  { std::ofstream(t / "text.zip") << "no archive here\n"; }
  { std::ofstream(t / "x.7z", std::ios::binary) << std::string("7z\xBC\xAF\x27\x1C\0\x04", 8); }
  { std::ofstream(t / "pw") << "secret\r\n"; }
  const std::string fx = fixture::Root().string();
  const struct {
    const char* name;
    std::string args;
    int status;
    std::vector<std::string> stderrHas;
  } cases[] = {
      {"wrong password", "extract -q -o -p wrong " + Quote(fx + "/zip/zip_zipcrypto_store.zip") + " -d " + Quote((t / "a").string()),
       3, {"zip_zipcrypto_store.zip: README.txt: "}},
      {"no password", "test -q " + Quote(fx + "/zip/zip_zipcrypto_store.zip"), 3, {"README.txt: password required"}},
      {"password file", "test -q --password-file " + Quote((t / "pw").string()) + " " + Quote(fx + "/zip/zip_zipcrypto_store.zip"), 0, {}},
      {"unreadable password file", "test -q --password-file " + Quote((t / "none").string()) + " " + Quote(fx + "/zip/zip_zipcrypto_store.zip"), 2, {"the password file cannot be read"}},
      {"crc error", "extract -q -o " + Quote(fx + "/damaged/zip_stored_crc_flip.zip") + " -d " + Quote((t / "b").string()),
       1, {"zip_stored_crc_flip.zip: README.txt: "}},
      {"crc error in test", "test -q " + Quote(fx + "/damaged/zip_stored_crc_flip.zip"), 1, {"README.txt"}},
      {"missing archive", "list " + Quote((t / "nothere.zip").string()), 2, {"nothere.zip: no such file"}},
      {"folder as archive", "list " + Quote(t.Dir().string()), 2, {"is a folder, not an archive"}},
      {"foreign format", "test " + Quote((t / "x.7z").string()), 2, {"x.7z: a 7z file: a format vireo does not read"}},
      {"destination is a file", "extract -q " + Quote(fx + "/zip/zip_store.zip") + " -d " + Quote((t / "text.zip").string()),
       2, {"the destination is a file, not a folder"}},
      {"missing archive extract", "extract " + Quote((t / "nothere.zip").string()), 2, {"nothere.zip"}},
      {"not an archive", "list " + Quote((t / "text.zip").string()), 2, {"text.zip: not an archive"}},
      {"hostile member name", "extract -q -o " + Quote((t / "hostile.zip").string()) + " -d " + Quote((t / "c").string()),
       1, {"hostile.zip: ../evil.txt: "}},
      {"bad usage", "extract", 64, {}},
      {"unknown command", "frobnicate x.zip", 64, {}},
      {"help for an unknown command", "help frobnicate", 64, {"no command \"frobnicate\""}},
      {"good extract", "extract -q " + Quote(fx + "/zip/zip_store.zip") + " -d " + Quote((t / "d").string()), 0, {}},
  };
  for (const auto& c : cases) {
    const Result r = Vireo(c.args);
    EXPECT_EQ(r.Status, c.status) << c.name << "\n" << r.Err;
    for (const auto& s : c.stderrHas) {
      EXPECT_NE(r.Err.find(s), std::string::npos) << c.name << "\n" << r.Err;
    }
    // One line per failure, each naming the archive.
    std::string line;
    std::istringstream lines(r.Err);
    while (std::getline(lines, line))
      if (line.rfind("vireo: ", 0) == 0 && (c.status == 1 || c.status == 3)) {
        EXPECT_NE(line.find(".zip"), std::string::npos) << line;
      }
  }
  EXPECT_FALSE(fs::exists(t / "evil.txt"));
  EXPECT_FALSE(fs::exists(t.Dir().parent_path() / "evil.txt"));
  // The password from the environment, for scripts.
  ::setenv("VIREO_PASSWORD", "secret", 1);
  const Result env = Vireo("test -q " + Quote(fx + "/zip/zip_zipcrypto_store.zip"));
  ::unsetenv("VIREO_PASSWORD");
  EXPECT_EQ(env.Status, 0) << env.Err;
}

// Reports on hostile input keep their reason: a NUL in a name is shown instead of ending the
// line, a name too long for the file system says so, and a zip directory claiming more
// entries than the file can hold is called damaged (not a missing event); the rest extracts.
TEST(VireoExit, HostileInputKeepsTheReason) {
  Temp t;
  auto write = [&](const char* name, const std::vector<uint8_t>& z) {
    std::ofstream(t / name, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
    return Quote((t / name).string());
  };
  const std::string nul = write("nul.zip", ziptest::Build({{std::string("a\0b.txt", 7), "x"}, {"ok.txt", "fine"}}));
  const std::string longName = write("long.zip", ziptest::Build({{std::string(5000, 'L'), "x"}, {"ok.txt", "fine"}}));
  ziptest::Options huge;
  huge.zip64End = true;
  huge.entryCountDelta = 10'000'000 - 1;
  const std::string count = write("count.zip", ziptest::Build({{"ok.txt", "fine"}}, huge));
  const struct {
    const char* name;
    std::string args;
    const char* out;  // the extraction folder, or nullptr
    std::vector<std::string> stderrHas, stderrLacks;
  } cases[] = {
      {"NUL in a name", "extract -q -o " + nul, "n", {"nul.zip: a\\0b.txt: Unsafe path refused (NUL in name)\n"}, {}},
      {"5000-byte name", "extract -q -o " + longName, "l", {"LLL: Name too long for the file system ("}, {"Error closing file"}},
      {"10,000,000 entries listed", "list " + count, nullptr, {"count.zip: Bad file header\n"}, {"Required event"}},
      {"10,000,000 entries extracted", "extract -q -o " + count, "c", {"count.zip: Bad file header\n"}, {"Required event"}},
  };
  for (const auto& c : cases) {
    const Result r = Vireo(c.args + (c.out ? " -d " + Quote((t / c.out).string()) : std::string()));
    EXPECT_EQ(r.Status, 1) << c.name << "\n" << r.Err;
    for (const auto& s : c.stderrHas) EXPECT_NE(r.Err.find(s), std::string::npos) << c.name << "\n" << r.Err;
    for (const auto& s : c.stderrLacks) EXPECT_EQ(r.Err.find(s), std::string::npos) << c.name << "\n" << r.Err;
    if (c.out) {
      EXPECT_EQ(ReadAll(t / c.out / "ok.txt"), "fine") << c.name;
    }
  }
}

// Control characters in a member name never reach the terminal: an escape sequence would
// recolour or clear the screen, a line break would forge a row. Table and messages escape
// them; JSON carries the name exactly.
TEST(VireoExit, ControlCharactersInNamesAreShownEscaped) {
  Temp t;
  const std::string name = "a\x1b[2Jb\nfake row.txt";
  const std::vector<uint8_t> z = ziptest::Build({{name, "x"}});
  std::ofstream(t / "esc.zip", std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
  const std::string zip = Quote((t / "esc.zip").string());
  const Result list = Vireo("list " + zip);
  ASSERT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Out.find('\x1b'), std::string::npos);
  EXPECT_NE(list.Out.find("a\\x1b[2Jb\\nfake row.txt\n"), std::string::npos) << list.Out;
  const Result json = Vireo("list --json " + zip);
  EXPECT_EQ(nlohmann::json::parse(json.Out)["members"][0]["name"], name);
  const Result missing = Vireo("extract -q -d " + Quote((t / "o").string()) + " " + zip + " " + Quote("x\x1b[31m"));
  EXPECT_EQ(missing.Err.find('\x1b'), std::string::npos) << missing.Err;
  EXPECT_NE(missing.Err.find("x\\x1b[31m"), std::string::npos) << missing.Err;
}

// Names and comments of every awkward kind: quotes, backslashes, control characters, a NUL,
// code-page bytes and bytes that claim to be UTF-8 but are not. The listing is written as
// the members arrive; both forms must stay byte for byte what they were when the whole
// document was built first, and the JSON must parse back to the same names.
std::vector<uint8_t> AwkwardZip() {
  std::vector<ziptest::Member> m = {
      {"quote\"d.txt", "1"},
      {"back\\slash.txt", "22"},
      {std::string("ctl\x01\x08\x09\x0a\x0c\x0d\x1b\x1f\x7f.txt"), "333"},
      {std::string("nul\0inside.txt", 14), "4"},
      {"cp437\x80\x82\xe1\xff.txt", "55"},
      {"utf8-caf\xc3\xa9-\xe2\x82\xac.txt", "666", 0x800},
      {"bad-utf8\xc3(\xff\xed\xa0\x80.txt", "7", 0x800},
      {"folder/", ""},
  };
  m[0].comment = "say \"hi\" \\ \x01\r\nline two \xff";
  m[5].comment = "caf\xc3\xa9";
  m[7].extAttr = 0x10;
  ziptest::Options o;
  o.comment = "Archive \"comment\"\r\nwith \\ and \x07 and \xe9";
  return ziptest::Build(m, o);
}

TEST(VireoList, AwkwardNamesListAsTheyAlwaysDid) {
  Temp t;
  const std::vector<uint8_t> z = AwkwardZip();
  const fs::path zip = t / "awk.zip";
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
  const fs::path expected = fs::path(ORV_SOURCE_DIR) / "tests/cli/expected";
  for (const auto& [args, file] : {std::pair{"list --json ", "awkward_names.json"}, {"list ", "awkward_names.txt"}}) {
    Result r = Vireo(args + Quote(zip.string()));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The expected output was captured listing "awk.zip" from its own folder.
    const size_t at = r.Out.find(zip.string());
    ASSERT_NE(at, std::string::npos) << r.Out;
    r.Out.replace(at, zip.string().size(), "awk.zip");
    EXPECT_EQ(r.Out, ReadAll(expected / file)) << file;
  }
  const nlohmann::json listed = nlohmann::json::parse(Vireo("list --json " + Quote(zip.string())).Out);
  ASSERT_EQ(listed["members"].size(), 8u);
  // The names as the getters hand them out: a NUL ends one (the contract's texts end there).
  const char* names[] = {"quote\"d.txt", "back/slash.txt", "ctl\x01\x08\x09\x0a\x0c\x0d\x1b\x1f\x7f.txt", "nul"};
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(listed["members"][i]["name"], names[i]) << i;
  EXPECT_EQ(listed["members"][0]["comment"], "say \"hi\" \\ \x01\nline two \xc2\xa0");
  EXPECT_EQ(listed["comment"], "Archive \"comment\"\nwith \\ and \x07 and \xce\x98");
  EXPECT_EQ(listed["members"][7]["is_dir"], true);
}

// An LHA symbolic link is listed under its own name, as a file, and not extracted: the
// report says what it is and where it points.
TEST(VireoExit, LhaSymbolicLinksAreListedByNameAndSkipped) {
  const std::string lzh = Quote((fixture::Root() / "lzh" / "pub_la_test_read_format_lha_header2.lzh").string());
  const Result list = Vireo("list --json " + lzh);
  ASSERT_EQ(list.Status, 0) << list.Err;
  const nlohmann::json listed = nlohmann::json::parse(list.Out);
  std::map<std::string, bool> dirs;
  for (const auto& m : listed["members"]) dirs[m["name"]] = m["is_dir"];
  EXPECT_EQ(dirs, (std::map<std::string, bool>{{"dir/", true}, {"dir2/", true}, {"dir2/symlink1", false},
                                               {"dir2/symlink2", false}, {"file1", false}, {"file2", false}}));
  Temp t;
  const Result x = Vireo("extract -q -o " + lzh + " -d " + Quote((t / "x").string()));
  EXPECT_EQ(x.Status, 1) << x.Err;
  EXPECT_NE(x.Err.find("header2.lzh: dir2/symlink1: Skipped File (symbolic link to ../file1)\n"), std::string::npos) << x.Err;
  EXPECT_EQ(ReadAll(t / "x" / "file1").size(), 60u);
  for (const auto& e : fs::recursive_directory_iterator(t / "x")) {
    EXPECT_EQ(e.path().string().find('|'), std::string::npos) << e.path();
  }
  EXPECT_FALSE(fs::exists(t / "x" / "dir2" / "symlink1"));
}

TEST(VireoCommands, VersionHelpTestAndCreate) {
  const Result version = Vireo("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_NE(version.Out.find("vireo "), std::string::npos);
  // --help, "help" and no arguments at all show the commands and the exit statuses;
  // "help CMD" one command's options.
  for (const char* args : {"--help", "help", ""}) {
    const Result help = Vireo(args);
    EXPECT_EQ(help.Status, 0) << args;
    for (const char* cmd : {"list", "extract", "test", "comment", "create", "sfx", "rename", "add", "delete"})
      EXPECT_NE(help.Out.find(cmd), std::string::npos) << args << ": " << cmd;
    EXPECT_NE(help.Out.find("64 bad usage"), std::string::npos) << args;
  }
  const Result helpExtract = Vireo("help extract");
  EXPECT_EQ(helpExtract.Status, 0);
  EXPECT_NE(helpExtract.Out.find("--never-overwrite"), std::string::npos) << helpExtract.Out;

  const Result test = Vireo("test " + Quote((fixture::Root() / "zip" / "zip_deflate_fast.zip").string()));
  EXPECT_EQ(test.Status, 0) << test.Err;
  EXPECT_NE(test.Out.find("README.txt"), std::string::npos);
  EXPECT_EQ(test.Out.find("Failed"), std::string::npos);
  // -q: no row for a member that passes; a failing one still shows.
  EXPECT_EQ(Vireo("test -q " + Quote((fixture::Root() / "zip" / "zip_deflate_fast.zip").string())).Out, "");
  const Result bad = Vireo("test -q " + Quote((fixture::Root() / "damaged" / "zip_stored_crc_flip.zip").string()));
  EXPECT_NE(bad.Out.find("README.txt"), std::string::npos) << bad.Out;
  EXPECT_NE(bad.Out.find("Failed"), std::string::npos) << bad.Out;
  // -v names each member as it is extracted.
  Temp v;
  const Result named = Vireo("extract -v -q " + Quote((fixture::Root() / "zip" / "zip_deflate_fast.zip").string()) +
                             " -d " + Quote(v.Dir().string()));
  EXPECT_EQ(named.Status, 0) << named.Err;
  EXPECT_NE(named.Out.find("README.txt\n"), std::string::npos) << named.Out;

  const Result comment = Vireo("comment " + Quote((fixture::Root() / "zip" / "zip_comments.zip").string()));
  EXPECT_EQ(comment.Status, 0);
  EXPECT_EQ(comment.Out, "Archive comment line 1\nArchive comment line 2\n");

  Temp t;
  const Result create = Vireo("create " + Quote((t / "new.zip").string()));
  EXPECT_EQ(create.Status, 0) << create.Err;
  EXPECT_EQ(fs::file_size(t / "new.zip"), 22u);
  const Result list = Vireo("list --json " + Quote((t / "new.zip").string()));
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_TRUE(nlohmann::json::parse(list.Out)["members"].empty());
  EXPECT_EQ(Vireo("create " + Quote((t / "new.zip").string())).Status, 2);

  // Rename: a folder keeps its parent; a name with a separator is refused (fatal).
  fs::copy_file(fixture::Root() / "zip" / "zip_store.zip", t / "r.zip");
  fs::permissions(t / "r.zip", fs::perms::owner_write, fs::perm_options::add);  // fixtures are read-only
  EXPECT_EQ(Vireo("rename " + Quote((t / "r.zip").string()) + " docs/notes/ memo").Status, 0);
  const Result renamed = Vireo("list --json " + Quote((t / "r.zip").string()));
  EXPECT_NE(renamed.Out.find("\"docs/memo/2021/summary.md\""), std::string::npos);
  EXPECT_EQ(renamed.Out.find("docs/notes/"), std::string::npos);
  const Result refused = Vireo("rename " + Quote((t / "r.zip").string()) + " one.txt ../x.txt");
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("r.zip: one.txt: "), std::string::npos) << refused.Err;

  // A self-extractor from a stub folder; without stubs a fatal one-line message.
  fs::create_directories(t / "stubs");
  { std::ofstream(t / "stubs" / "vro_Zip.SFX", std::ios::binary) << "MZ" << std::string(510, '\0'); }
  const std::string zip = Quote((fixture::Root() / "zip" / "zip_store.zip").string());
  const Result sfx = Vireo("sfx --stub-dir " + Quote((t / "stubs").string()) + " " + zip + " " +
                           Quote((t / "x.exe").string()));
  EXPECT_EQ(sfx.Status, 0) << sfx.Err;
  EXPECT_EQ(Vireo("list " + Quote((t / "x.exe").string())).Status, 0);
  const Result noStub = Vireo("sfx --stub-dir " + Quote((t / "none").string()) + " " + zip + " " +
                              Quote((t / "y.exe").string()));
  EXPECT_EQ(noStub.Status, 2);
  EXPECT_NE(noStub.Err.find("vro_Zip.SFX"), std::string::npos) << noStub.Err;
}

// ---- gzip -----------------------------------------------------------------------------------

TEST(VireoGzip, ATarGzFailingItsGzipCheckFailsTestAndExtract) {
  Temp t;
  auto bytes = targztest::GzipPieces(targztest::SmallTar({{"text.txt", "some text\n"}, {"b.txt", "bee\n"}}));
  bytes[bytes.size() - 8] ^= 1;  // the trailer's CRC-32: only the end of the stream tells
  for (const char* name : {"d.tar.gz", "d.tgz"}) {
    const std::string archive = (t / name).string();
    targztest::WriteFile(archive, bytes);
    const Result test = Vireo("test " + Quote(archive));
    EXPECT_EQ(test.Status, 1) << test.Err;
    EXPECT_NE(test.Err.find(std::string(name) + ": text.txt: "), std::string::npos) << test.Err;
    EXPECT_NE(test.Err.find("0 file(s) tested"), std::string::npos) << test.Err;
    EXPECT_EQ(test.Out.find(" OK"), std::string::npos) << test.Out;
    const Result extract = Vireo("extract -q " + Quote(archive) + " -d " + Quote((t / "x").string()));
    EXPECT_EQ(extract.Status, 1) << extract.Err;
    EXPECT_TRUE(!fs::exists(t / "x") || fs::is_empty(t / "x"));
  }
}

TEST(VireoGzip, SeveralMembersAreOneFileInListTestAndExtract) {
  Temp t;
  const std::string text = "first part\nsecond part\nthird\n";
  const std::string archive = (t / "three.gz").string();
  targztest::WriteFile(archive, targztest::GzipPieces({text.begin(), text.end()}, {11, 23}, "three.txt"));
  const Result list = Vireo("list " + Quote(archive));
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_NE(list.Out.find("1 files"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find(" three.txt\n"), std::string::npos) << list.Out;
  const Result test = Vireo("test " + Quote(archive));
  EXPECT_EQ(test.Status, 0) << test.Err;
  EXPECT_NE(test.Err.find("1 file(s) tested"), std::string::npos) << test.Err;
  const Result extract = Vireo("extract -q " + Quote(archive) + " -d " + Quote((t / "x").string()));
  EXPECT_EQ(extract.Status, 0) << extract.Err;
  EXPECT_EQ(ReadAll(t / "x" / "three.txt"), text);
}

// ---- add, delete, comment ---------------------------------------------------------------

void MakeTree(const Temp& t) {
  fs::create_directories(t / "docs" / "sub");
  std::ofstream(t / "docs" / "a.txt") << "alpha\n";
  std::ofstream(t / "docs" / "sub" / "b.txt") << std::string(20000, 'b');
  std::ofstream(t / "f1.txt") << "one\n";
}

TEST(VireoChanges, AddCreatesArchivesTheOutsideToolsAccept) {
  const struct {
    const char* archive;
    const char* check;  // run in the folder; 0 expected
    const char* listing;  // a name the check's output must show ("" for none)
  } cases[] = {
      {"new.zip", "unzip -tq new.zip && 7z t new.zip", ""},
      {"new.jar", "unzip -tq new.jar && 7z t new.jar", ""},
      {"new.lzh", "lhasa t new.lzh", ""},
      {"new.tar", "bsdtar -tf new.tar", "x/docs/sub/b.txt"},
      {"new.tar.gz", "bsdtar -tzf new.tar.gz", "x/docs/sub/b.txt"},
      {"new.tgz", "bsdtar -tzf new.tgz && test ! -e new.tgz.gz", "x/docs/sub/b.txt"},
  };
  for (const auto& c : cases) {
    Temp t;
    MakeTree(t);
    const std::string archive = (t / c.archive).string();
    const Result add = Vireo("add -q --to x " + Quote(archive) + " " + Quote((t / "docs").string()) + " " +
                             Quote((t / "f1.txt").string()));
    ASSERT_EQ(add.Status, 0) << c.archive << "\n" << add.Err;
    EXPECT_EQ(Shell(t.Dir(), c.check), 0) << c.archive;
    if (*c.listing) {
      EXPECT_NE(ShellOut(t.Dir(), c.check).find(c.listing), std::string::npos) << c.archive;
    }
    const Result list = Vireo("list --json " + Quote(archive));
    ASSERT_EQ(list.Status, 0) << c.archive << "\n" << list.Err;
    std::set<std::string> names;
    const nlohmann::json listed = nlohmann::json::parse(list.Out);
    for (const auto& m : listed["members"]) names.insert(m["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"x/docs/a.txt", "x/docs/sub/b.txt", "x/f1.txt"})) << c.archive;
    // A second add replaces in place: still one member of that name, with the new content.
    std::ofstream(t / "f1.txt") << "one again\n";
    ASSERT_EQ(Vireo("add -q --to x/ " + Quote(archive) + " " + Quote((t / "f1.txt").string())).Status, 0);
    const Result again = Vireo("list --json " + Quote(archive));
    EXPECT_EQ(nlohmann::json::parse(again.Out)["members"].size(), 3u) << c.archive;
    EXPECT_EQ(Shell(t.Dir(), c.check), 0) << c.archive;
  }
  Temp t;
  MakeTree(t);
  const Result pw = Vireo("add -q -p secret " + Quote((t / "p.zip").string()) + " " + Quote((t / "f1.txt").string()));
  ASSERT_EQ(pw.Status, 0) << pw.Err;
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -P secret -p p.zip f1.txt"), "one\n");
}

TEST(VireoChanges, DeleteCommentAndExitStatuses) {
  Temp t;
  MakeTree(t);
  const std::string zip = Quote((t / "c.zip").string());
  ASSERT_EQ(Vireo("add -q " + zip + " " + Quote((t / "docs").string()) + " " + Quote((t / "f1.txt").string())).Status, 0);

  const Result set = Vireo("comment " + zip + " --set 'made by vireo'");
  EXPECT_EQ(set.Status, 0) << set.Err;
  EXPECT_NE(ShellOut(t.Dir(), "unzip -z c.zip").find("made by vireo"), std::string::npos);
  EXPECT_EQ(Vireo("comment " + zip + " docs/a.txt --set 'the first'").Status, 0);
  EXPECT_EQ(Vireo("comment " + zip + " docs/a.txt").Out, "the first\n");
  EXPECT_NE(ShellOut(t.Dir(), "zipnote c.zip").find("@ docs/a.txt\nthe first\n"), std::string::npos);

  const Result del = Vireo("delete " + zip + " docs/sub/ f1.txt");
  EXPECT_EQ(del.Status, 0) << del.Err;
  EXPECT_EQ(Shell(t.Dir(), "unzip -tq c.zip && 7z t c.zip"), 0);
  const Result left = Vireo("list --json " + zip);
  ASSERT_EQ(nlohmann::json::parse(left.Out)["members"].size(), 1u) << left.Out;
  EXPECT_EQ(nlohmann::json::parse(left.Out)["members"][0]["name"], "docs/a.txt");

  const struct {
    const char* name;
    std::string args;
    int status;
    std::string stderrHas;
  } cases[] = {
      {"delete an unknown member", "delete " + zip + " docs/A.TXT", 2, "c.zip: docs/A.TXT: "},
      {"add a missing file beside a good one",
       "add -q " + zip + " " + Quote((t / "nothere.txt").string()) + " " + Quote((t / "f1.txt").string()), 1,
       "nothere.txt"},
      {"add to a missing folder's archive", "add -q " + Quote((t / "no" / "x.zip").string()) + " " + Quote((t / "f1.txt").string()), 2, "x.zip"},
      {"add to a gzip file", "add -q " + Quote((t / "x.gz").string()) + " " + Quote((t / "f1.txt").string()), 2, "x.gz"},
      {"comment of an lzh", "comment " + Quote((fixture::Root() / "lzh" / "jlha_lh5_h1.lzh").string()) + " --set x", 2, "jlha_lh5_h1.lzh"},
      {"add without paths", "add " + zip, 64, "PATH is required"},
  };
  for (const auto& c : cases) {
    const std::string before = ReadAll(t / "c.zip");
    const Result r = Vireo(c.args);
    EXPECT_EQ(r.Status, c.status) << c.name << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.stderrHas), std::string::npos) << c.name << "\n" << r.Err;
    if (c.status == 2 || c.status == 64) {
      EXPECT_EQ(ReadAll(t / "c.zip"), before) << c.name;
    }
  }
}

// ---- updates at once, killed updates --------------------------------------------------------

// vireo started in the background with TZ=UTC; stdin and stdout are /dev/null, stderr goes
// to `err`.
pid_t StartVireo(const std::vector<std::string>& args, const fs::path& err) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("TZ", "UTC", 1);
  const int null = ::open("/dev/null", O_RDWR);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(e, 2);
  std::vector<char*> argv{const_cast<char*>(VIREO_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(VIREO_EXE, argv.data());
  ::_exit(127);
}

int ExitStatus(pid_t pid) {
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Bytes that deflate cannot shrink, so that compressing them takes a while.
void PutNoise(const fs::path& p, size_t n, uint64_t seed) {
  std::string bytes(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  std::ofstream(p, std::ios::binary) << bytes;
}

std::set<std::string> FolderNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::set<std::string> Members(const fs::path& archive) {
  std::set<std::string> names;
  const Result list = Vireo("list --json " + Quote(archive.string()));
  EXPECT_EQ(list.Status, 0) << list.Err;
  if (list.Status != 0) return names;
  const nlohmann::json listed = nlohmann::json::parse(list.Out);
  for (const auto& m : listed["members"]) names.insert(m["name"].get<std::string>());
  return names;
}

// Adding a folder keeps everything in it: dot-files and hidden folders too. Two sources of
// one name would make two members of one name; the second is refused and said so.
TEST(VireoChanges, AFolderGoesInWholeAndOneNameIsNeverStoredTwice) {
  for (const char* archive : {"h.zip", "h.tar", "h.lzh"}) {
    Temp t;
    fs::create_directories(t / "src" / ".hid");
    fs::create_directories(t / "src" / "docs" / "old");
    std::ofstream(t / "src" / ".hid" / "x") << "x";
    std::ofstream(t / "src" / "docs" / "old" / ".hidden") << "h";
    std::ofstream(t / "src" / "plain.txt") << "p";
    const Result add = Vireo("add -q " + Quote((t / archive).string()) + " " + Quote((t / "src").string()));
    EXPECT_EQ(add.Status, 0) << archive << "\n" << add.Err;
    EXPECT_EQ(Members(t / archive), (std::set<std::string>{"src/.hid/x", "src/docs/old/.hidden", "src/plain.txt"}))
        << archive;
  }
  Temp t;
  fs::create_directories(t / "a");
  fs::create_directories(t / "b");
  std::ofstream(t / "a" / "f.txt") << "from a";
  std::ofstream(t / "b" / "f.txt") << "from b";
  std::ofstream(t / "g.txt") << "g";
  const fs::path zip = t / "dup.zip";
  const Result add = Vireo("add -q " + Quote(zip.string()) + " " + Quote((t / "a" / "f.txt").string()) + " " +
                           Quote((t / "b" / "f.txt").string()) + " " + Quote((t / "g.txt").string()));
  EXPECT_EQ(add.Status, 1) << add.Err;
  EXPECT_NE(add.Err.find((t / "b" / "f.txt").string()), std::string::npos) << add.Err;
  EXPECT_EQ(Members(zip), (std::set<std::string>{"f.txt", "g.txt"}));
  const Result list = Vireo("list --json " + Quote(zip.string()));
  EXPECT_EQ(nlohmann::json::parse(list.Out)["members"].size(), 2u);
  EXPECT_EQ(ShellOut(t.Dir(), "unzip -p dup.zip f.txt"), "from a");

  // "." inside the folder that holds the archive adds what the folder holds, and neither the
  // archive nor the update's own lock and temporary files.
  Temp here;
  fs::create_directories(here / "sub");
  std::ofstream(here / "a.txt") << "a";
  std::ofstream(here / "sub" / "c.txt") << "c";
  ASSERT_EQ(Shell(here.Dir(), Quote(VIREO_EXE) + " add -q s.zip a.txt"), 0);
  EXPECT_EQ(Shell(here.Dir(), Quote(VIREO_EXE) + " add -q s.zip ."), 0);
  EXPECT_EQ(Members(here / "s.zip"), (std::set<std::string>{"a.txt", "sub/c.txt"}));
}

// Work asked for and not done is never reported as success, and a failed command leaves
// no file behind.
TEST(VireoExit, WorkNotDoneIsNeverASuccessAndLeavesNothing) {
  Temp t;
  MakeTree(t);
  const std::string zip = Quote((t / "s.zip").string());
  ASSERT_EQ(Vireo("add -q " + zip + " " + Quote((t / "docs").string())).Status, 0);
  const std::string out = Quote((t / "out").string());
  ASSERT_EQ(Vireo("extract -q -d " + out + " " + zip).Status, 0);
  std::ofstream(t / "out" / "docs" / "a.txt") << "changed here";
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"extract -q -d " + out + " " + zip + " docs/nothere.txt", 1, "docs/nothere.txt"},
      {"extract -q -d " + out + " " + zip + " '*.none'", 1, "no member matches"},
      {"extract -q -d " + out + " " + zip, 1, "2 file(s) not extracted"},
      {"extract -q -n -d " + out + " " + zip, 0, ""},
  };
  for (const auto& c : cases) {
    const Result r = Vireo(c.args);
    EXPECT_EQ(r.Status, c.status) << c.args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << c.args << "\n" << r.Err;
  }
  EXPECT_EQ(ReadAll(t / "out" / "docs" / "a.txt"), "changed here");
  // A read-only archive is not changed, and the add says why.
  const std::string before = ReadAll(t / "s.zip");
  fs::permissions(t / "s.zip", fs::perms(0444));
  const Result readOnly = Vireo("add -q " + zip + " " + Quote((t / "f1.txt").string()));
  EXPECT_EQ(readOnly.Status, 2) << readOnly.Err;
  EXPECT_NE(readOnly.Err.find("File is read-only"), std::string::npos) << readOnly.Err;
  EXPECT_EQ(readOnly.Err.find("Required event"), std::string::npos) << readOnly.Err;
  EXPECT_EQ(ReadAll(t / "s.zip"), before);
  fs::permissions(t / "s.zip", fs::perms(0644));
  // Empty tar, tar.gz and LHA archives are made as such: the peers read them as empty and a
  // later add fills them. A type vireo does not write leaves nothing.
  EXPECT_EQ(Vireo("create " + Quote((t / "c.7z").string())).Status, 2);
  EXPECT_FALSE(fs::exists(t / "c.7z"));
  const struct {
    const char* name;
    const char* peer;  // lists the archive, empty
  } empties[] = {{"c.tar", "tar tf c.tar"}, {"c.tgz", "tar tzf c.tgz"}, {"c.lzh", "lhasa l c.lzh"}};
  for (const auto& c : empties) {
    const Result r = Vireo("create " + Quote((t / c.name).string()));
    EXPECT_EQ(r.Status, 0) << c.name << "\n" << r.Err;
    EXPECT_EQ(Shell(t.Dir(), c.peer), 0) << c.name;
    EXPECT_EQ(Members(t / c.name), std::set<std::string>{}) << c.name;
    EXPECT_EQ(Vireo("add -q " + Quote((t / c.name).string()) + " " + Quote((t / "f1.txt").string())).Status, 0) << c.name;
    EXPECT_EQ(Members(t / c.name), (std::set<std::string>{"f1.txt"})) << c.name;
  }
  EXPECT_EQ(ShellOut(t.Dir(), "tar tzf c.tgz"), "f1.txt\n");
  fs::create_directories(t / "ld");
  fs::create_directory_symlink("/", t / "ld" / "link");
  for (const char* name : {"l.zip", "l.lzh"}) {  // (tar stores links as links)
    const Result r = Vireo("add -q " + Quote((t / name).string()) + " " + Quote((t / "ld" / "link").string()));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("link: Skipped File (symbolic link, not followed)"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(t / name)) << name;
  }
  // A link inside a folder is named too; the rest of the folder goes in.
  std::ofstream(t / "ld" / "real.txt") << "real";
  const Result folder = Vireo("add -q " + Quote((t / "f.zip").string()) + " " + Quote((t / "ld").string()));
  EXPECT_EQ(folder.Status, 1) << folder.Err;
  EXPECT_NE(folder.Err.find("ld/link: Skipped File (symbolic link, not followed)"), std::string::npos) << folder.Err;
  EXPECT_EQ(Members(t / "f.zip"), (std::set<std::string>{"ld/real.txt"}));
}

// Unix permissions survive both ways: archives made by zip and tar on Unix extract
// with their modes (as unzip and tar give them), and what vireo writes to tar keeps the
// files' own modes.
TEST(VireoChanges, UnixModesSurviveWritingAndExtraction) {
  Temp t;
  fs::create_directories(t / "m");
  std::ofstream(t / "m" / "run.sh") << "#!/bin/sh\n";
  std::ofstream(t / "m" / "private.txt") << "p";
  std::ofstream(t / "m" / "plain.txt") << "x";
  fs::permissions(t / "m" / "run.sh", fs::perms(0755));
  fs::permissions(t / "m" / "private.txt", fs::perms(0640));
  fs::permissions(t / "m" / "plain.txt", fs::perms(0644));
  ASSERT_EQ(Shell(t.Dir(), "umask 022 && zip -qr z.zip m && tar cf g.tar m"), 0);
  ASSERT_EQ(Vireo("add -q " + Quote((t / "v.tar").string()) + " " + Quote((t / "m").string())).Status, 0);
  for (const char* archive : {"z.zip", "g.tar", "v.tar"}) {
    const fs::path out = t / (std::string("x-") + archive);
    const Result x = Vireo("extract -q " + Quote((t / archive).string()) + " -d " + Quote(out.string()));
    ASSERT_EQ(x.Status, 0) << archive << "\n" << x.Err;
    for (const char* f : {"run.sh", "private.txt", "plain.txt"}) {
      const auto want = fs::status(t / "m" / f).permissions();
      EXPECT_EQ(fs::status(out / "m" / f).permissions(), want) << archive << ": " << f;
    }
  }
  EXPECT_NE(ShellOut(t.Dir(), "tar tvf v.tar").find("-rwxr-xr-x"), std::string::npos);
}

// A tar name that is not UTF-8 is read as Latin-1, the same way in the table, in JSON
// and on disk.
TEST(VireoExit, ALatin1TarNameReadsTheSameEverywhere) {
  Temp t;
  fs::create_directories(t / "src");
  std::ofstream(t / "src" / "caf\xE9.txt") << "latin";
  ASSERT_EQ(Shell(t / "src", "tar --format=gnu -cf ../l1.tar *"), 0);
  const std::string tar = Quote((t / "l1.tar").string());
  const Result table = Vireo("list " + tar);
  EXPECT_NE(table.Out.find("caf\xC3\xA9.txt\n"), std::string::npos) << table.Out;
  const Result json = Vireo("list --json " + tar);
  EXPECT_EQ(nlohmann::json::parse(json.Out)["members"][0]["name"], "caf\xC3\xA9.txt");
  ASSERT_EQ(Vireo("extract -q " + tar + " -d " + Quote((t / "x").string())).Status, 0);
  EXPECT_EQ(ReadAll(t / "x" / "caf\xC3\xA9.txt"), "latin");
}

// Symbolic links go into tar as links (never followed), which tar restores; extraction
// here keeps its safe rule and names each link it does not make.
TEST(VireoChanges, TarStoresSymbolicLinksAsLinks) {
  Temp t;
  fs::create_directories(t / "d");
  std::ofstream(t / "d" / "f") << "x";
  fs::create_symlink("f", t / "d" / "rel");
  fs::create_symlink("/etc/passwd", t / "d" / "abs");
  ASSERT_EQ(Vireo("add -q " + Quote((t / "l.tar").string()) + " " + Quote((t / "d").string())).Status, 0);
  const std::string listing = ShellOut(t.Dir(), "tar tvf l.tar");
  EXPECT_NE(listing.find("d/rel -> f"), std::string::npos) << listing;
  EXPECT_NE(listing.find("d/abs -> /etc/passwd"), std::string::npos) << listing;
  fs::create_directories(t / "g");
  ASSERT_EQ(Shell(t.Dir(), "tar xf l.tar -C g"), 0);
  EXPECT_EQ(fs::read_symlink(t / "g" / "d" / "rel"), "f");
  const Result x = Vireo("extract -q " + Quote((t / "l.tar").string()) + " -d " + Quote((t / "x").string()));
  EXPECT_EQ(x.Status, 1);
  EXPECT_NE(x.Err.find("d/rel: Skipped File (symbolic link to f)"), std::string::npos) << x.Err;
  EXPECT_EQ(ReadAll(t / "x" / "d" / "f"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "x" / "d" / "abs")));
}

// --exclude leaves members out of extract and test; -j writes every file into the
// destination itself; -c writes the content to standard output and no file.
TEST(VireoCommands, ExcludeJunkPathsAndStdout) {
  Temp t;
  MakeTree(t);
  const std::string zip = Quote((t / "s.zip").string());
  ASSERT_EQ(Vireo("add -q " + zip + " " + Quote((t / "docs").string()) + " " + Quote((t / "f1.txt").string())).Status, 0);
  const Result x = Vireo("extract -q -j -x 'f1*' -x '*/nothing' " + zip + " -d " + Quote((t / "out").string()));
  EXPECT_EQ(x.Status, 0) << x.Err;
  EXPECT_EQ(FolderNames(t / "out"), (std::set<std::string>{"a.txt", "b.txt"}));
  const Result test = Vireo("test -x 'docs/*' " + zip);
  EXPECT_EQ(test.Status, 0) << test.Err;
  EXPECT_NE(test.Err.find("1 file(s) tested"), std::string::npos) << test.Err;
  EXPECT_EQ(test.Out.find("docs/"), std::string::npos) << test.Out;
  const Result cat = Vireo("extract -c " + zip + " docs/sub/b.txt");
  EXPECT_EQ(cat.Status, 0) << cat.Err;
  EXPECT_EQ(cat.Out, std::string(20000, 'b'));
  const Result gz = Vireo("extract -c " + Quote((fixture::Root() / "tar" / "gnutar_gzip.tar.gz").string()));
  EXPECT_EQ(gz.Status, 0) << gz.Err;
  EXPECT_FALSE(gz.Out.empty());
  EXPECT_EQ(Vireo("extract -c " + zip + " nothere.txt").Status, 1);
}

constexpr char kBusy[] = "Archive is being changed by another operation";

// Two adds to one archive started together: either the second waited and both members are
// in, or exactly one succeeded and the other said why it did nothing. The archive is
// whole either way and no temporary or lock file stays.
TEST(VireoUpdates, TwoAddsAtOnceLoseNothing) {
  for (const bool existing : {false, true}) {
    Temp t;
    PutNoise(t / "A.bin", 6 << 20, 1);
    PutNoise(t / "B.bin", 6 << 20, 2);
    std::set<std::string> before;
    if (existing) {
      std::ofstream(t / "old.txt") << "old\n";
      ASSERT_EQ(Vireo("add -q " + Quote((t / "a.zip").string()) + " " + Quote((t / "old.txt").string())).Status, 0);
      before = {"old.txt"};
    }
    const std::string zip = (t / "a.zip").string();
    Temp logs;
    const pid_t a = StartVireo({"add", "-q", zip, (t / "A.bin").string()}, logs / "a");
    const pid_t b = StartVireo({"add", "-q", zip, (t / "B.bin").string()}, logs / "b");
    const int sa = ExitStatus(a), sb = ExitStatus(b);
    const std::string ea = ReadAll(logs / "a"), eb = ReadAll(logs / "b");
    std::set<std::string> want = before;
    if (sa == 0) want.insert("A.bin");
    if (sb == 0) want.insert("B.bin");
    EXPECT_EQ(Members(t / "a.zip"), want) << existing << "\n" << ea << eb;
    EXPECT_TRUE(sa == 0 || sb == 0) << ea << eb;
    for (const auto& [status, err] : {std::pair{sa, ea}, std::pair{sb, eb}})
      if (status != 0) {
        EXPECT_NE(err.find("a.zip: " + std::string(kBusy)), std::string::npos) << err;
      }
    EXPECT_EQ(Shell(t.Dir(), "unzip -tq a.zip"), 0);
    std::set<std::string> files = {"A.bin", "B.bin", "a.zip"};
    if (existing) files.insert("old.txt");
    EXPECT_EQ(FolderNames(t.Dir()), files);
  }
}

// While another update holds the archive every changing command waits a few seconds and
// then fails (fatal, with the message), leaving the archive as it was.
TEST(VireoUpdates, EveryChangeWaitsForTheLockThenFailsWithoutTouchingTheArchive) {
  Temp t;
  MakeTree(t);
  const std::string zip = (t / "c.zip").string(), tgz = (t / "c.tar.gz").string();
  ASSERT_EQ(Vireo("add -q " + Quote(zip) + " " + Quote((t / "docs").string())).Status, 0);
  ASSERT_EQ(Vireo("add -q " + Quote(tgz) + " " + Quote((t / "docs").string())).Status, 0);
  const std::string before = ReadAll(zip), beforeTgz = ReadAll(tgz);
  vro::TArchiveLock held, heldTgz;
  ASSERT_EQ(held.Acquire(zip, 0), 0);
  ASSERT_EQ(heldTgz.Acquire(tgz, 0), 0);
  const std::string f1 = (t / "f1.txt").string();
  const struct {
    const std::string& archive;
    std::vector<std::string> args;
  } commands[] = {
      {zip, {"add", "-q", zip, f1}},
      {zip, {"delete", zip, "docs/a.txt"}},
      {zip, {"rename", zip, "docs/a.txt", "z.txt"}},
      {zip, {"comment", zip, "--set", "text"}},
      {zip, {"comment", zip, "docs/a.txt", "--set", "text"}},
      {tgz, {"add", "-q", tgz, f1}},
      {tgz, {"delete", tgz, "docs/a.txt"}},
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> running;
  Temp logs;
  for (size_t i = 0; i < std::size(commands); ++i)
    running.push_back(StartVireo(commands[i].args, logs / std::to_string(i)));
  for (size_t i = 0; i < std::size(commands); ++i) {
    const auto& c = commands[i];
    EXPECT_EQ(ExitStatus(running[i]), 2) << c.args[0] << " " << c.archive;
    const std::string err = ReadAll(logs / std::to_string(i));
    EXPECT_NE(err.find(c.archive + ": " + kBusy), std::string::npos) << c.args[0] << "\n" << err;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(vro::kArchiveLockWaitMs));
  EXPECT_TRUE(ReadAll(zip) == before);
  EXPECT_TRUE(ReadAll(tgz) == beforeTgz);
  held.Release();
  EXPECT_EQ(Vireo("add -q " + Quote(zip) + " " + Quote((t / "f1.txt").string())).Status, 0);
}

// The read position of `file` in process `pid` (-1 when the process has it not open).
int64_t ReadPosition(pid_t pid, const fs::path& file) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    if (fs::read_symlink(e.path(), ec) != file) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
    std::string key;
    int64_t pos = -1;
    while (info >> key)
      if (key == "pos:" && info >> pos) return pos;
  }
  return -1;
}

// Starts vireo with `args` and kills it once it has read part of `input` (`size` bytes),
// gathering every name that shows in `watch` meanwhile. False (after it ended) when it
// finished before it could be caught.
bool KillWhileReading(const std::vector<std::string>& args, const fs::path& input, int64_t size,
                      const fs::path& watch, std::set<std::string>& seen, const fs::path& err) {
  const pid_t pid = StartVireo(args, err);
  bool killed = false;
  for (int poll = 0; poll < 20000 && !killed; ++poll) {
    if (fs::exists(watch))
      for (const auto& e : fs::recursive_directory_iterator(watch)) seen.insert(fs::relative(e.path(), watch).string());
    const int64_t pos = ReadPosition(pid, fs::canonical(input));
    if (pos > 0 && pos < size) {
      killed = ::kill(pid, SIGKILL) == 0;
      break;
    }
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) return false;  // done before it was caught
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!killed) {
    ExitStatus(pid);
    return false;
  }
  int raw = 0;
  EXPECT_EQ(::waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(raw));
  if (fs::exists(watch))
    for (const auto& e : fs::recursive_directory_iterator(watch)) seen.insert(fs::relative(e.path(), watch).string());
  return true;
}

// An add killed half way: the archive stays as it was, no temporary file ever shows in its
// folder (the new archive has no name until it is complete), and after the next update
// the folder holds exactly what it held before.
TEST(VireoUpdates, KilledAddLeavesTheArchiveAndNoTemporaryFile) {
  Temp t;
  std::ofstream(t / "small.txt") << "small\n";
  std::ofstream(t / "next.txt") << "next\n";
  const std::string zip = (t / "a.zip").string();
  ASSERT_EQ(Vireo("add -q " + Quote(zip) + " " + Quote((t / "small.txt").string())).Status, 0);
  const std::string before = ReadAll(zip);
  const std::set<std::string> files = {"a.zip", "big.bin", "next.txt", "small.txt"};
  Temp logs;
  bool killed = false;
  for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
    const size_t size = size_t(48 + 32 * attempt) << 20;  // larger while the add outruns the poll
    PutNoise(t / "big.bin", size, 3);
    std::set<std::string> seen;
    killed = KillWhileReading({"add", "-q", zip, (t / "big.bin").string()}, t / "big.bin",
                              static_cast<int64_t>(size), t.Dir(), seen, logs / "err");
    if (!killed) {
      fs::remove(zip);
      std::ofstream(zip, std::ios::binary) << before;
      continue;
    }
    seen.erase(".a.zip.vro-lock");  // the lock's sidecar: removed by the next update
    EXPECT_EQ(seen, files) << "a temporary file showed in the folder";
  }
  ASSERT_TRUE(killed) << "the add always finished before it could be killed";
  EXPECT_EQ(ReadAll(zip), before);
  EXPECT_EQ(Shell(t.Dir(), "unzip -tq a.zip"), 0);
  EXPECT_EQ(Vireo("add -q " + Quote(zip) + " " + Quote((t / "next.txt").string())).Status, 0);
  EXPECT_EQ(FolderNames(t.Dir()), files);
  EXPECT_EQ(Members(t / "a.zip"), (std::set<std::string>{"small.txt", "next.txt"}));
}

// An extraction killed half way leaves nothing in the target: the member being written has
// no name until it is complete.
TEST(VireoUpdates, KilledExtractionLeavesNoFileInTheTarget) {
  Temp t;
  Temp logs;
  bool killed = false;
  for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
    const size_t size = size_t(48 + 32 * attempt) << 20;
    PutNoise(t / "big.bin", size, 5);
    fs::remove(t / "big.zip");
    ASSERT_EQ(Shell(t.Dir(), "zip -q0 big.zip big.bin"), 0);
    fs::remove_all(t / "out");
    std::set<std::string> seen;
    killed = KillWhileReading({"extract", "-q", (t / "big.zip").string(), "-d", (t / "out").string()},
                              t / "big.zip", static_cast<int64_t>(size), t / "out", seen, logs / "err");
    if (killed) {
      EXPECT_TRUE(seen.empty()) << "a file showed in the target: " << *seen.begin();
    }
  }
  ASSERT_TRUE(killed) << "the extraction always finished before it could be killed";
}

}  // namespace
