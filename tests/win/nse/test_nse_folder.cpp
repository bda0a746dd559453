// The namespace framework driven through COM as Explorer drives it, against the test
// folder application (NseTestApp.cpp), which CTest registers with regsvr32 beforehand.
#include "tests/win/nse/NseFixture.h"

namespace {

using namespace nsetest;

TEST_F(NseFolder, PersistFolderKeepsItsIdList) {
  Ref<IPersistFolder2> pf;
  ASSERT_EQ(folder_->QueryInterface(IID_IPersistFolder2, pf.out()), S_OK);
  PIDLIST_ABSOLUTE cur = nullptr;
  // GetCurFolder hands out its own copy of the identifier list, which the caller frees.
  ASSERT_EQ(pf->GetCurFolder(&cur), S_OK);
  EXPECT_TRUE(ILIsEqual(cur, root_));
  CoTaskMemFree(cur);
  CLSID id = {};
  EXPECT_EQ(pf->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualGUID(id, CLSID_OrvNseTestFolder));
  // A null out pointer is refused.
  EXPECT_EQ(pf->GetCurFolder(nullptr), E_POINTER);
}

TEST_F(NseFolder, EnumeratesRegularItemsThenFolders) {
  struct Case {
    SHCONTF flags;
    std::vector<std::string> names;
  } cases[] = {
      {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {"a.txt", "B.txt", "readme.md", "sub", "outer"}},
      {SHCONTF_FOLDERS, {"sub", "outer"}},
      {SHCONTF_NONFOLDERS, {"a.txt", "B.txt", "readme.md"}},
  };
  // In every listing, files come first in their own order, then folders.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (auto& id : Enum(folder_.p, c.flags)) got.push_back(Name(folder_.p, id.get()));
    EXPECT_EQ(got, c.names) << "flags " << c.flags;
  }
}

TEST_F(NseFolder, NextAnswersFalseForShortCountsAndEnumeratorsAreIndependent) {
  Ref<IEnumIDList> a, b;
  // Two enumerators over the same folder, each keeping its own position.
  ASSERT_EQ(folder_->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, a.pp()), S_OK);
  ASSERT_EQ(folder_->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, b.pp()), S_OK);
  PITEMID_CHILD ids[10] = {};
  // 99 is a marker that Next must overwrite.
  ULONG got = 99;
  // Asking for 2 of the 5 items gives S_OK and exactly 2.
  ASSERT_EQ(a->Next(2, ids, &got), S_OK);
  EXPECT_EQ(got, 2u);
  // Each returned identifier belongs to the caller and is freed with CoTaskMemFree.
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(ids[i]);
  // A second enumeration runs from the start and leaves the first where it was.
  ASSERT_EQ(b->Next(10, ids, &got), S_FALSE);
  EXPECT_EQ(got, 5u);
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(ids[i]);
  // a resumes after its first two items, so 3 remain: readme.md, sub and outer.
  ASSERT_EQ(a->Next(10, ids, &got), S_FALSE);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(Name(folder_.p, ids[0]), "readme.md");
  EXPECT_EQ(Name(folder_.p, ids[1]), "sub");
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(ids[i]);
  // At the end, Next answers S_FALSE with none.
  EXPECT_EQ(a->Next(1, ids, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(a->Reset(), S_OK);
  // A null count is accepted when only one item is asked for.
  EXPECT_EQ(a->Next(1, ids, nullptr), S_OK);
  EXPECT_EQ(Name(folder_.p, ids[0]), "a.txt");
  CoTaskMemFree(ids[0]);
  EXPECT_EQ(a->Next(3, ids, nullptr), E_INVALIDARG);  // more than one needs a count back
}

TEST_F(NseFolder, AttributesAreAndedOverTheItems) {
  auto ids = Enum(folder_.p, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  ASSERT_EQ(ids.size(), 5u);
  const SFGAOF fileAttrs = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANDELETE | SFGAO_READONLY;
  const SFGAOF all = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_BROWSABLE | fileAttrs;
  // The in/out mask starts with every attribute asked for, and each call narrows it to what all
  // the given items share.
  SFGAOF a = all;
  LPCITEMIDLIST file[] = {ids[0].get()};
  ASSERT_EQ(folder_->GetAttributesOf(1, file, &a), S_OK);
  // A file has the copy, move, delete and read-only bits but none of the folder bits.
  EXPECT_EQ(a, fileAttrs);
  a = all;
  LPCITEMIDLIST sub[] = {ids[3].get()};
  ASSERT_EQ(folder_->GetAttributesOf(1, sub, &a), S_OK);
  EXPECT_EQ(a, SFGAOF(SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_BROWSABLE));
  a = all;
  LPCITEMIDLIST both[] = {ids[0].get(), ids[3].get()};
  ASSERT_EQ(folder_->GetAttributesOf(2, both, &a), S_OK);
  // A file and a folder share none of the asked bits, so the AND gives 0.
  EXPECT_EQ(a, 0u);
  auto foreign = Foreign();
  LPCITEMIDLIST bad[] = {AsPidl(foreign)};
  // With SFGAO_VALIDATE, an identifier that is not the folder's makes the call fail.
  a = all | SFGAO_VALIDATE;
  EXPECT_EQ(folder_->GetAttributesOf(1, bad, &a), E_FAIL);
  EXPECT_EQ(folder_->GetAttributesOf(1, file, nullptr), E_POINTER);
}

TEST_F(NseFolder, DisplayNamesAreWideAndJoinedBelowTheRoot) {
  auto ids = Enum(folder_.p, SHCONTF_NONFOLDERS);
  ASSERT_FALSE(ids.empty());
  // SHGDN_INFOLDER gives the bare name, while SHGDN_NORMAL puts the archive path and a backslash
  // in front.
  EXPECT_EQ(Name(folder_.p, ids[0].get(), SHGDN_INFOLDER), "a.txt");
  const std::string root = nse::Utf8(archive_.c_str());
  EXPECT_EQ(Name(folder_.p, ids[0].get(), SHGDN_NORMAL), root + "\\a.txt");
  EXPECT_EQ(folder_->GetDisplayNameOf(ids[0].get(), SHGDN_NORMAL, nullptr), E_POINTER);
  auto foreign = Foreign();
  STRRET sr = {};
  // An identifier from outside the folder is refused.
  EXPECT_EQ(folder_->GetDisplayNameOf(AsPidl(foreign), SHGDN_NORMAL, &sr), E_INVALIDARG);
  auto deep = Parse(L"sub\\inner.txt");
  ASSERT_TRUE(deep);
  // For a two-element identifier, the in-folder name joins both names with a backslash.
  EXPECT_EQ(Name(folder_.p, deep.get(), SHGDN_INFOLDER), "sub\\inner.txt");
}

TEST_F(NseFolder, ParseDisplayNameMatchesLettersWithoutCase) {
  auto one = Parse(L"README.MD");
  ASSERT_TRUE(one);
  // A one-element identifier comes back, and the stored name keeps its own case.
  EXPECT_EQ(nse::IdCount(one.get()), 1u);
  EXPECT_EQ(Name(folder_.p, one.get()), "readme.md");
  // A leading backslash is skipped and both kinds of slash separate levels, giving two elements.
  auto two = Parse(L"\\SUB/Inner.TXT");
  ASSERT_TRUE(two);
  EXPECT_EQ(nse::IdCount(two.get()), 2u);
  // An unknown name and the empty string both give no identifier.
  EXPECT_FALSE(Parse(L"missing.txt", E_INVALIDARG));
  EXPECT_FALSE(Parse(L"", E_INVALIDARG));
}

TEST_F(NseFolder, CompareIdsCountsElementsBeforeDecoding) {
  auto a = Parse(L"a.txt"), b = Parse(L"B.txt"), sub = Parse(L"sub"), inner = Parse(L"sub\\inner.txt");
  ASSERT_TRUE(a && b && sub && inner);
  // The code half is 0 for equal, 1 when the first sorts after the second, and 0xFFFF when it
  // sorts before.
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(0, a.get(), a.get())), 0);
  // Names are not compared case-folded, since a case-insensitive order would put a.txt first.
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(0, a.get(), b.get())), 1);  // 'a' after 'B'
  // Column 1 compares by size instead of by name.
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(1, a.get(), b.get())), 0xFFFF);  // size 10 < 20
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(0, sub.get(), a.get())), 0xFFFF);  // folders first
  // One element against two: decided by the count, even with a first element that is not ours.
  auto foreign = Foreign();
  // Identifiers of different lengths are ordered by element count alone, shorter first, without
  // decoding any element.
  EXPECT_EQ(folder_->CompareIDs(0, AsPidl(foreign), inner.get()), MAKE_HRESULT(0, 0, 0xFFFF));
  EXPECT_EQ(folder_->CompareIDs(0, inner.get(), sub.get()), MAKE_HRESULT(0, 0, 1));
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(0, inner.get(), inner.get())), 0);
  // With equal counts the elements must be decoded, and the foreign one is refused.
  EXPECT_EQ(folder_->CompareIDs(0, AsPidl(foreign), a.get()), E_INVALIDARG);
}

TEST_F(NseFolder, BindToObjectOpensTheSubfolder) {
  auto sub = Parse(L"sub");
  ASSERT_TRUE(sub);
  Ref<IShellFolder> child;
  ASSERT_EQ(folder_->BindToObject(sub.get(), nullptr, IID_IShellFolder, child.out()), S_OK);
  auto ids = Enum(child.p, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Name(child.p, ids[0].get()), "inner.txt");
  const std::string root = nse::Utf8(archive_.c_str());
  // The child's full names continue below the archive path.
  EXPECT_EQ(Name(child.p, ids[0].get(), SHGDN_NORMAL), root + "\\sub\\inner.txt");
  Ref<IPersistFolder2> pf;
  ASSERT_EQ(child->QueryInterface(IID_IPersistFolder2, pf.out()), S_OK);
  PIDLIST_ABSOLUTE cur = nullptr;
  ASSERT_EQ(pf->GetCurFolder(&cur), S_OK);
  // The child's folder identifier is the root's plus one element.
  EXPECT_EQ(nse::IdCount(cur), nse::IdCount(root_) + 1);
  CoTaskMemFree(cur);
  auto a = Parse(L"a.txt");
  // A marker that the failing call must replace with null.
  void* none = reinterpret_cast<void*>(1);
  // a.txt is not a folder, so binding to it fails.
  EXPECT_EQ(folder_->BindToObject(a.get(), nullptr, IID_IShellFolder, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST_F(NseFolder, DetailsGiveColumnsUntilTheFirstEmptyTitle) {
  SHELLDETAILS d = {};
  // A null item asks for the column headers.
  ASSERT_EQ(folder_->GetDetailsOf(nullptr, 0, &d), S_OK);
  EXPECT_EQ(Text(d.str), "Name");
  d = {};
  ASSERT_EQ(folder_->GetDetailsOf(nullptr, 1, &d), S_OK);
  EXPECT_EQ(Text(d.str), "Size");
  // The Size column's width, in characters.
  EXPECT_EQ(d.cxChar, 12);
  // Column 2 has an empty title, so the list of columns ends there.
  EXPECT_EQ(folder_->GetDetailsOf(nullptr, 2, &d), E_FAIL);
  auto a = Parse(L"a.txt");
  d = {};
  // With an item given, column 1 answers its size as text.
  ASSERT_EQ(folder_->GetDetailsOf(a.get(), 1, &d), S_OK);
  EXPECT_EQ(Text(d.str), "10");
  Ref<IShellDetails> details;
  ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellDetails, details.out()), S_OK);
  d = {};
  // Column -1 through IShellDetails gives the same tip text that the folder's IQueryInfo gives for
  // a.txt.
  ASSERT_EQ(details->GetDetailsOf(a.get(), static_cast<UINT>(-1), &d), S_OK);
  EXPECT_EQ(Text(d.str), "Item a.txt");

  SHCOLUMNID key = {};
  // Column 1's property key reads the same size through GetDetailsEx, this time as a BSTR.
  ASSERT_EQ(folder_->MapColumnToSCID(1, &key), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(folder_->GetDetailsEx(a.get(), &key, &v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(nse::Utf8(v.bstrVal), "10");
  VariantClear(&v);
  EXPECT_EQ(folder_->MapColumnToSCID(20, &key), E_INVALIDARG);
  // A property number with no column behind it makes GetDetailsEx fail.
  key.pid = 5;
  EXPECT_EQ(folder_->GetDetailsEx(a.get(), &key, &v), E_FAIL);
}

TEST_F(NseFolder, IconExtractorNamesLocationsWithinTheBuffer) {
  auto a = Parse(L"a.txt"), sub = Parse(L"sub");
  struct Case {
    LPCITEMIDLIST id;
    int index;
    UINT flags;
  } cases[] = {{a.get(), 0, 0}, {sub.get(), 3, GIL_NOTFILENAME}};
  // a.txt uses icon 0 in the server module. sub uses index 3 with "*" and GIL_NOTFILENAME, marking
  // the location as not a file name.
  for (const Case& c : cases) {
    Ref<IExtractIconW> ex;
    LPCITEMIDLIST ids[] = {c.id};
    ASSERT_EQ(folder_->GetUIObjectOf(nullptr, 1, ids, nse::kIID_IExtractIconW, nullptr, ex.out()), S_OK);
    wchar_t buf[MAX_PATH] = {};
    // Markers that GetIconLocation must overwrite.
    int index = -7;
    UINT flags = 77;
    ASSERT_EQ(ex->GetIconLocation(0, buf, MAX_PATH, &index, &flags), S_OK);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(flags, c.flags);
    if (c.flags == GIL_NOTFILENAME) EXPECT_STREQ(buf, L"*");
    else EXPECT_NE(std::wstring(buf).find(L"orv_nse_test.dll"), std::wstring::npos);
    // Four slots of 'x' but only 3 offered, so the fourth shows whether anything was written past
    // the given length.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    ASSERT_EQ(ex->GetIconLocation(0, small, 3, &index, &flags), S_OK);
    EXPECT_EQ(std::wstring(small, 3).find(L'\0') <= 2, true);  // terminated inside the 3 given
    EXPECT_EQ(small[3], L'x');                                   // nothing written beyond them
    // The short answer must be the start of the full location.
    EXPECT_EQ(std::wstring(small), std::wstring(buf).substr(0, std::wstring(small).size()));
  }
  auto foreign = Foreign();
  LPCITEMIDLIST bad[] = {AsPidl(foreign)};
  void* out = reinterpret_cast<void*>(1);
  // A foreign identifier gives E_INVALIDARG and nulls the out pointer.
  EXPECT_EQ(folder_->GetUIObjectOf(nullptr, 1, bad, nse::kIID_IExtractIconW, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(NseFolder, ViewObjectIsTheSystemViewAndTheCallbackAnswersDirectly) {
  Ref<IShellView> view;
  ASSERT_EQ(folder_->CreateViewObject(nullptr, IID_IShellView, view.out()), S_OK);
  EXPECT_NE(view.p, nullptr);
  Ref<IShellFolderViewCB> cb;
  ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellFolderViewCB, cb.out()), S_OK);
  FOLDERVIEWMODE mode = FVM_ICON;
  // SFVM_DEFVIEWMODE rewrites the mode passed through lParam, here from icons to details.
  EXPECT_EQ(cb->MessageSFVCB(SFVM_DEFVIEWMODE, 0, reinterpret_cast<LPARAM>(&mode)), S_OK);
  EXPECT_EQ(mode, FVM_DETAILS);
  // Unknown messages answer E_NOTIMPL.
  EXPECT_EQ(cb->MessageSFVCB(999, 0, 0), E_NOTIMPL);
  Ref<IUnknown> none;
  // CreateViewObject refuses IStream.
  EXPECT_EQ(folder_->CreateViewObject(nullptr, IID_IStream, none.out()), E_NOINTERFACE);
}

TEST_F(NseFolder, ErrorLogGetsOneLinePerFailingCall) {
  auto a = Parse(L"a.txt");
  // Lines are counted relative to whatever earlier tests left in the log.
  const size_t before = LogLines().size();
  // Successful calls and ordinary negative answers write nothing.
  EXPECT_EQ(HRESULT_CODE(folder_->CompareIDs(0, a.get(), a.get())), 0);
  SHELLDETAILS d = {};
  // E_FAIL for a column past the last is an ordinary negative answer and writes nothing.
  EXPECT_EQ(folder_->GetDetailsOf(nullptr, 5, &d), E_FAIL);
  EXPECT_EQ(LogLines().size(), before);
  auto foreign = Foreign();
  EXPECT_EQ(folder_->CompareIDs(0, AsPidl(foreign), a.get()), E_INVALIDARG);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), before + 1);
  // Each log line names the interface and method, then the reason.
  EXPECT_NE(lines.back().find("IShellFolder.CompareIds : not an item of this folder"), std::string::npos)
      << lines.back();
  STRRET sr = {};
  EXPECT_EQ(folder_->GetDisplayNameOf(AsPidl(foreign), 0, &sr), E_INVALIDARG);
  lines = LogLines();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_NE(lines.back().find("IShellFolder.GetDisplayNameOf : "), std::string::npos) << lines.back();
}

// ---- registration (written by regsvr32 in the CTest fixture) ----

std::wstring RegText(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t buf[1024] = {};
  // The size is in bytes.
  DWORD bytes = sizeof(buf);
  // Failure of any kind gives "<absent>", which also serves as the answer for keys that must not
  // exist.
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS) return L"<absent>";
  return buf;
}

TEST(NseRegistration, WritesTheFolderClassAndItsFileType) {
  // Class identifiers turned into the text used in registry key names.
  const std::wstring C = nse::Wide(nse::GuidText(CLSID_OrvNseTestFolder));
  const std::wstring H = nse::Wide(nse::GuidText(CLSID_OrvNseTestHandler));
  const std::wstring k = L"CLSID\\" + C;
  const HKEY cr = HKEY_CLASSES_ROOT;
  EXPECT_EQ(RegText(cr, k), L"OrvNseTest");  // the file type replaces the description
  EXPECT_NE(RegText(cr, k + L"\\InprocServer32").find(L"orv_nse_test.dll"), std::wstring::npos);
  EXPECT_EQ(RegText(cr, k + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  // The Infotip value exists but is empty; a missing value would read "<absent>".
  EXPECT_EQ(RegText(cr, k, L"Infotip"), L"");
  EXPECT_NE(RegText(cr, k + L"\\DefaultIcon").find(L"orv_nse_test.dll,0"), std::wstring::npos);
  EXPECT_EQ(RegText(cr, k + L"\\ProgId"), L"OrvNseTest");
  EXPECT_EQ(RegText(cr, k + L"\\ShellEx\\ExtShellFolderViews\\{8BEBB290-52D0-11d0-B7F4-00C04FD706EC}", L"ISV"),
            L"{8BEBB290-52D0-11d0-B7F4-00C04FD706EC}");
  HKEY h = nullptr;
  // The context menu handler key only has to exist.
  EXPECT_EQ(RegOpenKeyExW(cr, (k + L"\\ShellEx\\ContextMenuHandlers\\" + H).c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  if (h) RegCloseKey(h);
  EXPECT_EQ(RegOpenKeyExW(cr, (k + L"\\Implemented Categories\\{00021490-0000-0000-C000-000000000046}").c_str(), 0,
                          KEY_READ, &h), ERROR_SUCCESS);
  if (h) RegCloseKey(h);
  DWORD attrs = 0, bytes = sizeof(attrs), type = 0;
  // The attribute bits are stored as a binary value.
  ASSERT_EQ(RegGetValueW(cr, (k + L"\\ShellFolder").c_str(), L"Attributes", RRF_RT_REG_BINARY, &type, &attrs, &bytes),
            ERROR_SUCCESS);
  // Exactly one DWORD of attribute bits.
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                    C.c_str()),
            L"Orvane NSE Test");
  EXPECT_EQ(RegText(cr, L".orvnsetest"), L"OrvNseTest");
  // The file type's earlier default owner is kept under a value of its own.
  EXPECT_EQ(RegText(cr, L".orvnsetest", L"Orvane.PreviousDefault"), L"PreviousOwner");
  EXPECT_EQ(RegText(cr, L"OrvNseTest", L"ShellFolder"), C);
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\CLSID"), C);
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\ShellFolder"), C);
  // The Open verb runs Explorer on the file and also carries a DDE command for it.
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\Shell\\Open\\Command"), L"explorer.exe \"%1\"");
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\Shell\\Open\\ddeexec"), L"[ViewFolder(\"%l\", %I, %S)]");
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\Shell\\Open\\ddeexec\\application"), L"Folders");
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\Shell\\Open\\ddeexec\\topic"), L"AppProperties");
  EXPECT_EQ(RegText(cr, L"OrvNseTest\\Shell\\Open\\ddeexec\\ifexec"), L"[]");
  // Junction 0: no namespace junction key.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace\\" + C),
            L"<absent>");
}

TEST(NseRegistration, TypeNamesFromPluginsAreChecked) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{".zip", true}, {".tar.gz", true}, {"OrvNseTest", true}, {"x_y-1", true},
               {".exe", false}, {".Bat", false}, {"..\\x", false}, {"a b", false},
               {"", false},     {"a/b", false},  {".zip\\shell", false}, {"a..b", false}};
  // Accepted names are an extension led by a dot, including double ones like .tar.gz, or a plain
  // word of letters, digits, '_' and '-'. Refused are executable types such as .exe and .Bat in
  // any case, path separators, spaces, the empty name and "..".
  for (const Case& c : cases) EXPECT_EQ(nse::IsSafeTypeName(c.name), c.safe) << c.name;
}

TEST(NseRegistration, UnknownClassIsNotAvailable) {
  // A plain TEST has no fixture, so it sets up and tears down COM itself.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // A marker that CoCreateInstance must replace with null when creation fails.
  IUnknown* p = reinterpret_cast<IUnknown*>(1);
  // Beside the test server's folder and UI object classes: never registered.
  constexpr CLSID kUnknown = {0x6D1B0F6A, 0x2C4E, 0x4B8E, {0x9A, 0x51, 0x3E, 0x7F, 0x0C, 0x2D, 0x9B, 0x13}};
  EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  CoUninitialize();
}

}  // namespace
