// Vireo.dll as the shell library meets it: registered by regsvr32, found through a
// plugins.ini entry, and driven only through COM (IBasePlugin, IBaseCompressedFile) on real
// fixture archives. What the portable objects do in detail is covered natively; here the
// point is the library: registration, class factories, BSTRs across the module boundary,
// its resources, the cache file beside it and the stubs beside it.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/FixtureManifest.h"
#include "tests/engine/ZipBuilder.h"
#include "common/BasePlugin.h"
#include "common/ComRef.h"
#include "common/Platform.h"

namespace fs = std::filesystem;
using plat::BStr;
using plat::ComRef;

namespace {

// Reads the string's bytes as UTF-8, so non-ASCII names reach the file system intact.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
// The path back as UTF-8 bytes, the form the library's BSTR arguments are built from here.
std::string Str(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The build supplies the library's path; make_preferred turns forward slashes into backslashes,
// and the filename part is what GetModuleHandleW looks up later.
const fs::path kDll = fs::path(ORV_VIREO_DLL).make_preferred();

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
// Truncates any existing file, so the file holds exactly these bytes afterwards.
void Save(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Splits on LF and drops every CR, keeping empty lines in the middle but not a final empty piece:
// "a\r\n\r\nb\r\n" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The library reports member names with backslashes, while the manifests use forward slashes.
std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}
// Manifest names as the extraction writes them: "./" prefixes belong to no file.
std::string Normalised(std::string name) {
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  // "././a.txt" becomes "a.txt"; a name that was only "./" becomes empty and is skipped by
  // ExpectTreeMatches.
  return name;
}

// Keeps the result of CoInitializeEx, so the destructor balances only a successful call; both the
// fixture and the extra thread of the cache test use it.
struct Apartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~Apartment() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

// A fresh folder in the temporary folder, removed with everything below it.
struct WorkDir {
  fs::path path;
  WorkDir() {
    // The process id and a per-process serial keep folders of parallel test processes, and of
    // successive fixtures in one process, apart.
    static int serial = 0;
    path = U8(plat::TempDirectory()) /
           ("orv_vireo_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial));
    std::error_code ec;
    // Errors go to ec and are ignored: the folder may not exist yet.
    fs::remove_all(path, ec);
    fs::create_directories(path, ec);
  }
  // Every entry gets normal attributes before removal, so no read-only or hidden file left by a
  // copy or by the library is in the way; errors go to ec, so the destructor never throws.
  ~WorkDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
  }
  // Joins a UTF-8 name under the folder.
  fs::path operator/(const std::string& name) const { return path / U8(name); }
  // A writable copy of a (read-only) fixture, so that nothing the library writes can
  // touch the original.
  fs::path Copy(const std::string& fixturePath) const {
    const fs::path from = U8(ORV_FIXTURES) / U8(fixturePath);
    const fs::path to = path / from.filename();
    // A fixture copied by an earlier call of the same test is overwritten.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The copy loses the fixture's read-only attribute, so the library can rewrite it in place.
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    return to;
  }
};

template <class I>
ComRef<I> Create(const CLSID& clsid) {
  // Created with the interface id matching I; a failure is reported by EXPECT and leaves the
  // returned ComRef empty.
  ComRef<I> r;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, plat::InterfaceId<I>::get(),
                             reinterpret_cast<void**>(r.Put())),
            S_OK);
  return r;
}

ComRef<IBaseCompressedFile> NewFile() { return Create<IBaseCompressedFile>(CLSID_VireoCompressedFile); }

void Open(const ComRef<IBaseCompressedFile>& f, const fs::path& archive) {
  BStr name(Str(archive));
  // OpenArchive reports success with 0.
  ASSERT_EQ(f->OpenArchive(name.get()), 0);
}

// Member i's name as UTF-8 text.
std::string Name(const ComRef<IBaseCompressedFile>& f, int32_t i) {
  BStr s;
  f->GetFileName(i, s.out());
  return s.str();
}

std::vector<std::string> Names(const ComRef<IBaseCompressedFile>& f) {
  std::vector<std::string> out;
  // GetCount is asked again on each pass, so the list follows the object's current listing.
  for (int32_t i = 0; i < f->GetCount(); ++i) out.push_back(Name(f, i));
  return out;
}

// The wide text of a BSTR, embedded characters and all.
std::wstring Wide(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

// TDateTime of a manifest time "YYYY-MM-DDTHH:MM:SS".
double ManifestDate(const std::string& iso) {
  // Reads the fields at fixed offsets of "YYYY-MM-DDTHH:MM:SS": year at 0, month at 5, day at 8,
  // hour at 11, minute at 14, second at 17. SystemTimeToVariantTime then gives days since 30
  // December 1899, with the time of day as the fraction.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(std::stoi(iso.substr(0, 4)));
  st.wMonth = static_cast<WORD>(std::stoi(iso.substr(5, 2)));
  st.wDay = static_cast<WORD>(std::stoi(iso.substr(8, 2)));
  st.wHour = static_cast<WORD>(std::stoi(iso.substr(11, 2)));
  st.wMinute = static_cast<WORD>(std::stoi(iso.substr(14, 2)));
  st.wSecond = static_cast<WORD>(std::stoi(iso.substr(17, 2)));
  double d = 0;
  SystemTimeToVariantTime(&st, &d);
  return d;
}

// Percent saved, rounded half to even; 0 for empty or grown members.
std::string ExpectedRatio(uint64_t size, uint64_t packed) {
  // A member that did not shrink saves nothing, and an empty one would divide by zero.
  if (size == 0 || packed >= size) return "0%";
  // Worked case: size 1000, packed 625 gives num 37500, q 37 and remainder 500.
  const uint64_t num = (size - packed) * 100;
  uint64_t q = num / size;
  const uint64_t r2 = (num % size) * 2;
  // r2 is twice the remainder. In the case above r2 is 1000, equal to size, an exact half, and q
  // 37 is odd, so q becomes 38 and the answer is "38%"; packed 635 gives q 36 with the same half,
  // even, so it stays "36%".
  if (r2 > size || (r2 == size && (q & 1))) ++q;
  return std::to_string(q) + "%";
}

// Every file member of the manifest is under `out` with its SHA-256.
void ExpectTreeMatches(const nlohmann::json& manifest, const fs::path& out) {
  int files = 0;
  // Walks the manifest's members in order: directories only need to exist, files must match the
  // recorded SHA-256.
  for (const auto& m : manifest["members"]) {
    const std::string name = Normalised(m["name"].get<std::string>());
    // An empty name after normalising names no file or folder, so it is skipped.
    if (name.empty()) continue;
    const fs::path p = out / U8(name);
    if (m["is_dir"].get<bool>()) {
      EXPECT_TRUE(fs::is_directory(p)) << name;
      continue;
    }
    const std::string data = Load(p);
    EXPECT_EQ(fixture::Sha256Hex(std::vector<uint8_t>(data.begin(), data.end())), m["sha256"].get<std::string>())
        << name;
    ++files;
  }
  // At least one file must have been compared, so an empty output cannot pass against a manifest
  // of only folders.
  EXPECT_GT(files, 0);
}

class VireoDll : public ::testing::Test {
 protected:
  // Members are built before SetUp, in order, so the apartment exists first and the work folder is
  // removed before it ends.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment_.hr)); }
  Apartment apartment_;
  WorkDir dir_;
};

// ---- the library as a COM server ----------------------------------------------------------

std::wstring RegText(const std::wstring& key, const wchar_t* value = nullptr) {
  // The same registry reader as in the other Windows tests: "<missing>" on any failure.
  wchar_t buf[1024] = {};
  DWORD bytes = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return buf;
}
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST_F(VireoDll, RegistersBothClassesTheirProgIDsAndTheTypeLibraries) {
  const struct {
    const CLSID* clsid;
    const char* progId;
  } classes[] = {{&CLSID_VireoPlugin, "Vireo.VireoPlugin"}, {&CLSID_VireoCompressedFile, "Vireo.VireoCompressedFile"}};
  for (const auto& c : classes) {
    const std::wstring key = L"CLSID\\" + W(plat::GuidToString(*c.clsid));
    // fs::equivalent compares the files themselves, so differences in case or path form in the
    // registered value do not matter, but both paths must exist.
    EXPECT_TRUE(fs::equivalent(fs::path(RegText(key + L"\\InprocServer32")), kDll)) << c.progId;
    EXPECT_EQ(RegText(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(RegText(key + L"\\ProgID"), W(c.progId));
    // The ProgID must lead back to the same CLSID, both through the registry value and through
    // CLSIDFromProgID below.
    EXPECT_EQ(RegText(W(c.progId) + L"\\CLSID"), W(plat::GuidToString(*c.clsid)));
    CLSID fromProgId{};
    EXPECT_EQ(CLSIDFromProgID(W(c.progId).c_str(), &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, *c.clsid)) << c.progId;
  }

  ITypeLib* lib = nullptr;
  // Loaded as version 1.0 for locale 0x0409, the values the attributes below must report.
  ASSERT_EQ(LoadRegTypeLib(LIBID_Vireo, 1, 0, 0x0409, &lib), S_OK);
  BSTR help = nullptr;
  EXPECT_EQ(lib->GetDocumentation(-1, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Wide(help), L"Vireo Library");
  SysFreeString(help);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  lib->ReleaseTLibAttr(attr);
  for (const CLSID* c : {&CLSID_VireoPlugin, &CLSID_VireoCompressedFile}) {
    ITypeInfo* info = nullptr;
    // Both classes must appear in the library as coclasses, not only in the registry.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(*c, &info), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    info->ReleaseTypeAttr(ta);
    info->Release();
  }
  lib->Release();
  BSTR path = nullptr;
  // For a library embedded as a resource, the registered path is the DLL's path followed by the
  // resource index as one more path part.
  ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_Vireo, 1, 0, 0x0409, &path), S_OK);
  // The library itself, with the index of its TYPELIB resource.
  EXPECT_EQ(fs::path(Wide(path)).filename(), "1");
  EXPECT_TRUE(fs::equivalent(fs::path(Wide(path)).parent_path(), kDll));
  SysFreeString(path);
  // The base library must be registered as well, at version 1.0 with locale 0.
  ASSERT_EQ(LoadRegTypeLib(LIBID_base, 1, 0, 0, &lib), S_OK);
  lib->Release();
}

// The shell library's way in: plugins.ini sections in file order, the GUID value of each
// turned into a CLSID, the object made through COM; a section whose class is not there is
// passed over.
TEST_F(VireoDll, PluginsIniEntryMakesThePluginAndItsCompressedFiles) {
  const fs::path ini = dir_ / "plugins.ini";
  // The first section's class is expected to be absent, so its creation fails and the loop must go
  // on to the second section.
  Save(ini,
       "[Gone]\r\nGUID={0BADC0DE-0000-4000-8000-000000000001}\r\n"
       "[Vireo]\r\nGUID={065354F2-0925-413C-9D7F-3E408D8CC1E8}\r\n");
  wchar_t sections[512] = {};
  // The section names come back as a double-null list: each name ends in a null, and an empty name
  // ends the list.
  ASSERT_GT(GetPrivateProfileSectionNamesW(sections, 512, ini.c_str()), 0u);
  ComRef<IBasePlugin> plugin;
  std::vector<std::wstring> tried;
  // Stops at the first section whose class can be created, and not before, as the tried list
  // checks.
  for (const wchar_t* s = sections; *s && !plugin; s += wcslen(s) + 1) {
    wchar_t guid[64] = {};
    GetPrivateProfileStringW(s, L"GUID", L"", guid, 64, ini.c_str());
    tried.push_back(s);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(guid, &clsid), S_OK) << Str(guid);
    // Reset drops whatever a failed creation may have left in the slot.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBasePlugin,
                                reinterpret_cast<void**>(plugin.Put()))))
      plugin.Reset();
  }
  ASSERT_TRUE(plugin);
  EXPECT_EQ(tried, (std::vector<std::wstring>{L"Gone", L"Vireo"}));

  // The extension lists, byte for byte: CR LF after every entry, the last one too.
  const struct {
    void (STDMETHODCALLTYPE IBasePlugin::*get)(BSTR*);
    std::wstring want;
  } lists[] = {
      {&IBasePlugin::GetSupportedExtensions,
       L".arc\r\n.ace\r\n.arj\r\n.bh\r\n.cab\r\n.gz\r\n.jar\r\n.lha\r\n.lhz\r\n.rar\r\n.tar\r\n.tar.gz\r\n.zoo\r\n"
       L".zip\r\n"},
      {&IBasePlugin::GetEditableExtensions, L".bh\r\n.cab\r\n.jar\r\n.lha\r\n.lhz\r\n.tar.gz\r\n.zip\r\n"},
      {&IBasePlugin::GetViewableExtensions, L".arc\r\n.ace\r\n.arj\r\n.gz\r\n.rar\r\n.tar.gz\r\n.zoo\r\n"},
  };
  // Each list is compared as wide text taken at its full BSTR length, so a stray embedded
  // character or a wrong length prefix would show.
  for (const auto& l : lists) {
    BStr s;
    (plugin.Get()->*l.get)(s.out());
    EXPECT_EQ(Wide(s.get()), l.want);
  }

  BStr archive("C:\\somewhere\\x.zip");
  IBaseCompressedFile* raw = nullptr;
  // CreateCompressedFile returns 1 and hands out a new archive object in raw.
  EXPECT_EQ(plugin->CreateCompressedFile(archive.get(), &raw), 1);
  const auto file = ComRef<IBaseCompressedFile>::Attach(raw);
  ASSERT_TRUE(file);
  // The new object is not bound to the archive name it was given: it lists nothing and reports an
  // empty archive name.
  EXPECT_EQ(file->GetCount(), 0);
  BStr none;
  file->GetArchiveName(none.out());
  EXPECT_EQ(none.str(), "");
  // The archive object also answers for IFolderQuery but not for the plug-in interface.
  EXPECT_TRUE(file.As<IFolderQuery>());
  EXPECT_FALSE(file.As<IBasePlugin>());

  // The compressed-file class by its own CLSID and ProgID, as any client may ask.
  EXPECT_TRUE(NewFile());
  CLSID byProgId{};
  // CLSIDFromString resolves the ProgID as well as a braced GUID.
  ASSERT_EQ(CLSIDFromString(L"Vireo.VireoCompressedFile", &byProgId), S_OK);
  EXPECT_TRUE(Create<IBaseCompressedFile>(byProgId));
}

// The empty-archive templates are the library's own RCDATA resources, and CreateArchive
// writes exactly those bytes (nothing at all for other types).
TEST_F(VireoDll, CreateArchiveWritesTheLibrarysBlankResources) {
  // Mapped as a data file, so its resources can be read without running the library's code.
  HMODULE data = LoadLibraryExW(kDll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // A missing resource gives "<missing>", which fails the comparison with readable text.
  auto resource = [&](const wchar_t* name) {
    HRSRC r = FindResourceW(data, name, reinterpret_cast<LPCWSTR>(RT_RCDATA));
    if (!r) return std::string("<missing>");
    const char* p = static_cast<const char*>(LockResource(LoadResource(data, r)));
    return std::string(p, SizeofResource(data, r));
  };
  // 22 bytes: the ZIP end-of-central-directory signature and 18 zero bytes, a ZIP with no entries
  // and no comment.
  const std::string zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // The cabinet's bytes as they are published for an empty cabinet.
  const unsigned char cabBytes[66] = {
      0x4D, 0x53, 0x43, 0x46, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD8, 0x30,
      0xDA, 0x91, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string cab(reinterpret_cast<const char*>(cabBytes), sizeof cabBytes);
  const struct {
    const char* file;
    const wchar_t* resource;
    std::string bytes;
  } cases[] = {{"new.zip", L"BLANK_ZIP", zip}, {"NEW2.JAR", L"BLANK_JAR", zip}, {"new.cab", L"BLANK_CAB", cab},
               {"new.tar", nullptr, ""},        {"new.lzh", nullptr, ""}};
  // The JAR case expects the same bytes as the ZIP one, found under its own resource name and
  // written for an upper-case file name; .tar and .lzh have no template and must come out empty.
  for (const auto& c : cases) {
    if (c.resource) {
      EXPECT_EQ(resource(c.resource), c.bytes) << c.file;
    }
    const fs::path target = dir_ / c.file;
    // Filled beforehand, so a CreateArchive that skipped writing would leave "old contents"
    // behind.
    Save(target, "old contents");
    auto f = NewFile();
    BStr name(Str(target));
    EXPECT_EQ(f->CreateArchive(name.get(), 0), 0);
    EXPECT_EQ(Load(target), c.bytes) << c.file;
    EXPECT_EQ(f->GetCount(), 0) << c.file;
    BStr back;
    f->GetArchiveName(back.out());
    // The object is now bound to the new archive's path.
    EXPECT_EQ(back.str(), Str(target));
  }
  FreeLibrary(data);
}

// A stale listing cache beside the library is gone once the library is in use.
TEST_F(VireoDll, LoadingTheLibraryDropsAnOldListingCache) {
  // The cache is dropped when the library loads, so the check needs a process in which the library
  // is not yet loaded.
  ASSERT_EQ(GetModuleHandleW(kDll.filename().c_str()), nullptr) << "each test runs in a process of its own";
  // The cache is the library's own path with the .ini extension.
  const fs::path cache = fs::path(kDll).replace_extension(".ini");
  Save(cache, "C:\\old.zip\r\n1\r\n1\r\n0\r\n");
  auto f = NewFile();
  ASSERT_TRUE(f);
  // Creating the first object loads the library, and by then the cache is gone.
  EXPECT_FALSE(fs::exists(cache));
}

// ---- listing --------------------------------------------------------------------------------

TEST_F(VireoDll, GettersGiveTheContractForms) {
  const fs::path zip = U8(ORV_FIXTURES) / "zip" / "zip_deflate_fast.zip";
  const nlohmann::json j = fixture::Manifest(zip);
  auto f = NewFile();
  Open(f, zip);
  // The library lists the members in the manifest's order, so index i of both describes the same
  // member.
  ASSERT_EQ(f->GetCount(), static_cast<int32_t>(j["members"].size()));
  for (int32_t i = 0; i < f->GetCount(); ++i) {
    const auto& m = j["members"][static_cast<size_t>(i)];
    const bool dir = m["is_dir"].get<bool>();
    const std::string want = Backslashed(m["name"].get<std::string>());
    EXPECT_EQ(Name(f, i), want);
    // 7 is a start value, so a getter that wrote nothing would show.
    uint32_t size = 7, packed = 7;
    f->GetUncompressedSize(i, &size);
    f->GetCompressedSize(i, &packed);
    EXPECT_EQ(size, m["size"].get<uint32_t>()) << want;
    EXPECT_EQ(packed, m["packed_size"].get<uint32_t>()) << want;
    BStr crc, ratio, method, type;
    f->GetCrc(i, crc.out());
    // The manifest keeps the CRC as hexadecimal text while the library answers in decimal:
    // "0000001f" must come back as "31".
    EXPECT_EQ(crc.str(), std::to_string(std::stoul(m["crc32"].get<std::string>(), nullptr, 16))) << want;
    f->GetRatio(i, ratio.out());
    EXPECT_EQ(ratio.str(), ExpectedRatio(size, packed)) << want;
    f->GetMethod(i, method.out());
    if (!dir) {
      // Directory members may have no method; every file member must name one.
      EXPECT_FALSE(method.str().empty()) << want;
    }
    f->GetFileType(i, type.out());
    EXPECT_FALSE(type.str().empty()) << want;
    double date = 0;
    f->GetDate(i, &date);
    // Within two seconds, the resolution of ZIP's DOS timestamps, expressed as a fraction of a
    // day.
    EXPECT_NEAR(date, ManifestDate(m["mtime"].get<std::string>()), 2.0 / 86400) << want;
  }
  BStr name;
  f->GetArchiveName(name.out());
  EXPECT_EQ(name.str(), Str(zip));
  EXPECT_EQ(f->CloseArchive(), 0);
}

// The four Booleans come in the order ReadOnly, Hidden, Archive, System, one byte each.
TEST_F(VireoDll, AttributesAreFourOneByteBooleansInContractOrder) {
  const struct {
    const char* name;
    uint32_t attr;
    uint8_t ro, hidden, archive, system;
  } cases[] = {{"ro.txt", 0x01, 1, 0, 0, 0},  {"hidden.txt", 0x02, 0, 1, 0, 0}, {"system.txt", 0x04, 0, 0, 0, 1},
               {"arch.txt", 0x20, 0, 0, 1, 0}, {"all.txt", 0x27, 1, 1, 1, 1},   {"none.txt", 0x00, 0, 0, 0, 0}};
  std::vector<ziptest::Member> members;
  for (const auto& c : cases) {
    // Each member holds the single byte "x".
    members.emplace_back(c.name, std::string("x"));
    members.back().madeBy = 20;  // MS-DOS attributes
    members.back().extAttr = c.attr;
  }
  const std::vector<uint8_t> bytes = ziptest::Build(members);
  const fs::path zip = dir_ / "attributes.zip";
  Save(zip, std::string(bytes.begin(), bytes.end()));
  auto f = NewFile();
  Open(f, zip);
  ASSERT_EQ(f->GetCount(), static_cast<int32_t>(std::size(cases)));
  for (int32_t i = 0; i < f->GetCount(); ++i) {
    const auto& c = cases[i];
    // Whole bytes around each Boolean: a wider store would show in the neighbours.
    uint8_t out[4][3];
    // 0xAA guard bytes surround each Boolean, so a write wider than one byte would change a
    // neighbour.
    std::memset(out, 0xAA, sizeof out);
    // Each pointer aims at the middle byte of its three-byte row.
    EXPECT_EQ(f->GetAttributes(i, &out[0][1], &out[1][1], &out[2][1], &out[3][1]), 0);
    EXPECT_EQ(Name(f, i), c.name);
    const uint8_t want[4] = {c.ro, c.hidden, c.archive, c.system};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out[k][1], want[k]) << c.name << " Boolean " << k;
      EXPECT_EQ(out[k][0], 0xAA);
      EXPECT_EQ(out[k][2], 0xAA);
    }
  }
}

TEST_F(VireoDll, OutOfRangeIndexesAndAMissingArchiveGiveEmptyAnswers) {
  auto f = NewFile();
  Open(f, U8(ORV_FIXTURES) / "zip" / "zip_comments.zip");
  const int32_t count = f->GetCount();
  ASSERT_GT(count, 0);
  // Negative indexes, indexes just past and far past the end, and both int32_t extremes.
  for (int32_t i : {-2, -1, count, count + 1000, INT32_MIN, INT32_MAX}) {
    BStr name, type, method, ratio, crc;
    EXPECT_EQ(f->GetFileName(i, name.out()), 0);
    EXPECT_EQ(f->GetFileType(i, type.out()), 0);
    EXPECT_EQ(f->GetMethod(i, method.out()), 0);
    EXPECT_EQ(f->GetRatio(i, ratio.out()), 0);
    EXPECT_EQ(f->GetCrc(i, crc.out()), 0);
    // A bad index leaves every text result null, not an empty string.
    for (const BStr* b : {&name, &type, &method, &ratio, &crc}) EXPECT_EQ(b->get(), nullptr) << i;
    // Non-zero start values, so the check below proves each number result is cleared.
    int32_t icon = 5;
    uint32_t size = 5, packed = 5;
    double date = 5;
    uint8_t ro = 1, hid = 1, arc = 1, sys = 1;
    EXPECT_EQ(f->GetImageIndex(i, &icon), 0);
    EXPECT_EQ(f->GetUncompressedSize(i, &size), 0);
    EXPECT_EQ(f->GetCompressedSize(i, &packed), 0);
    EXPECT_EQ(f->GetDate(i, &date), 0);
    EXPECT_EQ(f->GetAttributes(i, &ro, &hid, &arc, &sys), 0);
    EXPECT_EQ(icon, 0) << i;
    // All of these are unsigned, so a sum of zero means each was set to zero.
    EXPECT_EQ(size + packed + ro + hid + arc + sys, 0u) << i;
    EXPECT_EQ(date, 0) << i;
  }
  // Rebinding to a file that does not exist drops the old listing.
  const fs::path missing = dir_ / "no such archive.zip";
  // Binding to a missing file still reports success, but lists nothing.
  Open(f, missing);
  EXPECT_EQ(f->GetCount(), 0);
  EXPECT_EQ(Name(f, 0), "");
  BStr name;
  f->GetArchiveName(name.out());
  EXPECT_EQ(name.str(), Str(missing));
  // Binding does not create the archive.
  EXPECT_FALSE(fs::exists(missing));
}

// ---- operations -----------------------------------------------------------------------------

class VireoDllExtract : public VireoDll, public ::testing::WithParamInterface<const char*> {};

TEST_P(VireoDllExtract, ModeTenReproducesTheFixtureOverStaleFiles) {
  const fs::path archive = U8(ORV_FIXTURES) / U8(GetParam());
  const nlohmann::json j = fixture::Manifest(archive);
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  // A stale file where the first file member goes: mode 10 replaces it without asking.
  for (const auto& m : j["members"]) {
    if (m["is_dir"].get<bool>()) continue;
    const fs::path stale = out / U8(Normalised(m["name"].get<std::string>()));
    fs::create_directories(stale.parent_path());
    Save(stale, "stale contents that must go");
    break;
  }
  auto f = NewFile();
  Open(f, archive);
  ASSERT_GT(f->GetCount(), 0);
  BStr all("*"), dest(Str(out));
  // "*" selects every member.
  EXPECT_EQ(f->Extract(all.get(), dest.get(), 1, 10), 0);
  ExpectTreeMatches(j, out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VireoDllExtract,
                         ::testing::Values("zip/zip_deflate_fast.zip", "lzh/jlha_lh5_h0.lzh",
                                           "tar/gnutar_gzip.tar.gz"),
                         [](const auto& info) {
                           // Non-alphanumeric characters become "_", so "zip_deflate_fast.zip"
                           // names its case zip_deflate_fast_zip.
                           std::string n = fs::path(info.param).filename().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST_F(VireoDll, ExtractTakesOnlyTheListedMembers) {
  const fs::path archive = U8(ORV_FIXTURES) / "zip" / "zip_comments.zip";
  const fs::path out = dir_ / "some";
  fs::create_directories(out);
  auto f = NewFile();
  Open(f, archive);
  // Members are listed one per CR LF-separated line, folders written with a backslash.
  BStr list("one.txt\r\ndocs\\manual.txt"), dest(Str(out));
  EXPECT_EQ(f->Extract(list.get(), dest.get(), 0, 10), 0);
  // one.txt holds a single byte in this fixture.
  EXPECT_EQ(Load(out / "one.txt").size(), 1u);
  EXPECT_TRUE(fs::exists(out / "docs" / "manual.txt"));
  // Members not on the list stay unextracted, including ones in a folder shared with a listed
  // member.
  EXPECT_FALSE(fs::exists(out / "README.txt"));
  EXPECT_FALSE(fs::exists(out / "docs" / "notes" / "2021" / "summary.md"));
}

// The test-status window (when the library has one) is closed as a user would close it;
// its rows are read first.
class TestStatusCloser {
 public:
  // Members start in declaration order, so thread_, stop_ and rows_ exist before worker_ starts
  // Run.
  explicit TestStatusCloser(DWORD thread) : thread_(thread), worker_([this] { Run(); }) {}
  // The worker sees stop_ between its 50 ms sweeps, so the join waits at most about one sweep.
  ~TestStatusCloser() {
    stop_ = true;
    worker_.join();
  }
  std::vector<std::string> Rows() const { return rows_; }

 private:
  void Run() {
    while (!stop_) {
      // Only top-level windows of the given thread are visited, the thread that called
      // TestArchive.
      EnumThreadWindows(thread_, &TestStatusCloser::Visit, reinterpret_cast<LPARAM>(this));
      Sleep(50);
    }
  }
  static BOOL CALLBACK Visit(HWND w, LPARAM self) {
    wchar_t title[64] = {};
    GetWindowTextW(w, title, 64);
    // Windows that are hidden or have another title are passed over; TRUE keeps the enumeration
    // going.
    if (!IsWindowVisible(w) || std::wstring(title) != L"Test archive status") return TRUE;
    auto* me = reinterpret_cast<TestStatusCloser*>(self);
    // The rows are read before WM_CLOSE is posted, while the list is still there.
    if (HWND list = FindWindowExW(w, nullptr, L"SysListView32", nullptr)) me->ReadRows(list);
    // Posting rather than sending keeps this worker from waiting on the window's thread.
    PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
  }
  // Each sweep that finds the window replaces the earlier rows.
  void ReadRows(HWND list) {
    rows_.clear();
    // The window is in this process, so the item structure and text buffer in this thread's memory
    // are valid for the list view.
    const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      std::string row;
      // Two columns joined by a space, so a row reads like "name Failed".
      for (int col = 0; col < 2; ++col) {
        wchar_t text[512] = {};
        LVITEMW item{};
        item.iSubItem = col;
        item.pszText = text;
        item.cchTextMax = 512;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        if (col) row += ' ';
        // Converts the wide text to UTF-8 through fs::path.
        row += Str(fs::path(text));
      }
      rows_.push_back(row);
    }
  }
  DWORD thread_;
  std::atomic<bool> stop_{false};
  std::vector<std::string> rows_;
  std::thread worker_;
};

// TestArchive runs to its end on good and damaged archives, leaves them as they were and
// keeps the listing; a status window, when shown, reports a failure only for the damaged one.
TEST_F(VireoDll, TestArchiveRunsThroughAndChangesNothing) {
  const struct {
    const char* fixture;
    bool intact;
  } cases[] = {{"zip/zip_deflate_fast.zip", true}, {"lzh/jlha_lh5_h0.lzh", true},
               {"damaged/zip_stored_crc_flip.zip", false}};
  for (const auto& c : cases) {
    // A copy, so a test that did write would not damage the fixture.
    const fs::path archive = dir_.Copy(c.fixture);
    const std::string before = Load(archive);
    auto f = NewFile();
    Open(f, archive);
    const std::vector<std::string> names = Names(f);
    std::vector<std::string> rows;
    {
      // The closer lives only for the TestArchive call; its destructor stops the worker before the
      // rows are checked.
      TestStatusCloser closer(GetCurrentThreadId());
      BStr all("*");
      EXPECT_EQ(f->TestArchive(all.get()), 0);
      rows = closer.Rows();
    }
    EXPECT_EQ(Load(archive), before) << c.fixture;
    EXPECT_EQ(Names(f), names) << c.fixture;
    const auto failed = std::count_if(rows.begin(), rows.end(), [](const std::string& r) {
      // A row counts as failed when it ends in " Failed" with text before it.
      return r.size() > 7 && r.substr(r.size() - 7) == " Failed";
    });
    // When no window was shown the rows are empty, and only the unchanged bytes and listing are
    // checked.
    if (!rows.empty()) {
      EXPECT_EQ(failed == 0, c.intact) << c.fixture;
    }
  }
}

TEST_F(VireoDll, CommentsOfTheArchiveAndItsMembers) {
  const fs::path zip = U8(ORV_FIXTURES) / "zip" / "zip_comments.zip";
  const nlohmann::json j = fixture::Manifest(zip);
  auto f = NewFile();
  Open(f, zip);
  BStr archive;
  // Index -1 asks for the archive's own comment rather than a member's.
  EXPECT_EQ(f->GetComment(-1, archive.out()), 0);
  EXPECT_EQ(archive.str(), "Archive comment line 1\r\nArchive comment line 2\r\n");
  int commented = 0;
  for (int32_t i = 0; i < f->GetCount(); ++i) {
    const auto& m = j["members"][static_cast<size_t>(i)];
    BStr c;
    EXPECT_EQ(f->GetComment(i, c.out()), 0);
    // Members without a comment in the manifest must answer with an empty string.
    EXPECT_EQ(c.str(), m.value("comment", std::string())) << Name(f, i);
    commented += m.contains("comment");
  }
  EXPECT_EQ(commented, 2);
  // Opening again rebinds the same object, here to a TAR, which has no archive comment.
  Open(f, U8(ORV_FIXTURES) / "tar" / "gnutar_gnu.tar");
  BStr none;
  EXPECT_EQ(f->GetComment(-1, none.out()), 0);
  EXPECT_EQ(none.str(), "");
}

// The changing operations through the library: an add under a folder, a delete of exact
// names (a mask-looking name is only itself), and comments set and read back.
TEST_F(VireoDll, AddDeleteAndSetCommentChangeTheArchive) {
  const fs::path zip = dir_.Copy("zip/zip_comments.zip");
  Save(dir_ / "added.txt", "added through COM");
  auto f = NewFile();
  Open(f, zip);
  const std::vector<std::string> original = Names(f);
  auto has = [&](const std::string& n) {
    const auto names = Names(f);
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  // An empty password string.
  BStr source(Str(dir_ / "added.txt")), folder("extra"), noPassword("");
  // The file lands under the given folder, so the member is "extra\added.txt".
  f->AddFiles(source.get(), folder.get(), noPassword.get());
  EXPECT_TRUE(has("extra\\added.txt"));
  EXPECT_EQ(Names(f).size(), original.size() + 1);

  // Both lists end each name with CR LF.
  BStr mask("*.txt\r\n"), gone("extra\\added.txt\r\none.txt\r\n");
  f->DeleteFiles(mask.get());  // no member is named "*.txt": nothing goes
  EXPECT_EQ(Names(f).size(), original.size() + 1);
  f->DeleteFiles(gone.get());
  EXPECT_FALSE(has("extra\\added.txt"));
  EXPECT_FALSE(has("one.txt"));
  // One member added and two deleted leave one fewer than the original.
  EXPECT_EQ(Names(f).size(), original.size() - 1);

  BStr text("Set through COM");
  f->SetComment(-1, text.get());
  // The fresh object reads the file itself, so the comment must have been written to disk.
  auto again = NewFile();  // a fresh object reads what was written
  Open(again, zip);
  BStr comment;
  again->GetComment(-1, comment.out());
  // The comment comes back with CR LF added at its end.
  EXPECT_EQ(comment.str(), "Set through COM\r\n");
}

// Renames reload the listing; names that would leave the member's folder are refused.
TEST_F(VireoDll, RenameFileRenamesMembersAndFoldersAndRefusesUnsafeNames) {
  const fs::path zip = dir_.Copy("zip/zip_comments.zip");
  auto f = NewFile();
  Open(f, zip);
  const std::vector<std::string> original = Names(f);
  const struct {
    const char* from;
    const char* to;
    const char* gone;  // null: refused, the listing stays as it was
    std::vector<std::string> present;
  } cases[] = {
      {"one.txt", "uno.txt", "one.txt", {"uno.txt"}},
      {"docs\\notes\\", "papers", "docs\\notes\\2021\\summary.md", {"docs\\papers\\2021\\summary.md", "docs\\manual.txt"}},
      {"README.txt", "..\\escape.txt", nullptr, {}},
      {"README.txt", "a/b.txt", nullptr, {}},
      {"README.txt", "", nullptr, {}},
      {"README.txt", "uno.txt", nullptr, {}},  // a collision
  };
  // The cases run in order on one object, so later cases see earlier renames: the collision case
  // relies on the first case having made "uno.txt".
  for (const auto& c : cases) {
    const std::vector<std::string> before = Names(f);
    BStr from(c.from), to(c.to);
    // RenameFile returns nothing, so the listing is the only sign of refusal.
    f->RenameFile(from.get(), to.get());
    const std::vector<std::string> after = Names(f);
    auto has = [&](const std::string& n) { return std::find(after.begin(), after.end(), n) != after.end(); };
    if (!c.gone) {
      EXPECT_EQ(after, before) << c.from << " -> " << c.to;
      continue;
    }
    // A rename keeps the member count; renaming "docs\notes\" moves every member below it while
    // "docs\manual.txt" stays.
    EXPECT_EQ(after.size(), before.size()) << c.from;
    EXPECT_FALSE(has(c.gone)) << c.from;
    for (const std::string& p : c.present) EXPECT_TRUE(has(p)) << p;
  }
  // The renamed member still holds its data.
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  BStr one("uno.txt"), dest(Str(out));
  // Extracts the renamed member to show it still holds its one byte.
  f->Extract(one.get(), dest.get(), 1, 10);
  EXPECT_EQ(Load(out / "uno.txt").size(), 1u);
  EXPECT_NE(original, Names(f));
}

// The self-extractor is built from the stub beside the library; it is an archive of the
// same members and extracts them silently.
TEST_F(VireoDll, MakeSelfExtractorUsesTheStubBesideTheLibrary) {
  const fs::path zip = dir_.Copy("zip/zip_deflate_fast.zip");
  const fs::path exe = dir_ / "made.exe";
  auto f = NewFile();
  Open(f, zip);
  const std::vector<std::string> names = Names(f);
  BStr archive(Str(zip)), program(Str(exe));
  EXPECT_EQ(f->MakeSelfExtractor(archive.get(), program.get()), 0);
  const std::string bytes = Load(exe);
  // The program must be larger than the archive, as it holds the stub as well.
  ASSERT_GT(bytes.size(), Load(zip).size());
  EXPECT_EQ(bytes.substr(0, 2), "MZ");
  auto g = NewFile();
  // Opened as an archive, the program lists the same members in the same order.
  Open(g, exe);
  EXPECT_EQ(Names(g), names);

  const fs::path out = dir_ / "sfx out";
  // The command line repeats the program's quoted path as its first argument, then the stub's
  // options and the output folder.
  std::wstring cmd = L"\"" + exe.wstring() + L"\" /s /d \"" + out.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the writable buffer of a
  // std::wstring.
  ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // Starts at 1, so a failed GetExitCodeProcess cannot pass as success.
  DWORD code = 1;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  // The fixture's own manifest serves, as the copy holds the same members.
  ExpectTreeMatches(fixture::Manifest(U8(ORV_FIXTURES) / "zip" / "zip_deflate_fast.zip"), out);
}

// ---- the listing cache ----------------------------------------------------------------------

// The cache beside the library answers a second open on the same thread (a marker put into
// it comes back as the first name); another thread drops it and reads the archive.
TEST_F(VireoDll, ListingCacheServesItsThreadOnlyAndAnotherThreadDropsIt) {
  const fs::path cache = fs::path(kDll).replace_extension(".ini");
  const fs::path zip = dir_.Copy("zip/zip_comments.zip");
  const std::string me = std::to_string(GetCurrentThreadId());
  auto f = NewFile();
  Open(f, zip);
  const std::string first = Name(f, 0);
  ASSERT_FALSE(first.empty());
  std::vector<std::string> lines = Lines(Load(cache));
  // A cache for 5 members would have 4 + 50 = 54 lines.
  ASSERT_EQ(lines.size(), 4u + 10u * static_cast<size_t>(f->GetCount()));
  EXPECT_EQ(lines[0], Str(zip));
  EXPECT_EQ(lines[2], me);
  EXPECT_EQ(lines[3], std::to_string(f->GetCount()));
  EXPECT_EQ(lines[4], first);

  // The marker replaces the first member's name; the cache is written back with CR LF line ends.
  lines[4] = "FROM THE CACHE.txt";
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  Save(cache, text);
  auto again = NewFile();
  Open(again, zip);
  // The marker comes back, so a second open on the same thread read the cache rather than the
  // archive.
  EXPECT_EQ(Name(again, 0), "FROM THE CACHE.txt");

  std::string seen;
  DWORD other = 0;
  // The new thread needs an apartment of its own; join makes seen and other safe to read
  // afterwards.
  std::thread([&] {
    Apartment a;
    other = GetCurrentThreadId();
    auto g = NewFile();
    Open(g, zip);
    seen = Name(g, 0);
  }).join();
  // The other thread ignored the marked cache, read the real name from the archive and wrote the
  // cache under its own thread id.
  EXPECT_EQ(seen, first);
  lines = Lines(Load(cache));
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[2], std::to_string(other));
  EXPECT_EQ(lines[4], first);

  // Back on this thread the other thread's cache is not trusted either.
  auto back = NewFile();
  Open(back, zip);
  EXPECT_EQ(Name(back, 0), first);
  // The cache is rewritten again, now with this thread's id.
  EXPECT_EQ(Lines(Load(cache))[2], me);
}

}  // namespace
