// The UI object of a selection (context menu, data object, info tip, menu callback) driven
// through the interfaces GetUIObjectOf hands out, against the test folder application.
#include "tests/win/nse/NseFixture.h"

namespace {

using namespace nsetest;

// Formats are registered by name, which returns the same id each time for the same name. lindex -1
// asks for the whole content, and the medium defaults to an HGLOBAL.
FORMATETC Format(const wchar_t* name, LONG lindex = -1, DWORD tymed = TYMED_HGLOBAL) {
  return {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)), nullptr, DVASPECT_CONTENT, lindex, tymed};
}

// The global memory is movable and holds one DWORD. A SetData call with fRelease TRUE hands it
// over to the data object.
STGMEDIUM Dword(DWORD value) {
  STGMEDIUM m = {};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  *static_cast<DWORD*>(GlobalLock(m.hGlobal)) = value;
  GlobalUnlock(m.hGlobal);
  return m;
}

// The all-ones value marks a format the data object does not offer. Otherwise the DWORD is read
// and the medium released.
DWORD ReadDword(IDataObject* data, const wchar_t* name) {
  FORMATETC f = Format(name);
  STGMEDIUM m = {};
  if (data->GetData(&f, &m) != S_OK) return 0xFFFFFFFF;
  const DWORD v = *static_cast<DWORD*>(GlobalLock(m.hGlobal));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return v;
}

struct MenuItem {
  std::string caption;  // "-" for a separator
  UINT id;
  bool isDefault;
};

// GetMenuDefaultItem with FALSE returns a command id, not a position, so isDefault compares ids.
// Items are read by position, and separators collapse to "-".
std::vector<MenuItem> Items(HMENU menu) {
  std::vector<MenuItem> out;
  const UINT def = GetMenuDefaultItem(menu, FALSE, 0);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW mi = {};
    wchar_t text[128] = {};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = 128;
    GetMenuItemInfoW(menu, i, TRUE, &mi);
    out.push_back({(mi.fType & MFT_SEPARATOR) ? "-" : nse::Utf8(text), mi.wID, mi.wID == def});
  }
  return out;
}

class NseUIObject : public NseFolder {
 protected:
  // Each name is parsed into a pidl kept in ids until GetUIObjectOf returns; raw holds only
  // borrowed pointers to them.
  template <class I>
  HRESULT UI(std::initializer_list<const wchar_t*> names, REFIID riid, Ref<I>& out) {
    std::vector<nse::Pidl> ids;
    std::vector<LPCITEMIDLIST> raw;
    for (const wchar_t* n : names) {
      ids.push_back(Parse(n));
      raw.push_back(ids.back().get());
    }
    return folder_->GetUIObjectOf(nullptr, static_cast<UINT>(raw.size()), raw.data(), riid, nullptr, out.out());
  }
  // The deleted-items record is drained so each test sees only its own deletions.
  void SetUp() override {
    NseFolder::SetUp();
    TakeDeleted();
  }
};

TEST_F(NseUIObject, DataObjectOffersEveryFileBeneathTheSelection) {
  Ref<IDataObject> data;
  // The selection mixes two files with a folder that holds one file, so three file contents are
  // offered.
  ASSERT_EQ(UI({L"a.txt", L"sub", L"readme.md"}, IID_IDataObject, data), S_OK);

  Ref<IEnumFORMATETC> e;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, e.pp()), S_OK);
  std::vector<std::pair<std::string, LONG>> offered;
  FORMATETC f;
  while (e->Next(1, &f, nullptr) == S_OK) {
    wchar_t name[64] = {};
    GetClipboardFormatNameW(f.cfFormat, name, 64);
    offered.emplace_back(nse::Utf8(name), f.lindex);
  }
  // There is one FileContents entry per file, indexed 0 to 2, after the two identity formats and
  // the two descriptor forms.
  const std::vector<std::pair<std::string, LONG>> want = {
      {"Shell IDList Array", -1}, {"DUVOZI_ClassId", -1}, {"FileGroupDescriptorW", -1}, {"FileGroupDescriptor", -1},
      {"FileContents", 0},        {"FileContents", 1},    {"FileContents", 2}};
  EXPECT_EQ(offered, want);

  FORMATETC fd = Format(CFSTR_FILEDESCRIPTORW);
  STGMEDIUM m = {};
  ASSERT_EQ(data->GetData(&fd, &m), S_OK);
  {
    auto* g = static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(m.hGlobal));
    ASSERT_EQ(g->cItems, 4u);  // three files in selection order, then the selected folder
    EXPECT_STREQ(g->fgd[0].cFileName, L"a.txt");
    EXPECT_EQ(g->fgd[0].dwFlags, DWORD(FD_PROGRESSUI | FD_FILESIZE | FD_WRITESTIME));
    // a.txt's size comes from the application's item, here 10 bytes.
    EXPECT_EQ(g->fgd[0].nFileSizeLow, 10u);
    // Files inside a selected folder are named by their path under the selection.
    EXPECT_STREQ(g->fgd[1].cFileName, L"sub\\inner.txt");
    EXPECT_STREQ(g->fgd[2].cFileName, L"readme.md");
    EXPECT_STREQ(g->fgd[3].cFileName, L"sub");
    EXPECT_TRUE(g->fgd[3].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);
  // The ANSI descriptor carries the same four entries and names.
  FORMATETC fa = Format(CFSTR_FILEDESCRIPTORA);
  ASSERT_EQ(data->GetData(&fa, &m), S_OK);
  {
    auto* g = static_cast<FILEGROUPDESCRIPTORA*>(GlobalLock(m.hGlobal));
    ASSERT_EQ(g->cItems, 4u);
    EXPECT_STREQ(g->fgd[1].cFileName, "sub\\inner.txt");
    GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);

  // Contents are read when asked, by file entry.
  struct Case {
    LONG lindex;
    const char* text;
  } cases[] = {{0, "contents of a.txt"}, {1, "contents of inner.txt"}, {2, "contents of readme.md"}};
  for (const Case& c : cases) {
    FORMATETC fc = Format(CFSTR_FILECONTENTS, c.lindex, TYMED_ISTREAM);
    ASSERT_EQ(data->GetData(&fc, &m), S_OK);
    ASSERT_EQ(m.tymed, DWORD(TYMED_ISTREAM));
    char buf[64] = {};
    ULONG read = 0;
    ASSERT_TRUE(SUCCEEDED(m.pstm->Read(buf, sizeof(buf), &read)));
    EXPECT_EQ(std::string(buf, read), c.text);
    ReleaseStgMedium(&m);
  }
  // Index 3 equals the number of files, one past the last entry, so it is refused as a format.
  FORMATETC beyond = Format(CFSTR_FILECONTENTS, 3, TYMED_ISTREAM);
  EXPECT_EQ(data->GetData(&beyond, &m), DV_E_FORMATETC);
  // File contents are offered only as a stream, so asking for an HGLOBAL fails on the medium.
  FORMATETC asGlobal = Format(CFSTR_FILECONTENTS, 0, TYMED_HGLOBAL);
  EXPECT_EQ(data->QueryGetData(&asGlobal), DV_E_TYMED);

  FORMATETC cls = Format(L"DUVOZI_ClassId");
  ASSERT_EQ(data->GetData(&cls, &m), S_OK);
  ASSERT_GE(GlobalSize(m.hGlobal), sizeof(CLSID));
  // The class id record holds the CLSID of the test folder.
  EXPECT_TRUE(IsEqualGUID(*static_cast<CLSID*>(GlobalLock(m.hGlobal)), CLSID_OrvNseTestFolder));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);

  FORMATETC il = Format(CFSTR_SHELLIDLIST);
  ASSERT_EQ(data->GetData(&il, &m), S_OK);
  {
    auto* cida = static_cast<CIDA*>(GlobalLock(m.hGlobal));
    // A CIDA lists the parent folder at offset 0 and the selected items after it, so at(2) is the
    // second selected item.
    ASSERT_EQ(cida->cidl, 3u);
    auto at = [&](UINT i) { return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<BYTE*>(cida) + cida->aoffset[i]); };
    EXPECT_TRUE(ILIsEqual(at(0), root_));
    EXPECT_EQ(Name(folder_.p, at(2)), "sub");
    GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);
}

TEST_F(NseUIObject, FolderWithOnlyAnEmptyFolderGivesOneFolderDescriptor) {
  Ref<IDataObject> data;
  // The outer folder holds only an empty folder.
  ASSERT_EQ(UI({L"outer"}, IID_IDataObject, data), S_OK);
  FORMATETC fd = Format(CFSTR_FILEDESCRIPTORW);
  STGMEDIUM m = {};
  ASSERT_EQ(data->GetData(&fd, &m), S_OK);
  auto* g = static_cast<FILEGROUPDESCRIPTORW*>(GlobalLock(m.hGlobal));
  ASSERT_EQ(g->cItems, 1u);
  // The only descriptor is that inner folder, named by its path under the selection and marked as
  // a directory.
  EXPECT_STREQ(g->fgd[0].cFileName, L"outer\\hollow");
  EXPECT_TRUE(g->fgd[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
}

TEST_F(NseUIObject, SelectionThatCannotStreamOffersOnlyItsIdentity) {
  Ref<IDataObject> data;
  // This pair cannot stream, so the descriptors are refused while the ID list and class id stay
  // available.
  ASSERT_EQ(UI({L"a.txt", L"B.txt"}, IID_IDataObject, data), S_OK);
  FORMATETC fd = Format(CFSTR_FILEDESCRIPTORW), il = Format(CFSTR_SHELLIDLIST), cls = Format(L"DUVOZI_ClassId");
  EXPECT_EQ(data->QueryGetData(&fd), DV_E_FORMATETC);
  EXPECT_EQ(data->QueryGetData(&il), S_OK);
  EXPECT_EQ(data->QueryGetData(&cls), S_OK);
  FORMATETC wrongMedium = Format(CFSTR_SHELLIDLIST, -1, TYMED_GDI);
  // A known format asked for on an unsupported medium fails on the medium, not the format.
  EXPECT_EQ(data->QueryGetData(&wrongMedium), DV_E_TYMED);
}

TEST_F(NseUIObject, StoredFormatsAreReplacedAndLimitedToTen) {
  Ref<IDataObject> data;
  ASSERT_EQ(UI({L"a.txt"}, IID_IDataObject, data), S_OK);
  FORMATETC pref = Format(CFSTR_PREFERREDDROPEFFECT);
  STGMEDIUM m = Dword(DROPEFFECT_COPY);
  EXPECT_EQ(data->SetData(&pref, &m, FALSE), E_NOTIMPL);  // we never borrow a medium
  ASSERT_EQ(data->SetData(&pref, &m, TRUE), S_OK);
  // Setting the same format again replaces its stored value instead of taking a second slot.
  m = Dword(DROPEFFECT_MOVE);
  ASSERT_EQ(data->SetData(&pref, &m, TRUE), S_OK);
  EXPECT_EQ(ReadDword(data.p, CFSTR_PREFERREDDROPEFFECT), DWORD(DROPEFFECT_MOVE));
  // The preferred effect plus these nine fill the ten slots.
  for (int i = 0; i < 9; ++i) {
    FORMATETC f = Format((L"Orvane test format " + std::to_wstring(i)).c_str());
    m = Dword(i);
    ASSERT_EQ(data->SetData(&f, &m, TRUE), S_OK) << i;
  }
  FORMATETC eleventh = Format(L"Orvane test format 99");
  m = Dword(99);
  // The eleventh distinct format is refused. The medium then stays with the caller, which is why
  // it is released next.
  EXPECT_EQ(data->SetData(&eleventh, &m, TRUE), E_OUTOFMEMORY);
  ReleaseStgMedium(&m);
  // Earlier values survive the refusal.
  EXPECT_EQ(ReadDword(data.p, L"Orvane test format 8"), 8u);
}

TEST_F(NseUIObject, CutIsCompletedOnlyWhenThePasteReportsAMove) {
  struct Case {
    DWORD effect;
    const char* deleted;
  } cases[] = {{DROPEFFECT_COPY, ""}, {DROPEFFECT_NONE, ""}, {DROPEFFECT_MOVE, "a.txt;readme.md;"}};
  for (const Case& c : cases) {
    Ref<IDataObject> data;
    ASSERT_EQ(UI({L"a.txt", L"readme.md"}, IID_IDataObject, data), S_OK);
    FORMATETC ps = Format(CFSTR_PASTESUCCEEDED);
    STGMEDIUM m = Dword(c.effect);
    ASSERT_EQ(data->SetData(&ps, &m, TRUE), S_OK);
    EXPECT_EQ(TakeDeleted(), c.deleted) << c.effect;
  }
}

TEST_F(NseUIObject, ContextMenuShowsTheVerbsTheSelectionAllows) {
  struct Case {
    const wchar_t* item;
    UINT flags;
    std::vector<std::string> captions;
  } cases[] = {
      {L"a.txt", CMF_NORMAL, {"-", "&Delete", "-", "Cu&t", "&Copy"}},
      {L"sub", CMF_NORMAL, {"&Open", "&Explore"}},
      {L"sub", CMF_EXPLORE, {"&Explore", "&Open"}},
      {L"sub", CMF_DEFAULTONLY, {"&Open"}},
  };
  for (const Case& c : cases) {
    Ref<IContextMenu> cm;
    ASSERT_EQ(UI({c.item}, IID_IContextMenu, cm), S_OK);
    HMENU menu = CreatePopupMenu();
    const HRESULT hr = cm->QueryContextMenu(menu, 0, 100, 200, c.flags);
    ASSERT_TRUE(SUCCEEDED(hr));
    // The returned code counts every item added, separators included.
    EXPECT_EQ(HRESULT_CODE(hr), static_cast<int>(c.captions.size()));
    auto items = Items(menu);
    std::vector<std::string> captions;
    for (auto& i : items) captions.push_back(i.caption);
    EXPECT_EQ(captions, c.captions) << nse::Utf8(c.item) << " " << c.flags;
    if (c.item == std::wstring(L"sub")) {
      // For a folder, the first item is the default whatever the flags.
      EXPECT_TRUE(items[0].isDefault);
    }
    DestroyMenu(menu);
  }
}

TEST_F(NseUIObject, CommandsAnswerVerbsHelpAndInvokeTheirOperations) {
  Ref<IContextMenu> cm;
  ASSERT_EQ(UI({L"a.txt"}, IID_IContextMenu, cm), S_OK);
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(SUCCEEDED(cm->QueryContextMenu(menu, 0, 100, 200, CMF_NORMAL)));
  const UINT del = 1;  // relative to the first id
  char verb[32] = {};
  ASSERT_EQ(cm->GetCommandString(del, GCS_VERBA, nullptr, verb, sizeof(verb)), S_OK);
  EXPECT_STREQ(verb, "delete");
  wchar_t help[128] = {};
  ASSERT_EQ(cm->GetCommandString(del, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(help), 128), S_OK);
  EXPECT_STREQ(help, L"Deletes the selected items.");
  // A three-character buffer receives "de" and its terminator, and the fourth byte is left
  // untouched.
  char small[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(cm->GetCommandString(del, GCS_VERBA, nullptr, small, 3), S_OK);
  EXPECT_STREQ(small, "de");
  EXPECT_EQ(small[3], 'x');
  EXPECT_EQ(cm->GetCommandString(0, GCS_VERBA, nullptr, verb, sizeof(verb)), E_FAIL);  // separator
  // An offset past the added items is an invalid argument.
  EXPECT_EQ(cm->GetCommandString(50, GCS_VERBA, nullptr, verb, sizeof(verb)), E_INVALIDARG);
  EXPECT_EQ(cm->GetCommandString(del, GCS_VALIDATEA, nullptr, verb, sizeof(verb)), E_NOTIMPL);

  CMINVOKECOMMANDINFO info = {};
  info.cbSize = sizeof(info);
  // A numeric verb is an offset from the first id passed to QueryContextMenu, here the Delete
  // item.
  info.lpVerb = MAKEINTRESOURCEA(del);
  ASSERT_EQ(cm->InvokeCommand(&info), S_OK);
  EXPECT_EQ(TakeDeleted(), "a.txt;");
  // Verb strings match regardless of case.
  info.lpVerb = "DELETE";
  ASSERT_EQ(cm->InvokeCommand(&info), S_OK);
  EXPECT_EQ(TakeDeleted(), "a.txt;");
  // An unknown verb fails and deletes nothing.
  info.lpVerb = "frobnicate";
  EXPECT_EQ(cm->InvokeCommand(&info), E_FAIL);
  info.lpVerb = MAKEINTRESOURCEA(0);  // a separator
  EXPECT_EQ(cm->InvokeCommand(&info), E_FAIL);
  EXPECT_EQ(TakeDeleted(), "");
  DestroyMenu(menu);

  // Opening needs a browser; without a site the failure is logged, not thrown.
  Ref<IContextMenu> sub;
  ASSERT_EQ(UI({L"sub"}, IID_IContextMenu, sub), S_OK);
  menu = CreatePopupMenu();
  ASSERT_TRUE(SUCCEEDED(sub->QueryContextMenu(menu, 0, 1, 50, CMF_NORMAL)));
  const size_t before = LogLines().size();
  // The same info block now carries a string verb, so the earlier numeric verb no longer applies.
  info.lpVerb = "open";
  EXPECT_EQ(sub->InvokeCommand(&info), E_FAIL);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("IContextMenu.InvokeCommand : no browser"), std::string::npos) << lines.back();
  DestroyMenu(menu);
}

TEST_F(NseUIObject, DefaultMenuCallbackForwardsToTheUIObject) {
  Ref<IDataObject> data, refusing;
  ASSERT_EQ(UI({L"a.txt"}, IID_IDataObject, data), S_OK);
  ASSERT_EQ(UI({L"B.txt"}, IID_IDataObject, refusing), S_OK);
  IShellFolder* sf = folder_.p;
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, data.p, DFM_INVOKECOMMAND, DFM_CMD_DELETE, 0), S_OK);
  EXPECT_EQ(TakeDeleted(), "a.txt;");
  // This call answers S_FALSE, yet the deletion is still recorded.
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, refusing.p, DFM_INVOKECOMMAND, DFM_CMD_DELETE, 0), S_FALSE);
  EXPECT_EQ(TakeDeleted(), "B.txt;");
  // Verbs other than delete, and a request for the default static id, are left to the shell with
  // S_FALSE.
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, data.p, DFM_INVOKECOMMAND, DFM_CMD_LINK, 0), S_FALSE);
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, data.p, DFM_GETDEFSTATICID, 0, 0), S_FALSE);
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, data.p, DFM_GETHELPTEXT, 0, 0), E_NOTIMPL);
  // Without a data object there is no selection to act on.
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, nullptr, DFM_INVOKECOMMAND, DFM_CMD_DELETE, 0), E_NOTIMPL);
  // Inside the callback the shell's own menu carries the standard verbs: none are added.
  HMENU menu = CreatePopupMenu();
  // The fields are the menu, the insert position 0 and the id range 10 to 90. An unchanged
  // idCmdFirst afterwards shows no ids were used.
  QCMINFO q = {menu, 0, 10, 90, nullptr};
  EXPECT_EQ(nse::DefMenuCallback(sf, nullptr, data.p, DFM_MERGECONTEXTMENU, CMF_NORMAL, reinterpret_cast<LPARAM>(&q)),
            S_OK);
  EXPECT_EQ(q.idCmdFirst, 10u);
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  DestroyMenu(menu);
}

TEST_F(NseUIObject, InfoTipIsForOneItemOnly) {
  Ref<IQueryInfo> qi;
  ASSERT_EQ(UI({L"a.txt"}, IID_IQueryInfo, qi), S_OK);
  wchar_t* tip = nullptr;
  // A single item gets a tip built from its name, returned in task memory for the caller to free.
  ASSERT_EQ(qi->GetInfoTip(0, &tip), S_OK);
  EXPECT_STREQ(tip, L"Item a.txt");
  CoTaskMemFree(tip);
  EXPECT_EQ(qi->GetInfoTip(0, nullptr), E_POINTER);
  Ref<IQueryInfo> two;
  ASSERT_EQ(UI({L"a.txt", L"readme.md"}, IID_IQueryInfo, two), S_OK);
  // A non-null dummy shows the output is reset when the selection holds more than one item.
  tip = reinterpret_cast<wchar_t*>(1);
  EXPECT_EQ(two->GetInfoTip(0, &tip), E_FAIL);
  EXPECT_EQ(tip, nullptr);
}

TEST_F(NseUIObject, SiteAndAsyncModeFollowTheBaseRules) {
  Ref<IObjectWithSite> ows;
  ASSERT_EQ(UI({L"a.txt"}, IID_IObjectWithSite, ows), S_OK);
  Ref<IUnknown> got;
  // Before any site is set, GetSite fails.
  EXPECT_EQ(ows->GetSite(IID_IUnknown, got.out()), E_FAIL);
  ASSERT_EQ(ows->SetSite(folder_.p), S_OK);
  // The site set is the folder, so asking it for IShellFolder succeeds.
  EXPECT_EQ(ows->GetSite(IID_IShellFolder, got.out()), S_OK);
  EXPECT_EQ(ows->SetSite(nullptr), S_OK);
  Ref<IDataObjectAsyncCapability> async;
  ASSERT_EQ(ows->QueryInterface(IID_IDataObjectAsyncCapability, async.out()), S_OK);
  BOOL mode = FALSE;
  EXPECT_EQ(async->GetAsyncMode(&mode), S_OK);
  // The data object reports itself asynchronous, but starting an operation is not implemented.
  EXPECT_TRUE(mode);
  EXPECT_EQ(async->StartOperation(nullptr), E_NOTIMPL);
}

TEST(NseDataObject, DescriptorNamesStayInsideTheTarget) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a.txt", L"a.txt"},          {L"dir/b.txt", L"dir\\b.txt"}, {L"../../evil.txt", L"evil.txt"},
      {L"C:\\win\\x.dll", L"win\\x.dll"}, {L"\\\\server\\s\\f", L"server\\s\\f"},
      {L"a/./b/../c", L"a\\b\\c"}, {L"bad:name?.txt", L"bad_name_.txt"}, {L"..", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(nse::SafeDescriptorName(c.in), c.out) << nse::Utf8(c.in);
  // The default limit leaves 259 characters, room for the terminator in a MAX_PATH-wide name
  // field.
  EXPECT_EQ(nse::SafeDescriptorName(std::wstring(400, L'x')).size(), 259u);
  // A limit of 4 leaves three characters, with no trailing separator.
  EXPECT_EQ(nse::SafeDescriptorName(L"abc\\def", 4), L"abc");
}

}  // namespace
