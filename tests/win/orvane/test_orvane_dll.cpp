// Orvane.dll as Explorer meets it: registered by regsvr32 for every extension the plug-in
// lists, created through COM, initialised with an archive's ID list and browsed through
// IShellFolder, with the real Vireo.dll reading the archive behind it.
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../../engine/FixtureManifest.h"
#include "common/ComRef.h"

namespace fs = std::filesystem;
using plat::ComRef;

namespace {

// {3AEEA5E5-1604-4C19-A91C-C049919C82EF}
constexpr CLSID kFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};
constexpr UINT kWindowDestroy = 16;  // SFVM_WINDOWDESTROY

template <class Q>
ComRef<Q> Query(IUnknown* p, REFIID iid) {
  ComRef<Q> q;
  if (p) p->QueryInterface(iid, reinterpret_cast<void**>(q.Put()));
  return q;
}

struct Apartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~Apartment() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                                   static_cast<int>(w.size()))));
  return w;
}
std::string Narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string StrRet(IShellFolder* folder, PCUITEMID_CHILD item, SHGDNF flags) {
  STRRET sr{};
  if (FAILED(folder->GetDisplayNameOf(item, flags, &sr))) return "<failed>";
  wchar_t* text = nullptr;
  StrRetToStrW(&sr, item, &text);
  std::string s = text ? Narrow(text) : "";
  CoTaskMemFree(text);
  return s;
}

std::string RegDefault(const std::wstring& key, const wchar_t* value = nullptr) {
  wchar_t buf[512] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return Narrow(buf);
}

// The names a folder lists, folders marked with a trailing "\".
std::set<std::string> Names(IShellFolder* folder) {
  std::set<std::string> names;
  ComRef<IEnumIDList> e;
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Put()) != S_OK)
    return names;
  LPITEMIDLIST item = nullptr;
  while (e->Next(1, &item, nullptr) == S_OK) {
    SFGAOF attrs = SFGAO_FOLDER;
    PCUITEMID_CHILD child = item;
    folder->GetAttributesOf(1, &child, &attrs);
    names.insert(StrRet(folder, item, SHGDN_INFOLDER) + ((attrs & SFGAO_FOLDER) ? "\\" : ""));
    CoTaskMemFree(item);
  }
  return names;
}

// What a folder at `path` ("" or "Documents/1") of the manifest should list.
std::set<std::string> Expected(const nlohmann::json& manifest, const std::string& path) {
  std::set<std::string> names;
  const std::string prefix = path.empty() ? "" : path + "/";
  for (const auto& m : manifest["members"]) {
    const std::string n = m["name"];
    if (n.compare(0, prefix.size(), prefix) != 0 || n.size() == prefix.size()) continue;
    const std::string rest = n.substr(prefix.size());
    const size_t slash = rest.find('/');
    names.insert(slash == std::string::npos ? rest : rest.substr(0, slash) + "\\");
  }
  return names;
}

class OrvaneDll : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.hr));
    dir_ = fs::temp_directory_path() / ("orv_orvane_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    source_ = fs::path(std::string(ORV_FIXTURES)) / "zip" / "pub_la_test_compat_zip_5.zip";
    archive_ = dir_ / "docs.zip";
    fs::copy_file(source_, archive_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The archive folder object for the archive file, initialised as Explorer does.
  ComRef<IShellFolder> OpenArchiveFolder() {
    ComRef<IPersistFolder> persist;
    if (FAILED(CoCreateInstance(kFolderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFolder,
                                reinterpret_cast<void**>(persist.Put()))))
      return {};
    PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(archive_.wstring().c_str());
    const HRESULT hr = persist->Initialize(pidl);
    ILFree(pidl);
    if (FAILED(hr)) return {};
    return Query<IShellFolder>(persist.Get(), IID_IShellFolder);
  }

  ComRef<IShellFolder> Bind(IShellFolder* parent, const std::string& name) {
    ComRef<IShellFolder> child;
    ULONG eaten = 0;
    PIDLIST_RELATIVE pidl = nullptr;
    std::wstring w = Wide(name);
    if (FAILED(parent->ParseDisplayName(nullptr, nullptr, w.data(), &eaten, &pidl, nullptr))) return {};
    parent->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(child.Put()));
    CoTaskMemFree(pidl);
    return child;
  }

  Apartment apartment_;
  fs::path dir_, source_, archive_;
};

TEST_F(OrvaneDll, RegistersEveryPluginExtensionAsAFolderType) {
  EXPECT_EQ(RegDefault(L"zip"), "Orvane zip archive");
  EXPECT_EQ(RegDefault(L"zip\\CLSID"), "{3AEEA5E5-1604-4C19-A91C-C049919C82EF}");
  EXPECT_EQ(RegDefault(L".zip\\ShellNew", L"NullFile"), "");
  // A type never changed gets no "New" entry.
  EXPECT_EQ(RegDefault(L"rar"), "Orvane rar archive");
  EXPECT_EQ(RegDefault(L".rar\\ShellNew", L"NullFile"), "<missing>");
  // The base class registers last, without a file type: its description stays.
  EXPECT_EQ(RegDefault(L"CLSID\\{3AEEA5E5-1604-4C19-A91C-C049919C82EF}"), "Orvane");
  DWORD attrs = 0, size = sizeof attrs;
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{3AEEA5E5-1604-4C19-A91C-C049919C82EF}\\ShellFolder",
                         L"Attributes", RRF_RT_REG_BINARY, nullptr, &attrs, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(attrs, 0xE8000154u);
}

TEST_F(OrvaneDll, ListsTheArchiveAndItsFoldersAsTheManifestSays) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  EXPECT_EQ(Names(root.Get()), Expected(manifest, ""));
  ComRef<IShellFolder> documents = Bind(root.Get(), "Documents");
  ASSERT_TRUE(documents);
  EXPECT_EQ(Names(documents.Get()), Expected(manifest, "Documents"));
  ComRef<IShellFolder> pages = Bind(Bind(documents.Get(), "1").Get(), "Pages");
  ASSERT_TRUE(pages);
  EXPECT_EQ(Names(pages.Get()), Expected(manifest, "Documents/1/Pages"));
}

TEST_F(OrvaneDll, ShowsSixColumnsAndOffersFourMore) {
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  ComRef<IShellFolder2> folder = Query<IShellFolder2>(root.Get(), IID_IShellFolder2);
  ASSERT_TRUE(folder);
  const char* titles[] = {"Name", "Type", "Compressed Size", "Uncompressed Size", "Date Modified",
                          "Attributes", "Comments", "Method", "Ratio", "Crc"};
  for (UINT c = 0; c < 10; ++c) {
    SHELLDETAILS d{};
    ASSERT_EQ(folder->GetDetailsOf(nullptr, c, &d), S_OK) << c;
    wchar_t* text = nullptr;
    StrRetToStrW(&d.str, nullptr, &text);
    EXPECT_EQ(Narrow(text), titles[c]);
    CoTaskMemFree(text);
    SHCOLSTATEF state = 0;
    ASSERT_EQ(folder->GetDefaultColumnState(c, &state), S_OK);
    EXPECT_EQ(state, c < 6 ? 16u : 128u) << c;
  }
  SHELLDETAILS d{};
  EXPECT_NE(folder->GetDetailsOf(nullptr, 10, &d), S_OK);
}

TEST_F(OrvaneDll, ASubfolderKeepsListingWhenItsParentsViewGoesAway) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  ComRef<IShellFolder> documents = Bind(root.Get(), "Documents");
  ASSERT_TRUE(documents);
  ComRef<IShellFolderViewCB> callback = Query<IShellFolderViewCB>(root.Get(), IID_IShellFolderViewCB);
  ASSERT_TRUE(callback);
  callback->MessageSFVCB(kWindowDestroy, 0, 0);  // the parent's view is destroyed
  EXPECT_EQ(Names(documents.Get()), Expected(manifest, "Documents"));
  // The parent, browsed again, opens the archive again.
  EXPECT_EQ(Names(root.Get()), Expected(manifest, ""));
}

}  // namespace
