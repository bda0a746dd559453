// The application object's format table and one-time hook, the UI object class the shell
// creates as a handler, identifiers made through the shell's item allocator, a single
// item's own UI object and the tile information, against the test folder application.
#include <cstring>
#include <set>

#include "shell/nse/win/NamespaceApp.h"
#include "tests/win/WinTestScreen.h"
#include "tests/win/nse/NseFixture.h"

namespace {

using namespace nsetest;

// An export of the test server (through void(*)(): the one cast between function types
// the compiler takes without a warning).
template <class Fn>
Fn Export(const char* name) {
  // Casting the FARPROC through void(*)() first lets it become any function pointer type.
  // GetModuleHandleW only finds a module already loaded into this process and never loads one, so
  // the exports are reachable only once the server DLL is in the process.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"orv_nse_test.dll"), name)));
}

std::string AppState() {
  using Fn = int(__stdcall*)(char*, int);
  // When the export is absent the text "<no export>" comes back, so every comparison below fails
  // with a readable value instead of calling through null.
  auto fn = Export<Fn>("NseTestAppState");
  if (!fn) return "<no export>";
  // The zeroed buffer keeps the text terminated if the export writes nothing; the export's own
  // return value is not checked.
  char buf[2048] = {};
  fn(buf, sizeof(buf));
  return buf;
}

// As the cases below show, the answer is three numbers joined by '|': the lookup of lookUp (0 when
// the name is not in the table), then the number that add ends up with, twice.
std::string AppFormats(const wchar_t* lookUp, const wchar_t* add) {
  using Fn = int(__stdcall*)(const wchar_t*, const wchar_t*, char*, int);
  auto fn = Export<Fn>("NseTestAppFormats");
  if (!fn) return "<no export>";
  char buf[256] = {};
  fn(lookUp, add, buf, sizeof(buf));
  return buf;
}

// Called once before a command to drain earlier deletions, so the next call reports only what that
// command deleted.
std::string TakeDeleted() {
  using Fn = int(__stdcall*)(char*, int);
  auto fn = Export<Fn>("NseTestTakeDeleted");
  if (!fn) return "<no export>";
  char buf[256] = {};
  fn(buf, sizeof(buf));
  return buf;
}

// RegisterClipboardFormatW hands back the same number for a name for the whole session,
// registering the name if needed. That makes this the value the application's table must hold for
// that name.
std::string Number(const wchar_t* name) { return std::to_string(RegisterClipboardFormatW(name)); }

std::string RegText(HKEY root, const std::wstring& key, const wchar_t* value = nullptr) {
  wchar_t buf[512] = {};
  // RegGetValueW takes the buffer size in bytes, not characters.
  DWORD size = sizeof buf;
  // Any failure, whether a missing key, a value that is not a string or one too long for the
  // buffer, gives "<missing>".
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return "<missing>";
  return nse::Utf8(buf);
}

std::vector<std::string> Captions(IContextMenu* cm, HRESULT* result = nullptr) {
  HMENU menu = CreatePopupMenu();
  // Commands get identifiers from 100 to 200, and the result is passed out so tests can read the
  // count packed into it.
  const HRESULT hr = cm->QueryContextMenu(menu, 0, 100, 200, CMF_NORMAL);
  if (result) *result = hr;
  std::vector<std::string> out = wintest::MenuCaptions(menu);
  DestroyMenu(menu);
  return out;
}

// The shell's delegate allocator as far as a folder sees it: asked for n bytes, it answers
// an element with its own 6 bytes (size, 0x61 0x03, n) in front of room for n bytes.
class FakeDelegateMalloc final : public IMalloc {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
    *ppv = static_cast<IMalloc*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
  // Worked example: n = 10 gives 18 bytes. They hold 16 in the two-byte size, then 0x61 0x03, then
  // 10 in bytes 4 and 5, then room for 10 bytes, then two zero bytes that end the identifier list.
  void* STDMETHODCALLTYPE Alloc(SIZE_T n) override {
    // Each requested size is recorded in call order, so the test can match element i against
    // allocation i.
    asked.push_back(n);
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(6 + n + 2));
    if (!p) return nullptr;
    std::memset(p, 0, 6 + n + 2);
    const SIZE_T cb = 6 + n;
    // Both sizes are stored low byte first.
    p[0] = BYTE(cb), p[1] = BYTE(cb >> 8), p[2] = 0x61, p[3] = 0x03, p[4] = BYTE(n), p[5] = BYTE(n >> 8);
    return p;
  }
  // Realloc always fails, and GetSize and DidAlloc answer -1 whatever the pointer; only Alloc and
  // Free do real work.
  void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
  void STDMETHODCALLTYPE Free(void* p) override { CoTaskMemFree(p); }
  SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}

  // Starts at 1 for the test's own hold, and must be back at 1 once the folder drops the
  // allocator.
  ULONG refs = 1;
  std::vector<SIZE_T> asked;
};

class NseApp : public NseFolder {
 protected:
  // The returned owners must stay alive for as long as raw pointers to them are in use.
  std::vector<nse::Pidl> Ids(std::initializer_list<const wchar_t*> names) {
    std::vector<nse::Pidl> ids;
    for (const wchar_t* n : names) ids.push_back(Parse(n));
    return ids;
  }
  template <class I>
  HRESULT UI(std::initializer_list<const wchar_t*> names, REFIID riid, Ref<I>& out) {
    // ids owns the identifiers and raw only borrows them, so ids must live until GetUIObjectOf
    // returns.
    auto ids = Ids(names);
    std::vector<LPCITEMIDLIST> raw;
    for (auto& id : ids) raw.push_back(id.get());
    return folder_->GetUIObjectOf(nullptr, static_cast<UINT>(raw.size()), raw.data(), riid, nullptr, out.out());
  }
  // A handler object as the shell makes it, initialised with the selection's data object.
  Ref<IContextMenu> Handler(IDataObject* data) {
    Ref<IShellExtInit> init;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void and
    // this one returns the menu.
    EXPECT_EQ(CoCreateInstance(CLSID_OrvNseTestHandler, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.out()),
              S_OK);
    Ref<IContextMenu> cm;
    // On failure an empty reference comes back, and the callers' ASSERT_TRUE(cm.p) stops there.
    if (!init.p) return cm;
    // Only the data object is passed, with no folder identifier and no registry key.
    EXPECT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
    EXPECT_EQ(init->QueryInterface(IID_IContextMenu, cm.out()), S_OK);
    return cm;
  }
};

TEST_F(NseApp, FormatTableHoldsTheFrameworkFormatsInOrderThenTheApplications) {
  const std::string state = AppState();
  // The state text is the hook's run count, a '|', then name=number; pairs in table order.
  const size_t bar = state.find('|');
  ASSERT_NE(bar, std::string::npos) << state;
  EXPECT_EQ(state.substr(0, bar), "1");  // the hook ran on the first class-object request
  std::string expected;
  // The numbers come from the system's registry of formats, so the table must hold exactly the
  // registered number for each name, in this order, with the application's own format last.
  for (const wchar_t* name : {L"Shell IDList Array", L"Preferred DropEffect", L"Performed DropEffect",
                              L"Paste Succeeded", L"FileContents", L"FileGroupDescriptorW", L"FileGroupDescriptor",
                              L"Shell Object Offsets", L"DUVOZI_ClassId", L"OrvNseTest_Items"})
    expected += nse::Utf8(name) + "=" + Number(name) + ";";
  EXPECT_EQ(state.substr(bar + 1), expected);
  // More class objects: the hook does not run again.
  Ref<IShellFolder> another;
  ASSERT_EQ(CoCreateInstance(CLSID_OrvNseTestFolder, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, another.out()),
            S_OK);
  EXPECT_EQ(AppState().substr(0, 2), "1|");
}

TEST_F(NseApp, LookUpAnswersZeroForUnknownNamesAndFormatsAreAddedOnce) {
  struct Case {
    const wchar_t* lookUp;
    const wchar_t* add;
    std::string expected;
  } cases[] = {
      {L"No such format in the table", L"OrvNseTest_Extra",
       "0|" + Number(L"OrvNseTest_Extra") + "|" + Number(L"OrvNseTest_Extra")},
      {L"FileContents", L"FileContents", Number(L"FileContents") + "|" + Number(L"FileContents") + "|" +
                                             Number(L"FileContents")},
      {L"OrvNseTest_Extra", L"OrvNseTest_Items", Number(L"OrvNseTest_Extra") + "|" + Number(L"OrvNseTest_Items") +
                                                     "|" + Number(L"OrvNseTest_Items")},
  };
  // The cases run in order on the live table, so later ones see what earlier ones added. The third
  // case finds OrvNseTest_Extra only because the first case added it.
  for (const Case& c : cases) EXPECT_EQ(AppFormats(c.lookUp, c.add), c.expected) << nse::Utf8(c.lookUp);
  const std::string state = AppState();
  // The expected tail is both names plus both numbers. Registered formats lie in 0xC000 to 0xFFFF,
  // so both numbers have five digits and doubling one number's length gives the right offset. Had
  // FileContents or OrvNseTest_Items been appended a second time, they would end the table and
  // this check would fail.
  EXPECT_EQ(state.substr(state.size() - std::string("OrvNseTest_Items=;OrvNseTest_Extra=;").size() -
                         2 * Number(L"OrvNseTest_Extra").size()),
            "OrvNseTest_Items=" + Number(L"OrvNseTest_Items") + ";OrvNseTest_Extra=" + Number(L"OrvNseTest_Extra") + ";");
}

// Either half of a table entry finds the other in the system's format registry.
TEST(NseClipboardItem, NameAndNumberFindEachOther) {
  TClipboardItem byName;
  byName.SetName(L"OrvNseTest_ByName");
  // SetName fills in the number from the name.
  EXPECT_EQ(byName.Format(), RegisterClipboardFormatW(L"OrvNseTest_ByName"));
  TClipboardItem byNumber;
  // SetFormat goes the other way, filling in the name from the number.
  byNumber.SetFormat(byName.Format());
  EXPECT_EQ(byNumber.Name(), L"OrvNseTest_ByName");
  EXPECT_EQ(byNumber.Format(), byName.Format());
  TClipboardItem unknown;
  unknown.SetFormat(0xBFFF);  // below the registered range: no name
  EXPECT_EQ(unknown.Name(), L"");
}

TEST_F(NseApp, RegistrationWritesTheUIObjectClassWithItsProgId) {
  // The handler's class identifier in the text form the registry uses.
  const std::wstring clsid = L"{6D1B0F6A-2C4E-4B8E-9A51-3E7F0C2D9B12}";
  const std::wstring key = L"CLSID\\" + clsid;
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key), "Orvane NSE Test - UI Object");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), "Apartment");
  EXPECT_NE(RegText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32").find("orv_nse_test.dll"), std::string::npos);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + L"\\ProgID"), kNseTestProgId);
  // The ProgID key carries the same description as the class key.
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, nse::Wide(kNseTestProgId)), "Orvane NSE Test - UI Object");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, nse::Wide(kNseTestProgId) + L"\\Clsid"), nse::Utf8(clsid.c_str()));
  // The class is also listed among the machine's approved shell extensions.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                    clsid.c_str()),
            "Orvane NSE Test - UI Object");
}

TEST_F(NseApp, HandlerRebuildsTheSelectionFromTheDataObject) {
  Ref<IDataObject> data;
  // Two items, one lowercase and one capitalised, are packed into a data object by the folder.
  ASSERT_EQ(UI({L"a.txt", L"B.txt"}, IID_IDataObject, data), S_OK);
  Ref<IContextMenu> cm = Handler(data.p);
  ASSERT_TRUE(cm.p);
  HRESULT hr = E_FAIL;
  // Separators are reported as "-".
  EXPECT_EQ(Captions(cm.p, &hr), (std::vector<std::string>{"-", "&Delete", "-", "Cu&t", "&Copy"}));
  // The code half of QueryContextMenu's success result carries how many command identifiers the
  // handler used past idCmdFirst; here it must be 5.
  EXPECT_EQ(HRESULT_CODE(hr), 5);
  TakeDeleted();
  CMINVOKECOMMANDINFO info = {};
  info.cbSize = sizeof(info);
  // The verb is given as a string rather than as a command offset.
  info.lpVerb = "delete";
  // The result is not checked; the list of deleted names below is the evidence.
  cm->InvokeCommand(&info);
  EXPECT_EQ(TakeDeleted(), "a.txt;B.txt;");  // the items came back from their identifiers
}

TEST_F(NseApp, HandlerWithoutSelectionOffersNothing) {
  Ref<IContextMenu> cm = Handler(nullptr);
  ASSERT_TRUE(cm.p);
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(Captions(cm.p, &hr).empty());
  // S_OK has a code of 0, meaning no command identifiers were used.
  EXPECT_EQ(hr, S_OK);
}

TEST_F(NseApp, HandlerForTheFileItselfOpensItsFolder) {
  // The archive file seen from its file-system folder, as the shell hands it over.
  Ref<IShellFolder> parent;
  LPCITEMIDLIST child = nullptr;
  // SHBindToParent splits the root's absolute identifier into the file-system folder holding the
  // archive file and the file's own last element.
  ASSERT_EQ(SHBindToParent(root_, IID_IShellFolder, parent.out(), &child), S_OK);
  Ref<IDataObject> data;
  // This data object describes the archive file itself rather than items inside it, so the handler
  // offers the file's verbs instead of item commands.
  ASSERT_EQ(parent->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, data.out()), S_OK);
  Ref<IContextMenu> cm = Handler(data.p);
  ASSERT_TRUE(cm.p);
  EXPECT_EQ(Captions(cm.p), (std::vector<std::string>{"&Open", "&Explore"}));
}

TEST_F(NseApp, DelegateIdentifiersComeFromTheItemAllocatorAndReadBack) {
  // Parsed before the allocator is set, so this identifier is in the folder's ordinary form.
  nse::Pidl ordinary = Parse(L"a.txt");
  FakeDelegateMalloc malloc;
  Ref<IDelegateFolder> delegate;
  ASSERT_EQ(folder_->QueryInterface(__uuidof(IDelegateFolder), delegate.out()), S_OK);
  // From here on the folder builds its item identifiers through this allocator.
  ASSERT_EQ(delegate->SetItemAlloc(&malloc), S_OK);
  auto ids = Enum(folder_.p, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  ASSERT_EQ(ids.size(), 5u);
  // One allocation per enumerated item, in the same order, which lets the loop pair ids[i] with
  // asked[i].
  ASSERT_EQ(malloc.asked.size(), 5u);
  std::set<std::string> names;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Bytes 0 to 5 are the header the fake allocator wrote; from byte 6 on is the folder's own
    // payload.
    const auto* b = reinterpret_cast<const BYTE*>(ids[i].get());
    EXPECT_EQ(b[2], 0x61);
    EXPECT_EQ(b[3], 0x03);
    // The size the folder asked for, read back low byte first from bytes 4 and 5.
    EXPECT_EQ(SIZE_T(b[4] | (b[5] << 8)), malloc.asked[i]);
    EXPECT_EQ(std::memcmp(b + 6, "NSE", 3), 0);
    names.insert(Name(folder_.p, ids[i].get()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "B.txt", "readme.md", "sub", "outer"}));
  // The same item in either form is the same item.
  nse::Pidl parsed = Parse(L"a.txt");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(parsed.get())[2], 0x61);
  // Result 0: the delegate form and the ordinary form of a.txt compare equal.
  EXPECT_EQ(folder_->CompareIDs(0, parsed.get(), ordinary.get()), S_OK);
  // A folder reached through a delegate identifier lists its items.
  nse::Pidl sub = Parse(L"sub");
  Ref<IShellFolder> child;
  // Binding must still find the subfolder when given a delegate identifier.
  ASSERT_EQ(folder_->BindToObject(sub.get(), nullptr, IID_IShellFolder, child.out()), S_OK);
  auto inner = Enum(child.p, SHCONTF_NONFOLDERS);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(Name(child.p, inner[0].get()), "inner.txt");
  // Clearing the allocator must release the folder's reference to it.
  ASSERT_EQ(delegate->SetItemAlloc(nullptr), S_OK);
  EXPECT_EQ(malloc.refs, 1u);  // the folder let go of the allocator
}

TEST_F(NseApp, ASingleItemMayBringItsOwnUIObject) {
  struct Case {
    std::initializer_list<const wchar_t*> items;
    HRESULT hr;
    const wchar_t* tip;
  } cases[] = {
      {{L"readme.md"}, S_OK, L"own UI object"},
      {{L"a.txt"}, S_OK, L"Item a.txt"},
      {{L"readme.md", L"a.txt"}, E_FAIL, nullptr},  // the folder's, which has no tip for two
  };
  for (const Case& c : cases) {
    // For readme.md the item's own object answers, for a.txt the folder's object gives its
    // standard tip, and for two items the folder's object fails.
    Ref<IQueryInfo> qi;
    ASSERT_EQ(UI(c.items, nse::kIID_IQueryInfo, qi), S_OK);
    wchar_t* tip = nullptr;
    EXPECT_EQ(qi->GetInfoTip(0, &tip), c.hr);
    if (c.tip) {
      EXPECT_STREQ(tip, c.tip);
    }
    // tip stays null when GetInfoTip fails, and CoTaskMemFree accepts null.
    CoTaskMemFree(tip);
  }
}

TEST_F(NseApp, TileInfoNamesTheItemsTileColumns) {
  // Ends with a space because each entry is the format followed by a space and a property number.
  const std::string key = "{E47C193C-9E51-4fd9-A973-CF0AB51C8D71} ";
  struct Case {
    const wchar_t* item;
    std::string text;
  } cases[] = {
      {L"a.txt", "prop:" + key + "1"},
      {L"readme.md", "prop:" + key + "0;" + key + "1"},
      {L"sub", "prop:"},
  };
  // a.txt has one tile column and readme.md two joined by ';'. The folder sub has none, leaving
  // just "prop:".
  for (const Case& c : cases) {
    Ref<IQueryAssociations> qa;
    ASSERT_EQ(UI({c.item}, nse::kIID_IQueryAssociations, qa), S_OK);
    DWORD size = 0;
    // With no buffer the call answers S_FALSE and puts the needed length into size, in characters,
    // terminator included.
    EXPECT_EQ(qa->GetString(0, ASSOCSTR_TILEINFO, nullptr, nullptr, &size), S_FALSE);
    EXPECT_EQ(size, c.text.size() + 1);
    // Filled with 'x' so the check below passes only if the terminator was really written.
    std::wstring buf(size, L'x');
    EXPECT_EQ(qa->GetString(0, ASSOCSTR_TILEINFO, nullptr, buf.data(), &size), S_OK);
    EXPECT_EQ(nse::Utf8(buf.c_str()), c.text);
  }
}

TEST_F(NseApp, TileInfoFollowsTheSizeProtocolAndIsForOneItemOnly) {
  Ref<IQueryAssociations> qa;
  ASSERT_EQ(UI({L"a.txt"}, nse::kIID_IQueryAssociations, qa), S_OK);
  // 38 is the length of a braced GUID, giving 5 + 38 + 1 + 1 + 1 = 46.
  const DWORD needed = 5 + 38 + 1 + 1 + 1;  // "prop:", the format, " ", "1", terminator
  wchar_t small[6] = {};
  DWORD size = 6;
  // With ASSOCF_NOTRUNCATE, six slots for a 46-character answer fail with E_POINTER, yet the
  // needed size is still reported.
  EXPECT_EQ(qa->GetString(ASSOCF_NOTRUNCATE, ASSOCSTR_TILEINFO, nullptr, small, &size), E_POINTER);
  EXPECT_EQ(size, needed);
  size = 6;
  // Without the flag, the six slots hold the first five characters and a terminator.
  EXPECT_EQ(qa->GetString(0, ASSOCSTR_TILEINFO, nullptr, small, &size), S_OK);
  EXPECT_STREQ(small, L"prop:");  // truncated when truncation is allowed
  // A null size pointer is refused.
  EXPECT_EQ(qa->GetString(0, ASSOCSTR_TILEINFO, nullptr, small, nullptr), E_POINTER);
  size = 6;
  EXPECT_EQ(qa->GetString(0, ASSOCSTR_INFOTIP, nullptr, small, &size), E_NOTIMPL);
  Ref<IQueryAssociations> two;
  ASSERT_EQ(UI({L"a.txt", L"B.txt"}, nse::kIID_IQueryAssociations, two), S_OK);
  size = 0;
  // Tile information is answered for a single item only; with two, even the size query gives
  // E_NOTIMPL.
  EXPECT_EQ(two->GetString(0, ASSOCSTR_TILEINFO, nullptr, nullptr, &size), E_NOTIMPL);
}

}  // namespace
