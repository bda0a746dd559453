// Opening and listing through the contract: the plug-in object, every getter's value form,
// out-of-range indexes, a missing archive, IsFolder and comments.
#include <regex>
#include <nlohmann/json.hpp>

#include "tests/engine/ZipBuilder.h"
#include "tests/engine/targz_test_util.h"
#include "tests/plugin/PluginTestUtil.h"
#include "Plugins/Vireo/VireoPlugin.h"
#include "Plugins/Vireo/VireoShellInfo.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroError.h"

namespace {

using namespace plugintest;

// Manifest reads the sidecar "<archive>.expect.json" that sits beside each fixture and holds the
// expected members, in the same order the plug-in lists them.
nlohmann::json Manifest(const fs::path& archive) {
  std::ifstream f(archive.string() + ".expect.json");
  return nlohmann::json::parse(f);
}

std::string Backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(VireoPlugin, ExtensionListsAndANewObjectWithoutArchive) {
  TVireoPlugin* plugin = new TVireoPlugin;
  // Rel is a scope guard, so the plug-in is released even when an ASSERT below leaves the test
  // early.
  struct Rel { TVireoPlugin* p; ~Rel() { p->Release(); } } rel{plugin};
  // Each row pairs a pointer-to-member getter with its expected list, so one loop checks all three
  // extension lists.
  const struct { void (STDMETHODCALLTYPE TVireoPlugin::*get)(BSTR*); const char* want; } lists[] = {
      {&TVireoPlugin::GetSupportedExtensions, plat::kSupportedExtensions},
      {&TVireoPlugin::GetEditableExtensions, plat::kEditableExtensions},
      {&TVireoPlugin::GetViewableExtensions, plat::kViewableExtensions}};
  for (const auto& l : lists) {
    plat::BStr s;
    (plugin->*l.get)(s.out());
    EXPECT_EQ(s.str(), l.want);
    // Every list must end with CRLF.
    EXPECT_EQ(s.str().substr(s.str().size() - 2), "\r\n");
  }
  IBaseCompressedFile* cf = nullptr;
  plat::BStr ignored("x.zip");
  // CreateCompressedFile reports 1 and gives an object with no archive opened, so it lists zero
  // members.
  EXPECT_EQ(plugin->CreateCompressedFile(ignored.get(), &cf), 1);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->GetCount(), 0);
  IFolderQuery* fq = nullptr;
  // The same object must also answer IFolderQuery; that interface is released before the object
  // itself.
  EXPECT_EQ(cf->QueryInterface(IID_IFolderQuery, reinterpret_cast<void**>(&fq)), S_OK);
  fq->Release();
  cf->Release();
}

TEST(VireoCompressedFile, GettersGiveTheContractForms) {
  Scratch s;
  const fs::path zip = Fixtures() / "zip" / "zip_store.zip";
  Object o(s / "Vireo.ini");
  Open(o, zip);
  const nlohmann::json j = Manifest(zip);
  // The counts must match so that index i and manifest entry i describe the same member.
  ASSERT_EQ(o->GetCount(), static_cast<int32_t>(j["members"].size()));
  // A ratio is one to three digits and a percent sign, such as "50%"; a CRC is plain decimal
  // digits.
  const std::regex ratio("[0-9]{1,3}%"), decimal("[0-9]+");
  for (int32_t i = 0; i < o->GetCount(); ++i) {
    const auto& m = j["members"][static_cast<size_t>(i)];
    EXPECT_EQ(Name(o, i), Backslashed(m["name"].get<std::string>()));
    plat::BStr crc, r, method, type;
    o->GetCrc(i, crc.out());
    ASSERT_TRUE(std::regex_match(crc.str(), decimal)) << crc.str();
    // The plug-in gives the CRC in decimal and the manifest gives it in hex, so both are parsed to
    // numbers first; manifest "0000000a" requires the plug-in to say "10".
    EXPECT_EQ(std::stoul(crc.str()), std::stoul(m["crc32"].get<std::string>(), nullptr, 16));
    o->GetRatio(i, r.out());
    EXPECT_TRUE(std::regex_match(r.str(), ratio)) << r.str();
    // Both sizes start at 7, so a getter that writes nothing fails the check unless 7 happens to
    // be expected.
    uint32_t size = 7, packed = 7;
    o->GetUncompressedSize(i, &size);
    o->GetCompressedSize(i, &packed);
    EXPECT_EQ(size, m["size"].get<uint32_t>());
    // The packed size is checked only where the manifest records one.
    if (m.contains("packed_size")) {
      EXPECT_EQ(packed, m["packed_size"].get<uint32_t>());
    }
    o->GetMethod(i, method.out());
    // A folder may have an empty method, but a file must have one.
    if (!m["is_dir"].get<bool>()) {
      EXPECT_FALSE(method.str().empty());
    }
    o->GetFileType(i, type.out());
    const bool dir = m["is_dir"].get<bool>();
    int32_t icon = -1;
    o->GetImageIndex(i, &icon);
    // Image index 3 marks a folder and 0 marks a file.
    EXPECT_EQ(icon, dir ? 3 : 0);
    double date = 0;
    o->GetDate(i, &date);
    // Every member's date must be later than 1 Jan 1980 in the vro::EncodeDateTime encoding.
    EXPECT_GT(date, vro::EncodeDateTime(1980, 1, 1));
  }
  plat::BStr archive;
  o->GetArchiveName(archive.out());
  // The archive name comes back exactly as the path that was opened.
  EXPECT_EQ(archive.str(), zip.string());
}

TEST(VireoCompressedFile, FileTypeFallsBackToTheExtension) {
  const struct { const char* name; const char* want; } cases[] = {
      {"a.xyz", "XYZ File"}, {"docs\\noext", "File"}, {"d.ir\\x.Txt", "TXT File"}, {"x.", "File"}};
  for (const auto& c : cases) EXPECT_EQ(MemberFileType(c.name), c.want) << c.name;
}

TEST(VireoCompressedFile, AttributesAreFourBooleansInContractOrder) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, Fixtures() / "zip" / "pub_la_test_read_format_zip_msdos.zip");
  ASSERT_GT(o->GetCount(), 0);
  for (int32_t i = 0; i < o->GetCount(); ++i) {
    // Every flag starts at 9, so each one must be written as exactly 0 or 1.
    uint8_t ro = 9, hid = 9, arc = 9, sys = 9;
    EXPECT_EQ(o->GetAttributes(i, &ro, &hid, &arc, &sys), 0);
    // The raw attribute word uses the DOS bits: 1 read-only, 2 hidden, 4 system, 0x20 archive. The
    // outputs come in the order read-only, hidden, archive, system.
    const uint16_t a = o->Listing()[static_cast<size_t>(i)].Attributes;
    EXPECT_EQ(ro, (a & 1) ? 1 : 0);
    EXPECT_EQ(hid, (a & 2) ? 1 : 0);
    EXPECT_EQ(arc, (a & 0x20) ? 1 : 0);
    EXPECT_EQ(sys, (a & 4) ? 1 : 0);
  }
}

TEST(VireoCompressedFile, OutOfRangeIndexesLeaveOutputsEmpty) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, Fixtures() / "zip" / "zip_store.zip");
  // The indexes cover negative values, exactly the count, far past the end and both int32
  // extremes.
  for (int32_t i : {-2, -1, o->GetCount(), o->GetCount() + 1000, INT32_MIN, INT32_MAX}) {
    // Every string starts as "stale", so the test can see that an out-of-range getter clears it to
    // null instead of leaving it.
    plat::BStr name("stale"), type("stale"), method("stale"), ratio("stale"), crc("stale");
    EXPECT_EQ(o->GetFileName(i, name.out()), 0);
    EXPECT_EQ(o->GetFileType(i, type.out()), 0);
    EXPECT_EQ(o->GetMethod(i, method.out()), 0);
    EXPECT_EQ(o->GetRatio(i, ratio.out()), 0);
    EXPECT_EQ(o->GetCrc(i, crc.out()), 0);
    for (const plat::BStr* b : {&name, &type, &method, &ratio, &crc}) EXPECT_EQ(b->get(), nullptr);
    // Every number starts nonzero, and each getter must still return 0 and zero its output.
    int32_t icon = 5;
    uint32_t size = 5, packed = 5;
    double date = 5;
    uint8_t ro = 1, hid = 1, arc = 1, sys = 1;
    EXPECT_EQ(o->GetImageIndex(i, &icon), 0);
    EXPECT_EQ(o->GetUncompressedSize(i, &size), 0);
    EXPECT_EQ(o->GetCompressedSize(i, &packed), 0);
    EXPECT_EQ(o->GetDate(i, &date), 0);
    EXPECT_EQ(o->GetAttributes(i, &ro, &hid, &arc, &sys), 0);
    EXPECT_EQ(icon, 0);
    // All six are unsigned and must each be zero, so their sum must be 0u.
    EXPECT_EQ(size + packed + ro + hid + arc + sys, 0u);
    EXPECT_EQ(date, 0);
  }
}

TEST(VireoCompressedFile, MissingArchiveGivesAnEmptyListingAndAFatalReport) {
  Scratch s;
  Object o(s / "Vireo.ini");
  // The file name contains a space, and the file does not exist.
  Open(o, s / "no such.zip");
  EXPECT_EQ(o->GetCount(), 0);
  EXPECT_TRUE(o->LastReport().Fatal);
  ASSERT_FALSE(o->LastReport().Failures.empty());
  // The first failure must carry E_FILENOTFOUND.
  EXPECT_EQ(o->LastReport().Failures[0].Code, E_FILENOTFOUND);
  plat::BStr name;
  o->GetArchiveName(name.out());
  // The archive name is reported even though opening failed.
  EXPECT_EQ(name.str(), (s / "no such.zip").string());
}

TEST(VireoCompressedFile, AGzipOfSeveralMembersIsOneRowFromArchiveAndCache) {
  Scratch s;
  const std::string text = "first part\nsecond part\nthird\n";
  // The split points 11 and 23 fall right after "first part\n" and "second part\n", so the gzip
  // holds three pieces of one text.
  const auto bytes = targztest::GzipPieces({text.begin(), text.end()}, {11, 23}, "three.txt");
  targztest::WriteFile((s / "three.gz").string(), bytes);
  Object o(s / "Vireo.ini");
  // The same object opens the file twice: the first pass reads the archive and the second should
  // use the cache. Both passes must show one row with the whole text's size and the whole file's
  // size.
  for (int open = 0; open < 2; ++open) {
    Open(o, s / "three.gz");
    ASSERT_EQ(o->GetCount(), 1);
    const TFile& f = o->Listing()[0];
    EXPECT_EQ(f.FileName, "three.txt");
    EXPECT_EQ(f.UncompressedSize, text.size());
    EXPECT_EQ(f.CompressedSize, bytes.size());
  }
  // Exactly one cache read shows that the second open came from the cache.
  EXPECT_EQ(o->CacheReads(), 1);
}

TEST(VireoCompressedFile, NotAnArchiveIsFatal) {
  Scratch s;
  // A ".zip" name alone does not make a file an archive.
  WriteAll(s / "plain.zip", "this is only text, no archive at all\n");
  Object o(s / "Vireo.ini");
  Open(o, s / "plain.zip");
  EXPECT_EQ(o->GetCount(), 0);
  EXPECT_TRUE(o->LastReport().Fatal);
}

// A zip whose directory cannot be used (here: ten million entries claimed for one) says that
// it is damaged and lists what its local headers hold; no event is missing for it.
TEST(VireoCompressedFile, DamagedZipDirectoryIsReportedAsSuch) {
  Scratch s;
  ziptest::Options huge;
  huge.zip64End = true;
  // The delta is added to the one real entry, so the directory claims 1 + 9,999,999 = 10,000,000
  // entries.
  huge.entryCountDelta = 10'000'000 - 1;
  const std::vector<uint8_t> z = ziptest::Build({{"a.txt", "alpha"}}, huge);
  WriteAll(s / "count.zip", std::string(z.begin(), z.end()));
  Object o(s / "Vireo.ini");
  Open(o, s / "count.zip");
  // The one member is still found, from its local header.
  EXPECT_EQ(o->GetCount(), 1);
  std::vector<int32_t> codes;
  for (const TVireoFailure& f : o->LastReport().Failures) codes.push_back(f.Code);
  // Exactly one failure is reported, and it is E_BADHEADER.
  EXPECT_EQ(codes, std::vector<int32_t>{E_BADHEADER});
}

TEST(VireoCompressedFile, IsFolderFindsFolderMembersOnly) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, Fixtures() / "zip" / "zip_store.zip");
  const struct { const char* name; bool folder; } cases[] = {
      {"data\\", true}, {"  DATA\\ ", true}, {"emptydir\\", true}, {"one.txt", false}, {"nothing\\", false}};
  for (const auto& c : cases) EXPECT_EQ(o->IsFolder(c.name), c.folder ? 1 : 0) << c.name;
  EXPECT_EQ(o->IsFolder(nullptr), 0);
}

TEST(VireoCompressedFile, CommentsOfArchiveAndMembers) {
  Scratch s;
  Object o(s / "Vireo.ini");
  const fs::path zip = Fixtures() / "zip" / "zip_comments.zip";
  Open(o, zip);
  plat::BStr archive;
  // Index -1 asks for the archive's own comment.
  EXPECT_EQ(o->GetComment(-1, archive.out()), 0);
  EXPECT_EQ(archive.str(), "Archive comment line 1\r\nArchive comment line 2\r\n");
  const nlohmann::json j = Manifest(zip);
  int checked = 0;
  for (int32_t i = 0; i < o->GetCount(); ++i) {
    const auto& m = j["members"][static_cast<size_t>(i)];
    plat::BStr c;
    o->GetComment(i, c.out());
    // A member with no "comment" in the manifest must answer an empty string.
    EXPECT_EQ(c.str(), m.value("comment", std::string())) << Name(o, i);
    // Exactly two members have comments, which shows the loop really checked comment text.
    checked += m.contains("comment");
  }
  EXPECT_EQ(checked, 2);
  // A type without comments answers empty.
  Open(o, Fixtures() / "tar" / "gnutar_gnu.tar");
  // The string starts as "x", so the test can see the tar's comment cleared to null after the same
  // object reopens a tar.
  plat::BStr none("x");
  o->GetComment(-1, none.out());
  EXPECT_EQ(none.get(), nullptr);
}

TEST(VireoCompressedFile, CreateArchiveWritesTheBlankOfItsType) {
  Scratch s;
  const struct { const char* name; size_t size; } cases[] = {
      {"new.zip", 22}, {"NEW.JAR", 22}, {"new.cab", 66}, {"new.tar", 0}, {"new.lzh", 0}};
  for (const auto& c : cases) {
    // A fresh object for each case keeps one case's state out of the next.
    Object o(s / "Vireo.ini");
    plat::BStr name((s / c.name).string());
    EXPECT_EQ(o->CreateArchive(name.get(), -1), 0);
    EXPECT_EQ(fs::file_size(s / c.name), c.size) << c.name;
    // Name(o, 0) appears only in the message, to show a stray row if one exists.
    EXPECT_EQ(o->GetCount(), 0) << c.name << " " << Name(o, 0);
  }
  const std::string zip = ReadAll(s / "new.zip");
  // The zip blank is just an end-of-central-directory record: its signature followed by all-zero
  // fields.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(zip.find_first_not_of('\0', 4), std::string::npos);
  // The cab blank starts with its "MSCF" signature.
  EXPECT_EQ(ReadAll(s / "new.cab").substr(0, 4), "MSCF");
}

// A streamed listing hands out, in order, the records OpenArchive keeps (all but the shell's
// icon and type), keeps none of them, leaves the cache file alone, and reports a file that
// is no archive without starting.
TEST(VireoCompressedFile, StreamedListingGivesTheRecordsOpenKeeps) {
  Scratch s;
  // A missing fixture is reported as a failure, but the remaining formats are still checked.
  for (const char* rel : {"zip/zip_store.zip", "lzh/jlha_lh5_h1.lzh", "tar/gnutar_gnu.tar", "arj/arj_m0_store.arj", "gz/7z_gzip.gz"}) {
    const fs::path archive = Fixtures() / rel;
    if (!fs::exists(archive)) {
      ADD_FAILURE() << "missing fixture " << archive;
      continue;
    }
    Object kept(s / "none.ini");
    // The reference object has no cache file, so it lists straight from the archive.
    kept->SetCacheFile({});
    Open(kept, archive);
    ASSERT_GT(kept->GetCount(), 0) << rel;
    Object streamed(s / "Vireo.ini");
    std::vector<TFile> got;
    int starts = 0;
    TVireoCompressedFile::TListingSink sink;
    // Start must fire exactly once, before any member arrives, and the archive type must already
    // be known and match the reference.
    sink.Start = [&] {
      ++starts;
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(streamed->ArcType(), kept->ArcType());
    };
    sink.Member = [&](const TFile& f) { got.push_back(f); };
    streamed->ListArchive(archive.string(), sink);
    EXPECT_FALSE(streamed->LastReport().Fatal) << rel;
    EXPECT_EQ(starts, 1);
    // Streaming hands records to the sink and keeps none, so the count stays 0.
    EXPECT_EQ(streamed->GetCount(), 0);
    EXPECT_FALSE(fs::exists(s / "Vireo.ini"));
    const TListing& want = kept->Listing();
    ASSERT_EQ(got.size(), want.size()) << rel;
    for (size_t i = 0; i < got.size(); ++i) {
      const TFile &a = got[i], &b = want[i];
      EXPECT_EQ(a.FileName, b.FileName);
      EXPECT_EQ(a.CompressedSize, b.CompressedSize);
      EXPECT_EQ(a.UncompressedSize, b.UncompressedSize);
      EXPECT_EQ(a.Date, b.Date);
      EXPECT_EQ(a.Attributes, b.Attributes);
      EXPECT_EQ(a.Method, b.Method);
      EXPECT_EQ(a.Ratio, b.Ratio);
      EXPECT_EQ(a.Crc, b.Crc);
      EXPECT_EQ(a.Encrypted, b.Encrypted);
    }
  }
  // For a file that is no archive, Start never fires and the report is fatal.
  WriteAll(s / "text.zip", "no archive here\n");
  Object o(s / "Vireo.ini");
  bool started = false;
  TVireoCompressedFile::TListingSink sink;
  sink.Start = [&] { started = true; };
  o->ListArchive((s / "text.zip").string(), sink);
  EXPECT_FALSE(started);
  EXPECT_TRUE(o->LastReport().Fatal);
}

}  // namespace
