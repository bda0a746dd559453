// Orvane.dll as Explorer meets it: registered by regsvr32 for every extension the plug-in
// lists, created through COM, initialised with an archive's ID list and browsed through
// IShellFolder, with the real Vireo.dll reading the archive behind it.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/FixtureManifest.h"
#include "common/ComRef.h"
#include "common/Utils.h"
#include "shell/nse/win/ViewInterfaces.h"
#include "tests/win/WinTestScreen.h"
#include "tests/win/nse/DropData.h"

namespace fs = std::filesystem;
using plat::ComRef;

namespace {

// {3AEEA5E5-1604-4C19-A91C-C049919C82EF}
constexpr CLSID kFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};
constexpr UINT kWindowDestroy = 16;  // SFVM_WINDOWDESTROY
// {C4995F03-3866-499C-9315-CE361502FE58}
constexpr CLSID kUIObjectClass = {0xC4995F03, 0x3866, 0x499C, {0x93, 0x15, 0xCE, 0x36, 0x15, 0x02, 0xFE, 0x58}};

// Returns an empty ComRef when p is null or the interface is missing. The HRESULT is dropped, so
// callers test the result itself.
template <class Q>
ComRef<Q> Query(IUnknown* p, REFIID iid) {
  ComRef<Q> q;
  if (p) p->QueryInterface(iid, reinterpret_cast<void**>(q.Put()));
  return q;
}

// Enters a single-threaded apartment on construction and leaves it only if entering succeeded.
// Declared first in the fixture, it is destroyed after every other member, including derived
// fixtures' COM references.
struct Apartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~Apartment() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

// UTF-8 never needs more UTF-16 units than bytes, so s.size() is enough room. The string is then
// cut to the count converted, which is empty if conversion fails.
std::wstring Wide(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                                   static_cast<int>(w.size()))));
  return w;
}
// With length -1 the count includes the terminator, so the string gets n-1 characters. The second
// call's NUL lands on the string's own terminator. A failed count of 0 gives an empty string.
std::string Narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// "<failed>" tells a failed lookup apart from an empty name. The converted text is task-allocated
// and freed here.
std::string StrRet(IShellFolder* folder, PCUITEMID_CHILD item, SHGDNF flags) {
  STRRET sr{};
  if (FAILED(folder->GetDisplayNameOf(item, flags, &sr))) return "<failed>";
  wchar_t* text = nullptr;
  StrRetToStrW(&sr, item, &text);
  std::string s = text ? Narrow(text) : "";
  CoTaskMemFree(text);
  return s;
}

// The captions of the menu an IContextMenu builds ("-" for separators).
std::vector<std::string> Captions(IContextMenu* cm) {
  // Commands get ids 100 to 200. Captions are read only if QueryContextMenu succeeded, otherwise
  // the result is empty.
  HMENU menu = CreatePopupMenu();
  std::vector<std::string> out;
  if (SUCCEEDED(cm->QueryContextMenu(menu, 0, 100, 200, CMF_NORMAL))) out = wintest::MenuCaptions(menu);
  DestroyMenu(menu);
  return out;
}

// A null value name reads the key's default value. "<missing>" covers an absent key, an absent
// value or a value that is not REG_SZ. size is in bytes.
std::string RegDefault(const std::wstring& key, const wchar_t* value = nullptr) {
  wchar_t buf[512] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return Narrow(buf);
}

// The names a folder lists, folders marked with a trailing "\".
std::set<std::string> Names(IShellFolder* folder) {
  // Hidden members are included so the set can match every manifest member. EnumObjects returning
  // S_FALSE (nothing to list) gives an empty set.
  std::set<std::string> names;
  ComRef<IEnumIDList> e;
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Put()) != S_OK)
    return names;
  LPITEMIDLIST item = nullptr;
  while (e->Next(1, &item, nullptr) == S_OK) {
    // SFGAO_FOLDER is the only bit asked for, so only it decides the trailing "\".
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
  // Each member under path gives the first name after it, with "\" if more follows. For path
  // "Documents" and member "./Documents/1/Pages/x.txt": strip "./", prefix "Documents/", rest
  // "1/Pages/x.txt", giving "1\". The set merges the many members under one subfolder.
  std::set<std::string> names;
  const std::string prefix = path.empty() ? "" : path + "/";
  for (const auto& m : manifest["members"]) {
    std::string n = m["name"];
    while (n.rfind("./", 0) == 0) n.erase(0, 2);
    // Members outside the prefix are skipped, and so is the entry equal to the prefix itself (the
    // folder's own directory member).
    if (n.compare(0, prefix.size(), prefix) != 0 || n.size() == prefix.size()) continue;
    const std::string rest = n.substr(prefix.size());
    const size_t slash = rest.find('/');
    names.insert(slash == std::string::npos ? rest : rest.substr(0, slash) + "\\");
  }
  return names;
}

class OrvaneDll : public ::testing::Test {
 protected:
  // Every test starts on a copy of a zip fixture named docs.zip. Tests may call Use again for
  // another archive.
  void SetUp() override { Use("zip/pub_la_test_compat_zip_5.zip", "docs.zip"); }
  // Works on a copy of fixture `relative` named `name`.
  void Use(const std::string& relative, const std::string& name) {
    ASSERT_TRUE(SUCCEEDED(apartment_.hr));
    dir_ = fs::temp_directory_path() / ("orv_orvane_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    source_ = fs::path(std::string(ORV_FIXTURES)) / relative;
    archive_ = dir_ / name;
    fs::copy_file(source_, archive_, fs::copy_options::overwrite_existing);
    // Fixtures are read-only; the copy is the user's own archive.
    fs::permissions(archive_, fs::perms::owner_write, fs::perm_options::add);
  }
  // Errors are captured instead of thrown, so a locked or missing directory cannot fail the
  // teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The archive folder object for the archive file, initialised as Explorer does.
  ComRef<IShellFolder> OpenArchiveFolder() {
    // Create by CLSID, Initialize with the archive file's absolute ID list, then ask for
    // IShellFolder. An empty ComRef means any step failed. The ID list is freed right after
    // Initialize, so the folder must keep its own copy.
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

  // Parses name into a relative ID list and binds to it. An empty result means parsing or binding
  // failed. The parsed list is freed either way once binding has run.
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

  // The child identifiers a folder lists, in enumeration order (owned by the caller).
  static std::vector<LPITEMIDLIST> Items(IShellFolder* folder) {
    std::vector<LPITEMIDLIST> items;
    ComRef<IEnumIDList> e;
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, e.Put()) != S_OK) return items;
    LPITEMIDLIST item = nullptr;
    while (e->Next(1, &item, nullptr) == S_OK) items.push_back(item);
    return items;
  }
  static void Free(std::vector<LPITEMIDLIST>& items) {
    for (LPITEMIDLIST i : items) CoTaskMemFree(i);
    items.clear();
  }
  // "<failed>" when the folder lacks IShellFolder2 or GetDetailsOf returns anything but S_OK,
  // including S_FALSE.
  static std::string Detail(IShellFolder* folder, PCUITEMID_CHILD item, UINT column) {
    ComRef<IShellFolder2> f2 = Query<IShellFolder2>(folder, IID_IShellFolder2);
    SHELLDETAILS d{};
    if (!f2 || f2->GetDetailsOf(item, column, &d) != S_OK) return "<failed>";
    wchar_t* text = nullptr;
    StrRetToStrW(&d.str, item, &text);
    std::string s = text ? Narrow(text) : "";
    CoTaskMemFree(text);
    return s;
  }
  // Finds a manifest member by exact name. When none matches, it returns a static null value, so
  // the reference stays valid and callers test is_null.
  const nlohmann::json& Member(const nlohmann::json& manifest, const std::string& name) {
    for (const auto& m : manifest["members"])
      if (m["name"] == name) return m;
    static const nlohmann::json none;
    return none;
  }

  Apartment apartment_;
  fs::path dir_, source_, archive_;
};

TEST_F(OrvaneDll, RegistersEveryPluginExtensionAsAFolderType) {
  EXPECT_EQ(RegDefault(L"zip"), "Orvane zip archive");
  EXPECT_EQ(RegDefault(L"zip\\CLSID"), "{3AEEA5E5-1604-4C19-A91C-C049919C82EF}");
  // The zip type has a ShellNew key whose NullFile value exists and is empty.
  EXPECT_EQ(RegDefault(L".zip\\ShellNew", L"NullFile"), "");
  // A type never changed gets no "New" entry.
  EXPECT_EQ(RegDefault(L"rar"), "Orvane rar archive");
  // The rar type has no ShellNew key, so no NullFile value.
  EXPECT_EQ(RegDefault(L".rar\\ShellNew", L"NullFile"), "<missing>");
  // The base class registers last, without a file type: its description stays.
  EXPECT_EQ(RegDefault(L"CLSID\\{3AEEA5E5-1604-4C19-A91C-C049919C82EF}"), "Orvane");
  // The folder's attributes are a four-byte REG_BINARY value, read straight into a DWORD and
  // compared whole.
  DWORD attrs = 0, size = sizeof attrs;
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{3AEEA5E5-1604-4C19-A91C-C049919C82EF}\\ShellFolder",
                         L"Attributes", RRF_RT_REG_BINARY, nullptr, &attrs, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(attrs, 0xE8000154u);
}

TEST_F(OrvaneDll, RegistersTheUIObjectClassWithItsProgIdAndTypeLibrary) {
  const std::wstring clsid = L"{C4995F03-3866-499C-9315-CE361502FE58}", key = L"CLSID\\" + clsid;
  EXPECT_EQ(RegDefault(key), "Orvane - UI Object");
  EXPECT_NE(RegDefault(key + L"\\InprocServer32").find("Orvane.dll"), std::string::npos);
  EXPECT_EQ(RegDefault(key + L"\\InprocServer32", L"ThreadingModel"), "Apartment");
  EXPECT_EQ(RegDefault(key + L"\\ProgID"), "Orvane.OrvaneUIObject");
  EXPECT_EQ(RegDefault(L"Orvane.OrvaneUIObject"), "Orvane - UI Object");
  EXPECT_EQ(RegDefault(L"Orvane.OrvaneUIObject\\Clsid"), Narrow(clsid.c_str()));
  // size is in bytes, and the value must be REG_SZ.
  wchar_t approved[128] = {};
  DWORD size = sizeof approved;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                         clsid.c_str(), RRF_RT_REG_SZ, nullptr, approved, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(Narrow(approved), "Orvane - UI Object");
  // The folder class names it as its menu and property-sheet handler.
  HKEY handler = nullptr;
  // Only the key's existence is checked; the handle is closed if it opened.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          (L"CLSID\\{3AEEA5E5-1604-4C19-A91C-C049919C82EF}\\ShellEx\\ContextMenuHandlers\\" + clsid).c_str(),
                          0, KEY_READ, &handler),
            ERROR_SUCCESS);
  if (handler) RegCloseKey(handler);
  // The type library that gives the ProgID its prefix: "Orvane", with no types.
  constexpr GUID kLibrary = {0x72C014B1, 0xBAF5, 0x47B8, {0xB8, 0x5D, 0xF3, 0xB0, 0x45, 0x05, 0xE0, 0x36}};
  ComRef<ITypeLib> lib;
  // Version 1.0, US English locale.
  ASSERT_EQ(LoadRegTypeLib(kLibrary, 1, 0, 0x0409, lib.Put()), S_OK);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the library's own name and help string rather than a type's.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "Orvane");
  EXPECT_EQ(Narrow(help), "Orvane Library");
  SysFreeString(name);
  SysFreeString(help);
  EXPECT_EQ(lib->GetTypeInfoCount(), 0u);
}

TEST_F(OrvaneDll, TheUIObjectClassIsTheMenuHandlerOfArchiveItems) {
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  // Two members (not folders) of the archive, as the shell selects them.
  std::vector<LPITEMIDLIST> items = Items(root.Get()), files;
  for (LPITEMIDLIST item : items) {
    SFGAOF attrs = SFGAO_FOLDER;
    PCUITEMID_CHILD child = item;
    // Stops collecting after two. A failed attribute query skips the item.
    if (SUCCEEDED(root->GetAttributesOf(1, &child, &attrs)) && !(attrs & SFGAO_FOLDER) && files.size() < 2)
      files.push_back(item);
  }
  ASSERT_EQ(files.size(), 2u);
  std::vector<PCUITEMID_CHILD> children(files.begin(), files.end());
  ComRef<IDataObject> data;
  ASSERT_EQ(root->GetUIObjectOf(nullptr, 2, children.data(), IID_IDataObject, nullptr,
                                reinterpret_cast<void**>(data.Put())),
            S_OK);
  ComRef<IShellExtInit> init;
  ASSERT_EQ(CoCreateInstance(kUIObjectClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                             reinterpret_cast<void**>(init.Put())),
            S_OK);
  ComRef<IContextMenu> menu = Query<IContextMenu>(init.Get(), IID_IContextMenu);
  ASSERT_TRUE(menu);
  // Before Initialize the handler has no selection, so QueryContextMenu adds nothing.
  EXPECT_TRUE(Captions(menu.Get()).empty());  // nothing selected yet
  ASSERT_EQ(init->Initialize(nullptr, data.Get(), nullptr), S_OK);
  // The preset bits are the attributes asked for; the folder clears those that do not apply to the
  // first item.
  SFGAOF attrs = SFGAO_BROWSABLE | SFGAO_CANDELETE | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_HASPROPSHEET;
  ASSERT_EQ(root->GetAttributesOf(1, &children[0], &attrs), S_OK);
  // The standard menu of the selection's first item, as the framework builds it.
  std::vector<std::string> expected;
  if (attrs & SFGAO_BROWSABLE) expected = {"&Open", "&Explore"};
  if (attrs & SFGAO_CANDELETE) expected.insert(expected.end(), {"-", "&Delete"});
  if (attrs & (SFGAO_CANCOPY | SFGAO_CANMOVE)) expected.push_back("-");
  if (attrs & SFGAO_CANMOVE) expected.push_back("Cu&t");
  if (attrs & SFGAO_CANCOPY) expected.push_back("&Copy");
  if (attrs & SFGAO_HASPROPSHEET) expected.insert(expected.end(), {"-", "P&roperties"});
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Captions(menu.Get()), expected);
  // The selection came back whole: the data object offers both members.
  ComRef<IDataObject> own = Query<IDataObject>(init.Get(), IID_IDataObject);
  ASSERT_TRUE(own);
  FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Shell IDList Array")), nullptr, DVASPECT_CONTENT,
                 -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  ASSERT_EQ(own->GetData(&f, &m), S_OK);
  // cidl is the CIDA's item count; 2 means both selected members were kept.
  EXPECT_EQ(static_cast<const CIDA*>(GlobalLock(m.hGlobal))->cidl, 2u);
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  Free(items);
}

TEST_F(OrvaneDll, TheApplicationAddsItsOwnClipboardFormat) {
  ComRef<IShellFolder> root = OpenArchiveFolder();  // the library is loaded and asked for a class
  ASSERT_TRUE(root);
  bool found = false;
  // Registered clipboard formats use 0xC000 through 0xFFFF, so the scan covers every one, stopping
  // at the first match.
  for (UINT format = 0xC000; format <= 0xFFFF && !found; ++format) {
    wchar_t name[64] = {};
    found = GetClipboardFormatNameW(format, name, 64) > 0 && std::wstring(name) == L"ClipFormat_Orvane_ITEMS";
  }
  EXPECT_TRUE(found);
}

TEST_F(OrvaneDll, ListsTheArchiveAndItsFoldersAsTheManifestSays) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  EXPECT_EQ(Names(root.Get()), Expected(manifest, ""));
  ComRef<IShellFolder> documents = Bind(root.Get(), "Documents");
  ASSERT_TRUE(documents);
  EXPECT_EQ(Names(documents.Get()), Expected(manifest, "Documents"));
  // Two levels deep: Documents, then 1, then Pages.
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
  // Each column is queried with a null item, which returns the column's title and width.
  for (UINT c = 0; c < 10; ++c) {
    SHELLDETAILS d{};
    ASSERT_EQ(folder->GetDetailsOf(nullptr, c, &d), S_OK) << c;
    wchar_t* text = nullptr;
    StrRetToStrW(&d.str, nullptr, &text);
    EXPECT_EQ(Narrow(text), titles[c]);
    CoTaskMemFree(text);
    // A width the title fits in: a view told nothing shows the column 0 pixels wide.
    EXPECT_GE(d.cxChar, static_cast<int>(strlen(titles[c]))) << c;
    SHCOLSTATEF state = 0;
    ASSERT_EQ(folder->GetDefaultColumnState(c, &state), S_OK);
    // Columns 0 to 5 must report one default state and 6 to 9 another.
    EXPECT_EQ(state, c < 6 ? 16u : 128u) << c;
  }
  SHELLDETAILS d{};
  // Index 10 is past the last column, so any answer other than S_OK passes.
  EXPECT_NE(folder->GetDetailsOf(nullptr, 10, &d), S_OK);
}

TEST_F(OrvaneDll, ASubfolderKeepsListingWhenItsParentsViewGoesAway) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  ComRef<IShellFolder> documents = Bind(root.Get(), "Documents");
  ASSERT_TRUE(documents);
  // The callback is the root folder's own. Its window-destroy message must not end the listing of
  // a subfolder bound before it.
  ComRef<IShellFolderViewCB> callback = Query<IShellFolderViewCB>(root.Get(), IID_IShellFolderViewCB);
  ASSERT_TRUE(callback);
  callback->MessageSFVCB(kWindowDestroy, 0, 0);  // the parent's view is destroyed
  EXPECT_EQ(Names(documents.Get()), Expected(manifest, "Documents"));
  // The parent, browsed again, opens the archive again.
  EXPECT_EQ(Names(root.Get()), Expected(manifest, ""));
}

TEST_F(OrvaneDll, MemberColumnsAttributesAndSortingFollowTheArchive) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  std::vector<LPITEMIDLIST> items = Items(root.Get());
  ASSERT_EQ(items.size(), Expected(manifest, "").size());
  bool sawFile = false, sawFolder = false;
  for (LPITEMIDLIST item : items) {
    const std::string name = StrRet(root.Get(), item, SHGDN_INFOLDER);
    // All bits set asks for every attribute the folder knows.
    SFGAOF attrs = 0xFFFFFFFF;
    PCUITEMID_CHILD child = item;
    ASSERT_EQ(root->GetAttributesOf(1, &child, &attrs), S_OK);
    EXPECT_EQ(Detail(root.Get(), item, 0), name);
    if (attrs & SFGAO_FOLDER) {
      sawFolder = true;
      EXPECT_EQ(Detail(root.Get(), item, 1), "Folder");
      continue;
    }
    sawFile = true;
    EXPECT_TRUE(attrs & SFGAO_CANRENAME) << name;  // a zip can be changed
    const nlohmann::json& m = Member(manifest, name);
    ASSERT_FALSE(m.is_null()) << name;
    // Sizes must match the manifest exactly as plat::FormatSize renders them.
    EXPECT_EQ(Detail(root.Get(), item, 2), plat::FormatSize(m["packed_size"].get<uint64_t>())) << name;
    EXPECT_EQ(Detail(root.Get(), item, 3), plat::FormatSize(m["size"].get<uint64_t>())) << name;
    // Column 9 shows the CRC in decimal: the manifest's hex string is parsed base 16, so "0000ff"
    // would expect "255".
    EXPECT_EQ(Detail(root.Get(), item, 9),
              std::to_string(std::stoul(m["crc32"].get<std::string>(), nullptr, 16))) << name;
    EXPECT_FALSE(Detail(root.Get(), item, 4).empty());
    const std::string ratio = Detail(root.Get(), item, 8);
    EXPECT_TRUE(!ratio.empty() && ratio.back() == '%') << ratio;
  }
  EXPECT_TRUE(sawFile && sawFolder);
  // Sorting by uncompressed size: folders first, then files by growing size.
  std::sort(items.begin(), items.end(), [&](LPITEMIDLIST a, LPITEMIDLIST b) {
    // CompareIDs puts the ordering in the low 16 bits of the HRESULT. Read as a signed short,
    // 0xFFFF becomes -1 and means a sorts before b. lParam 3 sorts by uncompressed size.
    return static_cast<short>(HRESULT_CODE(root->CompareIDs(3, a, b))) < 0;
  });
  uint64_t last = 0;
  bool inFiles = false;
  for (LPITEMIDLIST item : items) {
    SFGAOF attrs = SFGAO_FOLDER;
    PCUITEMID_CHILD child = item;
    root->GetAttributesOf(1, &child, &attrs);
    if (attrs & SFGAO_FOLDER) {
      EXPECT_FALSE(inFiles) << "a folder after a file";
      continue;
    }
    inFiles = true;
    // Sizes may repeat, so each file only has to be no smaller than the one before.
    const uint64_t size = Member(manifest, StrRet(root.Get(), item, SHGDN_INFOLDER))["size"].get<uint64_t>();
    EXPECT_GE(size, last);
    last = size;
  }
  Free(items);
}

TEST_F(OrvaneDll, IdentifiersSurviveANewFolderObjectAndGiveTheMembersBytes) {
  const nlohmann::json manifest = fixture::Manifest(source_);
  std::vector<LPITEMIDLIST> items;
  {
    // The first folder object is released at the block's end; only its ID lists outlive it.
    ComRef<IShellFolder> first = OpenArchiveFolder();
    ASSERT_TRUE(first);
    items = Items(first.Get());
  }
  // As from a shortcut: a fresh folder object reads identifiers the first one made.
  ComRef<IShellFolder> second = OpenArchiveFolder();
  ASSERT_TRUE(second);
  int files = 0;
  for (LPITEMIDLIST item : items) {
    const std::string name = StrRet(second.Get(), item, SHGDN_INFOLDER);
    const nlohmann::json& m = Member(manifest, name);
    if (m.is_null()) continue;  // a folder
    ++files;
    PCUITEMID_CHILD child = item;
    ComRef<IDataObject> data;
    ASSERT_EQ(second->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr,
                                    reinterpret_cast<void**>(data.Put())),
              S_OK);
    // lindex 0 asks for the first and only item's contents as a stream.
    FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"FileContents")), nullptr, DVASPECT_CONTENT,
                   0, TYMED_ISTREAM};
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&f, &medium), S_OK) << name;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(medium.pstm->Read(buf, sizeof buf, &got)) && got > 0) bytes.insert(bytes.end(), buf, buf + got);
    ReleaseStgMedium(&medium);
    // The bytes must hash to the manifest's SHA-256, so the identifier led to the right member's
    // data.
    EXPECT_EQ(fixture::Sha256Hex(bytes), m["sha256"]) << name;
  }
  EXPECT_GT(files, 0);
  Free(items);
}

// Files dragged from Explorer onto an archive folder: one file onto a subfolder, then a file
// and a folder onto the top; each drop is one add, and the next listing shows the result.
TEST_F(OrvaneDll, DroppedFilesAreAddedAndListed) {
  const fs::path in = dir_ / "in";
  fs::create_directories(in / "newdir");
  { std::ofstream(in / "new.txt") << "dropped"; }
  { std::ofstream(in / "newdir" / "inner.txt") << "inner"; }
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  // Returns 0xFFFF when the folder has no drop target. Otherwise it enters with copy and move
  // allowed. On NONE it leaves and returns NONE, else it drops and returns the effect Drop
  // reports.
  auto drop = [&](IShellFolder* folder, const std::vector<std::wstring>& files) {
    ComRef<IDropTarget> target = Query<IDropTarget>(folder, IID_IDropTarget);
    if (!target) return DWORD(0xFFFF);
    auto* data = new nsetest::TestData;
    data->blocks[CF_HDROP] = nsetest::HDrop(files);
    // Attach takes over the TestData's initial reference, so the object is released with the
    // ComRef.
    ComRef<IDataObject> object = ComRef<IDataObject>::Attach(data);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragEnter(object.Get(), 0, POINTL{0, 0}, &effect);
    if (effect == DROPEFFECT_NONE) {
      target->DragLeave();
      return effect;
    }
    // DragEnter overwrote effect with its choice, so the allowed set is given again for the drop.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->Drop(object.Get(), 0, POINTL{0, 0}, &effect);
    return effect;
  };
  ComRef<IShellFolder> documents = Bind(root.Get(), "Documents");
  ASSERT_TRUE(documents);
  // A plain drag of outside files reports copy even though move is allowed.
  EXPECT_EQ(drop(documents.Get(), {(in / "new.txt").wstring()}), DWORD(DROPEFFECT_COPY));
  EXPECT_TRUE(Names(documents.Get()).count("new.txt"));
  // One drop of a file and a folder; the folder arrives with its contents, as the listing of
  // newdir shows.
  EXPECT_EQ(drop(root.Get(), {(in / "new.txt").wstring(), (in / "newdir").wstring()}), DWORD(DROPEFFECT_COPY));
  const std::set<std::string> top = Names(root.Get());
  EXPECT_TRUE(top.count("new.txt") && top.count("newdir\\")) << top.size();
  EXPECT_EQ(Names(Bind(root.Get(), "newdir").Get()), (std::set<std::string>{"inner.txt"}));
  EXPECT_TRUE(Names(documents.Get()).count("new.txt"));  // earlier members stay
}

// A type the plug-in never changes refuses drops and stays as it was.
TEST_F(OrvaneDll, ReadOnlyTypesRefuseDrops) {
  // The tar.gz copy replaces the default zip for this test.
  Use("tar/gnutar_gzip.tar.gz", "tree.tar.gz");
  { std::ofstream(dir_ / "new.txt") << "dropped"; }
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  ComRef<IDropTarget> target = Query<IDropTarget>(root.Get(), IID_IDropTarget);
  ASSERT_TRUE(target);
  auto* data = new nsetest::TestData;
  data->blocks[CF_HDROP] = nsetest::HDrop({(dir_ / "new.txt").wstring()});
  ComRef<IDataObject> object = ComRef<IDataObject>::Attach(data);
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(object.Get(), 0, POINTL{0, 0}, &effect);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  target->DragLeave();
  std::ifstream a(source_, std::ios::binary), b(archive_, std::ios::binary);
  // The archive stays byte for byte equal to its fixture after the refused drop.
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
}

// The other-places links of the task pane, as the view callback hands them to the web view.
class OrvanePlaces : public OrvaneDll {
 protected:
  // The returned ID list is owned by the nse::Pidl. A failed call leaves it null and fails the
  // check.
  static nse::Pidl Special(int csidl) {
    PIDLIST_ABSOLUTE id = nullptr;
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, csidl, &id), S_OK);
    return nse::Pidl(id);
  }
  // The links one at a time, until the enumerator has no more.
  static std::vector<nse::Pidl> Places(IShellFolder* folder) {
    std::vector<nse::Pidl> out;
    ComRef<IShellFolderViewCB> callback = Query<IShellFolderViewCB>(folder, IID_IShellFolderViewCB);
    SFV_WEBVIEW_CONTENT_DATA content{};
    if (!callback || callback->MessageSFVCB(83, 0, reinterpret_cast<LPARAM>(&content)) != S_OK) return out;
    ComRef<IUIElement> folderTasks = ComRef<IUIElement>::Attach(content.folderTasksExpando);
    ComRef<IUIElement> extraTasks = ComRef<IUIElement>::Attach(content.extraTasksExpando);
    ComRef<IEnumIDList> places = ComRef<IEnumIDList>::Attach(content.relatedPlaces);
    PITEMID_CHILD id = nullptr;
    while (places && places->Next(1, &id, nullptr) == S_OK) out.emplace_back(id);
    return out;
  }
};

TEST_F(OrvanePlaces, AreMyDocumentsMyComputerNetworkAndTheLauncher) {
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  wchar_t library[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(GetModuleHandleW(L"Orvane.dll"), library, MAX_PATH), 0u);
  const fs::path launcher = fs::path(library).parent_path() / "Orvane.exe";
  // The first half only means something if no launcher sits beside the library at the start.
  ASSERT_FALSE(fs::exists(launcher)) << "the launcher is built elsewhere";
  const nse::Pidl expected[] = {Special(CSIDL_PERSONAL), Special(CSIDL_DRIVES), Special(CSIDL_NETWORK)};

  // Without a launcher beside the library, its link is the network place again.
  auto places = Places(root.Get());
  ASSERT_EQ(places.size(), 4u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(places[i].get()), expected[i].get())) << i;
  // Without a launcher, the fourth link repeats the network place.
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(places[3].get()), expected[2].get()));

  // With one, its link is the program.
  { std::ofstream(launcher) << "MZ"; }
  places = Places(root.Get());
  // The ID list is built while the file still exists. The file is removed before the asserts, so a
  // failing assert cannot leave it behind.
  LPITEMIDLIST program = ILCreateFromPathW(launcher.wstring().c_str());
  std::error_code ec;
  fs::remove(launcher, ec);
  ASSERT_EQ(places.size(), 4u);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(places[3].get()), program));
  EXPECT_FALSE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(places[3].get()), expected[2].get()));
  ILFree(program);
}

// The same browsing over LHA and tar in gzip (the plug-in lists ".lha", not ".lzh").
TEST_F(OrvaneDll, ListsLhaAndTarInGzipArchives) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* folder;
  } cases[] = {{"lzh/pub_lh_lha_os2_208_h3_subdir.lzh", "tree.lha", "subdir"}, {"tar/gnutar_gzip.tar.gz", "tree.tar.gz", "data"}};
  for (const Case& c : cases) {
    Use(c.fixture, c.name);
    const nlohmann::json manifest = fixture::Manifest(source_);
    ComRef<IShellFolder> root = OpenArchiveFolder();
    ASSERT_TRUE(root) << c.fixture;
    EXPECT_EQ(Names(root.Get()), Expected(manifest, "")) << c.fixture;
    ComRef<IShellFolder> sub = Bind(root.Get(), c.folder);
    ASSERT_TRUE(sub) << c.fixture;
    EXPECT_EQ(Names(sub.Get()), Expected(manifest, c.folder)) << c.fixture;
  }
}

// ---- the "Test It" property page ---------------------------------------------------------

ULONG Refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// Accepts every page, appending it to the vector whose address arrives in LPARAM.
BOOL CALLBACK CollectPage(HPROPSHEETPAGE page, LPARAM pages) {
  reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(pages)->push_back(page);
  return TRUE;
}


// The user: closes every "Information" box of this process and counts those saying "It Works".
class MessageWatcher {
 public:
  // thread_ is declared after stop_ and itWorks_, so both are initialised before Run starts on the
  // new thread.
  MessageWatcher() : thread_([this] { Run(); }) {}
  // The loop checks stop_ between passes, so the join waits at most about one 100 ms sleep plus a
  // pass.
  ~MessageWatcher() {
    stop_ = true;
    thread_.join();
  }
  int ItWorks() const { return itWorks_; }

 private:
  void Run() {
    while (!stop_) {
      // Both callbacks capture nothing so they convert to window-enumeration procedures. Their
      // state arrives through LPARAM.
      EnumWindows(
          [](HWND w, LPARAM self) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t caption[64] = {};
            GetWindowTextW(w, caption, 64);
            if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || std::wstring(caption) != L"Information")
              return TRUE;
            bool saysItWorks = false;
            EnumChildWindows(
                w,
                [](HWND c, LPARAM found) -> BOOL {
                  wchar_t text[64] = {};
                  GetWindowTextW(c, text, 64);
                  if (std::wstring(text) == L"It Works") *reinterpret_cast<bool*>(found) = true;
                  return TRUE;
                },
                reinterpret_cast<LPARAM>(&saysItWorks));
            if (saysItWorks) ++reinterpret_cast<MessageWatcher*>(self)->itWorks_;
            // Posting, not sending, lets the watcher go on without waiting for the UI thread to
            // handle the close.
            PostMessageW(w, WM_COMMAND, IDOK, 0);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      Sleep(100);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> itWorks_{0};
  std::thread thread_;
};

class OrvanePages : public OrvaneDll {
 protected:
  // The tab control classes must be registered before a property sheet is shown. Every test starts
  // with the root and its listed members.
  void SetUp() override {
    OrvaneDll::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    root_ = OpenArchiveFolder();
    ASSERT_TRUE(root_);
    items_ = Items(root_.Get());
    ASSERT_FALSE(items_.empty());
  }
  // The member lists and the root are released before the base teardown removes the archive's
  // directory.
  void TearDown() override {
    Free(items_);
    root_ = {};
    OrvaneDll::TearDown();
  }
  // The pages the UI object of the first member adds (the UI object is gone afterwards).
  HRESULT AddPages(std::vector<HPROPSHEETPAGE>& pages) {
    PCUITEMID_CHILD item = items_[0];
    ComRef<IShellPropSheetExt> ext;
    const HRESULT hr =
        root_->GetUIObjectOf(nullptr, 1, &item, IID_IShellPropSheetExt, nullptr, reinterpret_cast<void**>(ext.Put()));
    if (FAILED(hr)) return hr;
    return ext->AddPages(&CollectPage, reinterpret_cast<LPARAM>(&pages));
  }
  // A modeless sheet returns its window. From then on the sheet owns the pages, so the vector is
  // emptied to avoid destroying them twice.
  HWND Show(std::vector<HPROPSHEETPAGE>& pages) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS;
    h.pszCaption = L"docs.zip";
    h.nPages = static_cast<UINT>(pages.size());
    h.phpage = pages.data();
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    pages.clear();  // the sheet's now
    wintest::PumpSheet(sheet);
    return sheet;
  }
  // Control 101 inside the current page's first child window.
  static HWND Boo(HWND sheet) { return GetDlgItem(GetWindow(PropSheet_GetCurrentPageHwnd(sheet), GW_CHILD), 101); }

  ComRef<IShellFolder> root_;
  std::vector<LPITEMIDLIST> items_;
};

TEST_F(OrvanePages, OneTestItPageThatHoldsTheFolderUntilDestroyed) {
  const ULONG base = Refs(root_.Get());
  std::vector<HPROPSHEETPAGE> pages;
  ASSERT_EQ(AddPages(pages), S_OK);
  ASSERT_EQ(pages.size(), 1u);
  // An unshown page holds exactly one folder reference until it is destroyed.
  EXPECT_EQ(Refs(root_.Get()), base + 1);
  DestroyPropertySheetPage(pages[0]);
  EXPECT_EQ(Refs(root_.Get()), base);
}

TEST_F(OrvanePages, BooMarksTheSheetChangedAndLaterSaysItWorks) {
  REQUIRE_DISPLAY();
  const ULONG base = Refs(root_.Get());
  MessageWatcher user;
  {
    std::vector<HPROPSHEETPAGE> pages;
    ASSERT_EQ(AddPages(pages), S_OK);
    // Each call adds one page, giving a second tab to switch away to and back from.
    ASSERT_EQ(AddPages(pages), S_OK);  // a second page to switch to
    HWND sheet = Show(pages);
    ASSERT_TRUE(sheet);
    wchar_t tab[64] = {};
    TCITEMW t{};
    t.mask = TCIF_TEXT;
    t.pszText = tab;
    t.cchTextMax = 64;
    TabCtrl_GetItem(PropSheet_GetTabControl(sheet), 0, &t);
    EXPECT_STREQ(tab, L"Test It");

    HWND boo = Boo(sheet);
    ASSERT_TRUE(boo);
    wchar_t text[16] = {};
    GetWindowTextW(boo, text, 16);
    EXPECT_STREQ(text, L"BOO!");
    HWND apply = GetDlgItem(sheet, 0x3021);
    // Nothing has changed yet, so the control the test names apply starts disabled.
    EXPECT_FALSE(IsWindowEnabled(apply));

    const fs::path dir = fs::path(std::string(ORV_SHOT_DIR));
    fs::create_directories(dir);
    wintest::Settle(sheet);
    EXPECT_GT(wintest::SaveShot(sheet, dir / "testit.bmp"), 4u);
    EXPECT_GT(fs::file_size(dir / "testit.bmp"), 1000u);

    // Coming back to the page says nothing until "BOO!" was pressed.
    PropSheet_SetCurSel(sheet, nullptr, 1);
    PropSheet_SetCurSel(sheet, nullptr, 0);
    wintest::PumpSheet(sheet);
    EXPECT_EQ(user.ItWorks(), 0);
    SendMessageW(Boo(sheet), BM_CLICK, 0, 0);
    wintest::PumpSheet(sheet);
    EXPECT_TRUE(IsWindowEnabled(apply));
    PropSheet_SetCurSel(sheet, nullptr, 1);
    PropSheet_SetCurSel(sheet, nullptr, 0);
    wintest::PumpSheet(sheet);
    // After the click and one leave-and-return, exactly one box saying "It Works" was seen and
    // closed by the watcher.
    EXPECT_EQ(user.ItWorks(), 1);

    PropSheet_PressButton(sheet, PSBTN_OK);
    wintest::PumpSheet(sheet);
    // After OK the sheet has no current page.
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
    DestroyWindow(sheet);
    wintest::PumpSheet(nullptr);
  }
  // With the sheet destroyed and messages pumped, every reference the pages took is gone.
  EXPECT_EQ(Refs(root_.Get()), base);
}

TEST_F(OrvanePages, CancelLeavesTheFoldersCountAsItWas) {
  REQUIRE_DISPLAY();
  const ULONG base = Refs(root_.Get());
  std::vector<HPROPSHEETPAGE> pages;
  ASSERT_EQ(AddPages(pages), S_OK);
  HWND sheet = Show(pages);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(Refs(root_.Get()), base + 2);  // the page and its form
  PropSheet_PressButton(sheet, PSBTN_CANCEL);
  wintest::PumpSheet(sheet);
  // Cancel releases one of the two references, and destroying the sheet releases the other.
  EXPECT_EQ(Refs(root_.Get()), base + 1);
  DestroyWindow(sheet);
  wintest::PumpSheet(nullptr);
  EXPECT_EQ(Refs(root_.Get()), base);
}

TEST_F(OrvaneDll, HelpTopicIsOrvaneChmBesideTheLibrary) {
  ComRef<IShellFolder> root = OpenArchiveFolder();
  ASSERT_TRUE(root);
  ComRef<IShellFolderViewCB> callback = Query<IShellFolderViewCB>(root.Get(), IID_IShellFolderViewCB);
  ASSERT_TRUE(callback);
  SFVM_HELPTOPIC_DATA topic{};
  ASSERT_EQ(callback->MessageSFVCB(SFVM_GETHELPTOPIC, 0, reinterpret_cast<LPARAM>(&topic)), S_OK);
  const fs::path expected = fs::path(std::string(ORV_ORVANE_DLL)).parent_path() / "Orvane.chm";
  // fs::equivalent compares the directories as filesystem objects, so different spellings of the
  // same folder still match.
  EXPECT_TRUE(fs::equivalent(fs::path(topic.wszHelpFile).parent_path(), expected.parent_path())) << Narrow(topic.wszHelpFile);
  EXPECT_EQ(fs::path(topic.wszHelpFile).filename(), "Orvane.chm");
}

}  // namespace
