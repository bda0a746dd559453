// The UI object's interface table, its guarded methods, its menus and its verbs. The data
// object operations are in DataObject.cpp.
#include "shell/nse/win/ShellUIObject.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

using nse::Guard;

namespace {

// Compares an interface id with the compiler's __uuidof of I, which keeps the QueryInterface chain
// short.
template <class I>
bool Is(REFIID riid) {
  return IsEqualGUID(riid, __uuidof(I));
}

// The top-level browser of a site, or null.
IShellBrowser* BrowserOf(IUnknown* site) {
  static constexpr GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
  // The browser comes back with a reference from QueryService that the caller must release; null
  // comes back when there is no site, no service provider, or the service is refused.
  if (!site) return nullptr;
  IServiceProvider* sp = nullptr;
  if (FAILED(site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&sp))) || !sp) return nullptr;
  // The service provider is released whether the query worked or not; a failed query resets the
  // output so no stale pointer is returned.
  IShellBrowser* browser = nullptr;
  if (FAILED(sp->QueryService(kSidTopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))))
    browser = nullptr;
  sp->Release();
  return browser;
}

// Folds only ASCII 'A' to 'Z'; other bytes stay as they are. For example "DELETE" becomes
// "delete", which lets a verb match the table without regard to ASCII case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The tag values must equal TDefaultContextMenu's Tag constants, because Invoke passes a table tag
// straight into InvokeTag's switch and Add looks rows up by Tag.
struct DefaultVerb {
  int tag;
  const char* caption;
  const char* help;
  const char* verb;
};
// Ampersands mark menu access keys. The verb column is what GetCommandString reports and what a
// by-name invocation is compared against after lowering.
constexpr DefaultVerb kDefaultVerbs[] = {
    {1, "&Explore", "Explore", "explore"},
    {2, "&Open", "Open", "open"},
    {3, "P&roperties", "Displays the properties of the selected items.", "properties"},
    {4, "&Delete", "Deletes the selected items.", "delete"},
    {5, "Rena&me", "Renames the selected item.", "rename"},
    {6, "", "", "find"},
    {7, "&Copy", "Copies the selected items to the Clipboard. To put them in the new location, use the Paste command.",
     "copy"},
    {8, "Cu&t", "Removes the selected items and copies them to the clipboard.", "cut"},
    {9, "&Paste", "Inserts the items you have copied or cut into the selected location.", "paste"},
    {10, "Paste &Shortcut", "Creates shortcuts to the items you have copied or cut into the selected location.",
     "pastelink"},
};

// A linear search over the table; an unknown tag gives null.
const DefaultVerb* VerbOfTag(int tag) {
  for (const auto& v : kDefaultVerbs)
    if (v.tag == tag) return &v;
  return nullptr;
}

constexpr UINT kViewRenameCommand = 0x7012;  // the default view's rename command
constexpr UINT kViewAllowsMessage = 20;      // the folder-view message asked before clipboard verbs

}  // namespace

// ---- menus ----

std::string TContextMenu::Verb(UINT id) const {
  // The id is relative to this menu. An out-of-range id gives an empty string, which
  // DoGetCommandString turns into E_FAIL.
  const Item* i = At(id);
  return i ? i->verb : std::string();
}

std::string TContextMenu::HelpText(UINT id) const {
  const Item* i = At(id);
  return i ? i->help : std::string();
}

std::string TComponentContextMenu::Verb(UINT id) const {
  const Item* i = At(id);
  // Verbs are made from the relative id, so item 3 reports "DM_3". Separators, which have an empty
  // caption, report no verb.
  return i && !i->caption.empty() ? "DM_" + std::to_string(id) : std::string();
}

bool TComponentContextMenu::Invoke(UINT id, const char* verb) {
  if (verb) {
    const std::string v = verb;
    // Accepts only "DM_" followed by at least one digit. "DM_12" selects item 12, while "DM_",
    // "DM_1a" and "dm_1" are refused (the prefix test is case-sensitive).
    if (v.rfind("DM_", 0) != 0 || v.size() == 3 || v.find_first_not_of("0123456789", 3) != std::string::npos)
      return false;
    id = static_cast<UINT>(std::stoul(v.substr(3)));
  }
  const Item* i = At(id);
  // Separators and items without a click handler cannot be invoked, whether they are reached by id
  // or by verb.
  if (!i || i->caption.empty() || !i->onClick) return false;
  i->onClick();
  return true;
}

void TDefaultContextMenu::Add(Tag tag, bool enabled, bool isDefault) {
  const DefaultVerb* v = VerbOfTag(tag);
  // Caption, help and verb come from the table row for the tag. The item carries the tag and no
  // click handler, because its command is dispatched through InvokeTag.
  AddItem({v->caption, v->help, v->verb, tag, enabled, isDefault, nullptr});
}

void TDefaultContextMenu::FillMenu() {
  plat_trace("TDefaultContextMenu.FillMenu called");
  TShellUIObject& ui = owner_;
  if (ui.InsideCallback() || ui.Background() || !ui.Folder()) return;
  // An empty selection whose folder has no id list gives nothing to open or act on.
  if (ui.Count() == 0 && !ui.Folder()->GetPidl()) return;
  // Only the first item's attributes are used, so a mixed selection is judged by its first item.
  // An empty selection counts as browsable, through FirstAttributes.
  uint32_t attrs = ui.FirstAttributes();
  const bool allowed = ui.ViewAllows();
  const bool one = ui.Count() == 1;
  // With CMF_EXPLORE, Explore comes first and Open second; otherwise the order is reversed. The
  // first entry is the default unless CMF_NODEFAULT is set, and CMF_DEFAULTONLY keeps only that
  // first entry.
  if ((attrs & SFGAO_BROWSABLE) && allowed) {
    const bool explore = flags_ & CMF_EXPLORE;
    const bool withDefault = !(flags_ & CMF_NODEFAULT);
    Add(explore ? tgExplore : tgOpen, true, withDefault);
    if (!(flags_ & CMF_DEFAULTONLY)) Add(explore ? tgOpen : tgExplore);
  }
  if (flags_ & CMF_DEFAULTONLY) return;
  // The group opens when the item can be deleted, or when it is the single selection and can be
  // renamed. Rename itself also needs the caller's CMF_CANRENAME.
  if (allowed && ((attrs & SFGAO_CANDELETE) || (one && (attrs & SFGAO_CANRENAME)))) {
    AddSeparator();
    if (attrs & SFGAO_CANDELETE) Add(tgDelete);
    if (one && (attrs & SFGAO_CANRENAME) && (flags_ & CMF_CANRENAME)) Add(tgRename);
  }
  // Paste and Paste Shortcut need a single drop-target item and do not depend on the view's
  // answer. Cut and Copy inside this group are gated only by the item's attributes.
  const bool dropTarget = one && (attrs & SFGAO_DROPTARGET);
  if (dropTarget || (allowed && (attrs & (SFGAO_CANCOPY | SFGAO_CANMOVE)))) {
    AddSeparator();
    if (attrs & SFGAO_CANMOVE) Add(tgCut);
    if (attrs & SFGAO_CANCOPY) Add(tgCopy);
    if (dropTarget) {
      // Each CanPasteOn call makes a trial drag-enter against the clipboard, so building the menu
      // probes the clipboard twice. Each entry is enabled only when its own effect would be
      // accepted.
      Add(tgPaste, ui.CanPasteOn(DROPEFFECT_COPY));
      Add(tgPasteLink, ui.CanPasteOn(DROPEFFECT_LINK));
    }
  }
  // Properties depends only on the attribute, not on the view's answer.
  if (attrs & SFGAO_HASPROPSHEET) {
    AddSeparator();
    Add(tgProperties);
  }
}

bool TDefaultContextMenu::InvokeTag(int tag) {
  plat_trace("TShellUIObject InvokeCommand called");
  TShellUIObject& ui = owner_;
  // Each tag maps to one owner verb, and its result is the verb's own result; any tag not listed
  // gives false.
  switch (tag) {
    case tgExplore: return ui.Browse(true);
    case tgOpen: return ui.Browse(false);
    case tgProperties: return ui.OnProperties();
    case tgDelete: return ui.OnDelete();
    case tgRename: return ui.OnRename();
    case tgCopy: return ui.OnCopy();
    case tgCut: return ui.OnCut();
    case tgPaste: return ui.OnPaste();
    case tgPasteLink: return ui.OnPasteLink();
    default: return false;
  }
}

// A verb names a standard command even when the menu does not show it (the shell invokes
// "delete" for the Del key without a menu); an id must be one of the menu's items.
bool TDefaultContextMenu::Invoke(UINT id, const char* verb) {
  if (verb) {
    // A named verb is matched against the whole table after lowering. The method returns true once
    // the name is recognised, whatever InvokeTag reports, which stops InvokeByVerb from trying
    // later menus.
    const std::string v = Lower(verb);
    for (const auto& d : kDefaultVerbs)
      if (v == d.verb) {
        InvokeTag(d.tag);
        return true;
      }
    return false;
  }
  const Item* i = At(id);
  // A numeric id must name a visible, enabled, non-separator item of this menu. As with verbs,
  // true means the command was dispatched, not that it succeeded.
  if (!i || i->caption.empty() || !i->enabled) return false;
  InvokeTag(i->tag);
  return true;
}

namespace nse {

std::wstring TileInfo(const std::vector<int>& columns) {
  // Builds "prop:" followed by one entry per column, joined with ";", where each entry is the
  // fixed property-set key, a space and the column number. For example, columns {2, 5} give
  // "prop:{…} 2;{…} 5", and an empty list gives "prop:".
  std::wstring text = L"prop:";
  for (size_t i = 0; i < columns.size(); ++i)
    text += (i ? L";" : L"") + std::wstring(L"{E47C193C-9E51-4fd9-A973-CF0AB51C8D71} ") + std::to_wstring(columns[i]);
  return text;
}

HRESULT CALLBACK DefMenuCallback(IShellFolder*, HWND, IDataObject* data, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Forwards the shell's default-menu callback to the data object's IDefMenuCallback. It answers
  // E_NOTIMPL when there is no data object or it lacks that interface. Exceptions are logged and
  // turned into E_FAIL, so none crosses back into the shell.
  try {
    if (!data) return E_NOTIMPL;
    IDefMenuCallback* cb = nullptr;
    if (FAILED(data->QueryInterface(kIID_IDefMenuCallback, reinterpret_cast<void**>(&cb))) || !cb) return E_NOTIMPL;
    const HRESULT hr = cb->DefMenuCallback(msg, wParam, lParam);
    cb->Release();
    return hr;
  } catch (const std::exception& e) {
    LogFailure("DefMenuCallback", e.what());
  } catch (...) {
    LogFailure("DefMenuCallback", "unknown error");
  }
  return E_FAIL;
}

}  // namespace nse

// ---- TVirtualShellUIObject: the interface table and the guarded methods ----

TVirtualShellUIObject::TVirtualShellUIObject() { plat::ComModuleLock(); }
// The module lock taken in the constructor is released only after the site, so the module stays
// locked for as long as any object lives.
TVirtualShellUIObject::~TVirtualShellUIObject() {
  if (site_) site_->Release();
  plat::ComModuleUnlock();
}

ULONG TVirtualShellUIObject::Release() {
  // The new count is kept in a local because the object may already be deleted when it is
  // returned.
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT TVirtualShellUIObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown resolves to the IDataObject base, so every IUnknown query gives the same pointer. All
  // three context-menu ids resolve to the IContextMenu3 base, and success adds a reference.
  if (Is<IUnknown>(riid) || IsEqualGUID(riid, IID_IDataObject))
    *ppv = static_cast<IDataObject*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IQueryAssociations))
    *ppv = static_cast<IQueryAssociations*>(this);
  else if (Is<IDataObjectAsyncCapability>(riid))
    *ppv = static_cast<IDataObjectAsyncCapability*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IDefMenuCallback))
    *ppv = static_cast<IDefMenuCallback*>(this);
  else if (Is<IShellExtInit>(riid))
    *ppv = static_cast<IShellExtInit*>(this);
  else if (Is<IShellPropSheetExt>(riid))
    *ppv = static_cast<IShellPropSheetExt*>(this);
  else if (Is<IObjectWithSite>(riid))
    *ppv = static_cast<IObjectWithSite*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IQueryInfo))
    *ppv = static_cast<IQueryInfo*>(this);
  else if (Is<IContextMenu>(riid) || Is<IContextMenu2>(riid) || Is<IContextMenu3>(riid))
    *ppv = static_cast<IContextMenu3*>(this);
  else if (Is<IExternalConnection>(riid))
    *ppv = static_cast<IExternalConnection*>(this);
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT TVirtualShellUIObject::GetData(FORMATETC* f, STGMEDIUM* m) {
  // The medium is cleared before the guarded body runs, so the caller sees an empty medium on any
  // failure path, including a null format.
  if (m) *m = STGMEDIUM{};
  return Guard("IDataObject.GetData", "IDataObject.GetData", [&]() -> HRESULT {
    if (!f || !m) return E_POINTER;
    return DoGetData(*f, *m);
  });
}

// Rendering into a caller's medium is not offered: every format is rendered on GetData.
HRESULT TVirtualShellUIObject::GetDataHere(FORMATETC* f, STGMEDIUM* m) {
  plat_trace("IDataObject.GetDataHere");
  if (!f || !m) return E_POINTER;
  // HGLOBAL and file media are recognised but refused with E_FAIL; any other medium gets
  // DV_E_TYMED.
  return (m->tymed == TYMED_HGLOBAL || m->tymed == TYMED_FILE) ? E_FAIL : DV_E_TYMED;
}

HRESULT TVirtualShellUIObject::QueryGetData(FORMATETC* f) {
  return Guard("IDataObject.QueryGetData", "IDataObject.QueryGetData", [&]() -> HRESULT {
    if (!f) return E_POINTER;
    return DoQueryGetData(*f);
  });
}

HRESULT TVirtualShellUIObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  plat_trace("IDataObject.GetCanonicalFormatEtc");
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT TVirtualShellUIObject::SetData(FORMATETC* f, STGMEDIUM* m, BOOL release) {
  return Guard("IDataObject.SetData", "IDataObject.SetData", [&]() -> HRESULT {
    if (!f || !m) return E_POINTER;
    return DoSetData(*f, *m, release);
  });
}

HRESULT TVirtualShellUIObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (out) *out = nullptr;
  return Guard("IDataObject.EnumFormatEtc", "IDataObject.EnumFormatEtc", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    // Only the get direction is enumerated; asking for the set direction gives E_NOTIMPL.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    return DoEnumFormatEtc(out);
  });
}

HRESULT TVirtualShellUIObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) {
  // Advise connections are not supported; the out-parameters are zeroed so callers do not read
  // garbage.
  if (connection) *connection = 0;
  return OLE_E_ADVISENOTSUPPORTED;
}
HRESULT TVirtualShellUIObject::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT TVirtualShellUIObject::EnumDAdvise(IEnumSTATDATA** out) {
  if (out) *out = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVirtualShellUIObject::QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) {
  return Guard("IContextMenu.QueryContextMenu", "IContextMenu.QueryContextMenu",
               [&] { return DoQueryContextMenu(menu, index, first, last, flags); });
}

HRESULT TVirtualShellUIObject::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  return Guard("IContextMenu.InvokeCommand", "IContextMenu.InvokeCommand", [&]() -> HRESULT {
    // Only the base structure's size is required here; DoInvokeCommand checks separately whether
    // the extended fields are present.
    if (!info || info->cbSize < sizeof(CMINVOKECOMMANDINFO)) return E_INVALIDARG;
    return DoInvokeCommand(*info);
  });
}

HRESULT TVirtualShellUIObject::GetCommandString(UINT_PTR id, UINT type, UINT*, CHAR* name, UINT size) {
  return Guard("IContextMenu.GetCommandString", "IContextMenu.GetCommandString", [&]() -> HRESULT {
    // The size counts characters of the caller's buffer, so a zero size leaves no room even for a
    // terminator.
    if (!name || size == 0) return E_INVALIDARG;
    return DoGetCommandString(static_cast<UINT>(id), type, name, size);
  });
}

HRESULT TVirtualShellUIObject::HandleMenuMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Both menu-message entry points share DoHandleMenuMsg; this older one passes no result slot.
  return Guard("IContextMenu2.HandleMenuMsg", "IContextMenu2.HandleMenuMsg",
               [&] { return DoHandleMenuMsg(msg, wParam, lParam, nullptr); });
}

HRESULT TVirtualShellUIObject::HandleMenuMsg2(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return Guard("IContextMenu3.HandleMenuMsg2", "IContextMenu3.HandleMenuMsg2",
               [&] { return DoHandleMenuMsg(msg, wParam, lParam, result); });
}

HRESULT TVirtualShellUIObject::GetInfoTip(DWORD, WCHAR** tip) {
  if (tip) *tip = nullptr;
  return Guard("IQueryInfo.GetInfoTip", "IQueryInfo.GetInfoTip", [&]() -> HRESULT {
    if (!tip) return E_POINTER;
    return DoGetInfoTip(tip);
  });
}

HRESULT TVirtualShellUIObject::GetInfoFlags(DWORD* flags) {
  plat_trace("IQueryInfo.GetInfoFlags");
  if (flags) *flags = 0;
  return E_NOTIMPL;
}

HRESULT TVirtualShellUIObject::SetSite(IUnknown* site) {
  plat_trace("IObjectWithSite.SetSite");
  // The new site gets its reference before the old one is released, so setting the current site
  // again does not drop its last reference.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT TVirtualShellUIObject::GetSite(REFIID riid, void** out) {
  plat_trace("IObjectWithSite.GetSite");
  if (!out) return E_POINTER;
  *out = nullptr;
  // Without a site the call fails with E_FAIL and a null output; otherwise the site's own
  // QueryInterface decides.
  if (!site_) return E_FAIL;
  return site_->QueryInterface(riid, out);
}

HRESULT TVirtualShellUIObject::Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY) {
  return Guard("IShellExtInit.Initialize", "IShellExtInit.Initialize", [&] { return DoShellExtInitialize(folder, data); });
}

HRESULT TVirtualShellUIObject::AddPages(LPFNSVADDPROPSHEETPAGE add, LPARAM param) {
  return Guard("IShellPropSheetExt.AddPages", "IShellPropSheetExt.AddPages", [&]() -> HRESULT {
    if (!add) return E_INVALIDARG;
    return DoAddPages(add, param);
  });
}

HRESULT TVirtualShellUIObject::ReplacePage(EXPPS, LPFNSVADDPROPSHEETPAGE, LPARAM) {
  plat_trace("IShellPropSheetExt.ReplacePage");
  return E_NOTIMPL;
}

DWORD TVirtualShellUIObject::AddConnection(DWORD type, DWORD) {
  plat_trace("IExternalConnection.AddConnection");
  // Only strong connections are counted; a weak connection reports zero.
  return (type & EXTCONN_STRONG) ? ++strongConnections_ : 0;
}

DWORD TVirtualShellUIObject::ReleaseConnection(DWORD type, DWORD, BOOL lastReleaseCloses) {
  plat_trace("IExternalConnection.ReleaseConnection");
  if (!(type & EXTCONN_STRONG)) return 0;
  // The compare-exchange loop decrements without going below zero, and n keeps the value from
  // before the decrement. A count of 1 becomes 0 and, when the caller asks for it, disconnects the
  // object's remote stubs; a count of 0 stays at 0.
  DWORD n = strongConnections_.load();
  while (n && !strongConnections_.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1 && lastReleaseCloses) {
    plat_trace("Calling CoDisconnectObject");
    CoDisconnectObject(static_cast<IDataObject*>(this), 0);
  }
  return n ? n - 1 : 0;
}

HRESULT TVirtualShellUIObject::SetAsyncMode(BOOL) { return E_NOTIMPL; }
HRESULT TVirtualShellUIObject::GetAsyncMode(BOOL* async) {
  if (!async) return E_POINTER;
  *async = TRUE;
  return S_OK;
}
HRESULT TVirtualShellUIObject::StartOperation(IBindCtx*) { return E_NOTIMPL; }
HRESULT TVirtualShellUIObject::InOperation(BOOL*) { return E_NOTIMPL; }
HRESULT TVirtualShellUIObject::EndOperation(HRESULT, IBindCtx*, DWORD) { return E_NOTIMPL; }

HRESULT TVirtualShellUIObject::Init(ASSOCF, LPCWSTR, HKEY, HWND) { return E_NOTIMPL; }
HRESULT TVirtualShellUIObject::GetString(ASSOCF flags, ASSOCSTR which, LPCWSTR, LPWSTR out, DWORD* size) {
  // GetString is the only association query that is answered; the other methods return E_NOTIMPL
  // with their outputs cleared.
  return Guard("IQueryAssociations.GetString", "IQueryAssociations.GetString",
               [&] { return DoGetAssocString(flags, which, out, size); });
}
HRESULT TVirtualShellUIObject::GetKey(ASSOCF, ASSOCKEY, LPCWSTR, HKEY* out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TVirtualShellUIObject::GetData(ASSOCF, ASSOCDATA, LPCWSTR, LPVOID, DWORD*) { return E_NOTIMPL; }
HRESULT TVirtualShellUIObject::GetEnum(ASSOCF, ASSOCENUM, LPCWSTR, REFIID, LPVOID* out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT TVirtualShellUIObject::DefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) {
  return Guard("IDefMenuCallback.DefMenuCallback", "DefMenuCallback",
               [&] { return OnDefMenuCallback(msg, wParam, lParam); });
}

// ---- TShellUIObject: selection, menus and verbs ----

TShellUIObject::TShellUIObject(HWND owner, TNameSpaceExtension* folder, UINT count, PCUITEMID_CHILD_ARRAY ids)
    : owner_(owner) {
  plat_trace("TShellUIObject Create called");
  // An id that is not an item of the folder makes SetSelection throw, and the exception leaves the
  // constructor.
  SetSelection(folder, count, ids);
}

TShellUIObject::~TShellUIObject() {
  if (folder_) folder_->Release();
  items_.clear();
  ids_.clear();
  // Each stored entry owns its global memory block, which is freed here rather than handed back to
  // anyone.
  for (auto& s : stored_) GlobalFree(s.memory);
  menus_.clear();
  files_.clear();
  folders_.clear();
}

void TShellUIObject::SetSelection(TNameSpaceExtension* folder, UINT count, PCUITEMID_CHILD_ARRAY ids) {
  // The new lists are built completely before any member changes, so a throw on a bad id leaves
  // the previous selection and folder untouched.
  std::vector<std::unique_ptr<TNameSpaceItem>> items;
  std::vector<nse::Pidl> copies;
  for (UINT i = 0; folder && i < count; ++i) {
    auto item = folder->GetItemFromPidl(ids[i]);
    if (!item) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
    items.push_back(std::move(item));
    // Only the first element of each id is kept, so stored ids are single-level and relative to
    // the folder.
    copies.push_back(nse::IdCloneFirst(ids[i]));
  }
  // The new folder gets its reference before the old one is released, so passing the current
  // folder again keeps it alive. A null folder gives an empty selection, and count is ignored.
  if (folder) folder->AddRef();
  if (folder_) folder_->Release();
  folder_ = folder;
  parentId_ = folder ? nse::IdClone(folder->GetPidl()) : nullptr;
  items_ = std::move(items);
  ids_ = std::move(copies);
  files_.clear();
  folders_.clear();
  // The cached file and folder lists are dropped and marked unbuilt, because they describe the
  // previous selection.
  listsBuilt_ = false;
}

uint32_t TShellUIObject::FirstAttributes() const {
  return items_.empty() ? SFGAO_BROWSABLE : items_[0]->GetAttributes();
}

// Without a view window there is no view to ask, and the commands stand.
bool TShellUIObject::ViewAllows() const {
  // A nonzero reply from the view means the commands may be offered.
  return !owner_ || SHShellFolderView_Message(owner_, kViewAllowsMessage, 0) != 0;
}

bool TShellUIObject::MergeMenu(std::unique_ptr<TContextMenu> menu) {
  // No more than kMaxMenus menus are merged; a rejected menu is destroyed when the unique pointer
  // goes out of scope.
  if (menus_.size() >= kMaxMenus) {
    plat_trace("Too many menus.");
    return false;
  }
  const auto& items = menu->Items();
  if (items.empty()) return false;
  // Absolute ids are handed out one after another from nextId_, stopping at lastId_. For example,
  // with first 100 and last 102, five items take 100 to 102, so used is 3, nextId_ becomes 103 and
  // the range stored is 100 to 102.
  const UINT first = nextId_;
  UINT used = 0;
  for (const auto& item : items) {
    const UINT id = first + used;
    if (id > lastId_) break;
    // Without a target menu, ids are still assigned and recorded but nothing is inserted.
    if (target_) {
      std::wstring caption = nse::Wide(item.caption);
      MENUITEMINFOW mi = {};
      mi.cbSize = sizeof(mi);
      // An empty caption becomes a separator with no string mask; dwTypeData is still set but not
      // read for a separator.
      mi.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | (item.caption.empty() ? 0 : MIIM_STRING);
      mi.fType = item.caption.empty() ? MFT_SEPARATOR : MFT_STRING;
      mi.fState = (item.enabled ? MFS_ENABLED : MFS_DISABLED) | (item.isDefault ? MFS_DEFAULT : 0);
      mi.wID = id;
      mi.dwTypeData = caption.data();
      // insertAt_ advances after each insertion, so the items keep their order and a later menu is
      // placed after this one.
      InsertMenuItemW(target_, insertAt_++, TRUE, &mi);
    }
    ++used;
  }
  if (!used) return false;
  nextId_ = first + used;
  menus_.push_back({std::move(menu), first, first + used - 1});
  return true;
}

// Only the default menu is built; the second argument is unused.
void TShellUIObject::AddMenus(UINT flags, bool) {
  auto menu = std::make_unique<TDefaultContextMenu>(*this, flags);
  menu->FillMenu();
  MergeMenu(std::move(menu));
}

TShellUIObject::Merged* TShellUIObject::MenuOf(UINT absoluteId) {
  for (auto& m : menus_)
    if (absoluteId >= m.first && absoluteId <= m.last) return &m;
  return nullptr;
}

bool TShellUIObject::InvokeById(UINT absoluteId) {
  Merged* m = MenuOf(absoluteId);
  // Converts the absolute id to an index within its menu. For example, a menu holding 100 to 109
  // receives 103 as item 3.
  return m && m->menu->Invoke(absoluteId - m->first, nullptr);
}

bool TShellUIObject::InvokeByVerb(const char* verb) {
  // Menus are tried in merge order, and the first one that accepts the verb wins.
  for (auto& m : menus_)
    if (m.menu->Invoke(0, verb)) return true;
  return false;
}

HRESULT TShellUIObject::DoQueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) {
  // Each query starts a fresh set of menus and an id range, so ids from an earlier query no longer
  // resolve. explore_ is only ever set here, never cleared.
  menus_.clear();
  target_ = menu;
  insertAt_ = index;
  nextId_ = baseId_ = first;
  lastId_ = last;
  if (flags & CMF_EXPLORE) explore_ = true;
  AddMenus(flags, background_);
  // The result's code is the number of ids consumed. For example, first 100 and nextId_ 107 give
  // 7.
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(nextId_ - first));
}

HRESULT TShellUIObject::DoInvokeCommand(const CMINVOKECOMMANDINFO& info) {
  // The caller's window replaces the owner, so later view messages and rename commands go to the
  // invoking window.
  if (info.hwnd) owner_ = info.hwnd;
  const auto* ex = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(&info);
  // The wide verb is read only when the structure is large enough to be the extended form and the
  // Unicode mask bit is set. It is converted to UTF-8 before matching.
  const bool wide = info.cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info.fMask & CMIC_MASK_UNICODE);
  if (wide && !IS_INTRESOURCE(ex->lpVerbW)) return InvokeByVerb(nse::Utf8(ex->lpVerbW).c_str()) ? S_OK : E_FAIL;
  if (!IS_INTRESOURCE(info.lpVerb)) return InvokeByVerb(info.lpVerb) ? S_OK : E_FAIL;
  // An integer verb is an offset from the first id of the last query. For example, baseId_ 100 and
  // offset 3 invoke absolute id 103.
  return InvokeById(baseId_ + LOWORD(reinterpret_cast<UINT_PTR>(info.lpVerb))) ? S_OK : E_FAIL;
}

HRESULT TShellUIObject::DoGetCommandString(UINT id, UINT type, CHAR* name, UINT size) {
  Merged* m = MenuOf(baseId_ + id);
  if (!m) return E_INVALIDARG;
  const UINT rel = baseId_ + id - m->first;
  std::string text;
  switch (type) {
    // The ANSI and wide requests fill the same narrow string; the GCS_UNICODE bit then decides
    // whether it is widened into the caller's buffer.
    case GCS_VERBA: case GCS_VERBW: text = m->menu->Verb(rel); break;
    case GCS_HELPTEXTA: case GCS_HELPTEXTW: text = m->menu->HelpText(rel); break;
    default: return E_NOTIMPL;
  }
  // Separators, unknown ids and items without a verb or help text give E_FAIL.
  if (text.empty()) return E_FAIL;
  if (type & GCS_UNICODE) nse::CopyBounded(nse::Wide(text), reinterpret_cast<wchar_t*>(name), size);
  else nse::CopyBounded(text, name, size);
  return S_OK;
}

HRESULT TShellUIObject::DoHandleMenuMsg(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  bool handled = false;
  // Owner-draw measure and draw messages are the only ones handled. An unhandled message gives
  // E_NOTIMPL, and a handled one sets the result to zero.
  if (msg == WM_DRAWITEM && lParam) handled = DrawMenuItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  else if (msg == WM_MEASUREITEM && lParam) handled = MeasureMenuItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
  if (!handled) return E_NOTIMPL;
  if (result) *result = 0;
  return S_OK;
}

HRESULT TShellUIObject::DoGetInfoTip(WCHAR** tip) {
  // A tip is given only for a single item. It falls back to the item's first detail column when
  // the item has no tip of its own.
  if (items_.size() != 1) return E_FAIL;
  std::string text = items_[0]->GetInfoTip();
  if (text.empty()) text = items_[0]->GetItemDetail(0);
  if (text.empty()) return E_FAIL;
  *tip = nse::TaskString(nse::Wide(text));
  return S_OK;
}

namespace {

bool IsOurElement(LPCITEMIDLIST id) {
  // Only the first element is checked, using that element's own byte count.
  return nse::IsValidSimplePidl(reinterpret_cast<const uint8_t*>(id), id->mkid.cb);
}

}  // namespace

// The caller takes ownership of the returned folder and releases it, as DoShellExtInitialize does
// on each path.
TNameSpaceExtension* TShellUIObject::OpenFolder(LPCITEMIDLIST absolute) {
  if (!absolute) return nullptr;
  if (TNameSpaceExtension* bound = nse::FolderAt(absolute)) return bound;
  // The shell may not know the folder class of the file the list goes through (an archive
  // of a type registered elsewhere): the root object is opened on the file instead.
  LPCITEMIDLIST rest = absolute;
  while (rest->mkid.cb && !IsOurElement(rest)) rest = nse::IdNext(rest);
  // When the very first element is ours, there is no outer prefix to open the root on. When no
  // element is ours, the whole list becomes the prefix and the root itself is returned.
  if (rest == absolute) return nullptr;
  TNameSpaceExtension* root = GetRootObject();
  if (!root) return nullptr;
  // The prefix bytes are copied and a two-byte zero count is appended to end the id list. For
  // example, elements of 20 and 30 bytes give a 52-byte buffer.
  const auto prefixSize = static_cast<UINT>(reinterpret_cast<const BYTE*>(rest) - reinterpret_cast<const BYTE*>(absolute));
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(absolute), reinterpret_cast<const BYTE*>(absolute) + prefixSize);
  bytes.push_back(0);
  bytes.push_back(0);
  TNameSpaceExtension* found = nullptr;
  if (SUCCEEDED(root->Initialize(reinterpret_cast<LPCITEMIDLIST>(bytes.data())))) {
    if (!rest->mkid.cb) {
      found = root;
      found->AddRef();
    } else {
      IShellFolder* sub = nullptr;
      if (SUCCEEDED(root->BindToObject(rest, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub))) && sub) {
        // The folder object behind the bound interface gets its own reference before the interface
        // is released, so it outlives sub.
        found = nse::FolderOf(sub);
        if (found) found->AddRef();
        sub->Release();
      }
    }
  }
  // The root's creation reference is dropped here; when the root itself is the result, it still
  // holds the reference added above.
  root->Release();
  return found;
}

// A handler the shell creates for a selection: the selection's folder is found from the
// data object and the selected items are rebuilt through it. When the selection is not
// made of our items (the archive file itself, seen from its file-system folder), the
// folder behind its first element serves, with no selection.
HRESULT TShellUIObject::DoShellExtInitialize(PCIDLIST_ABSOLUTE folder, IDataObject* data) {
  // The selection is cleared first. An object that already has a folder keeps it and ignores the
  // shell's selection.
  SetSelection(folder_, 0, nullptr);
  if (folder_) return S_OK;
  nse::Pidl parent;
  std::vector<nse::Pidl> children;
  TNameSpaceExtension* found = nullptr;
  if (nse::ReadIdListArray(data, parent, children)) {
    // Every child must be non-empty and recognised; an empty child list also counts as ours.
    const bool ours = std::all_of(children.begin(), children.end(),
                                  [](const nse::Pidl& c) { return c->mkid.cb && IsOurElement(c.get()); });
    if (ours && (found = OpenFolder(parent.get()))) {
      std::vector<LPCITEMIDLIST> ids;
      for (auto& c : children) ids.push_back(c.get());
      // If rebuilding the selection throws, the reference from OpenFolder is released before
      // rethrowing.
      try {
        SetSelection(found, static_cast<UINT>(ids.size()), ids.data());
      } catch (...) {
        found->Release();
        throw;
      }
      found->Release();
      return S_OK;
    }
    // For foreign children, the first element of the first child is appended to the parent and
    // opened. When the children are ours but the parent fails to open, nothing is opened and the
    // object stays without a folder.
    if (!ours) {
      nse::Pidl first = nse::IdAppend(parent.get(), nse::IdCloneFirst(children[0].get()).get());
      found = OpenFolder(first.get());
    }
  } else if (folder) {
    // With no id-list array, the folder passed in is used, giving an empty selection.
    found = OpenFolder(folder);  // a background menu: the folder itself
  }
  if (found) {
    SetSelection(found, 0, nullptr);
    found->Release();
  }
  // Success is reported even when no folder was found.
  return S_OK;
}

// The size protocol of the association strings: the length counts the terminator; no
// buffer asks for it; too small a buffer truncates, or fails when truncation is refused.
static_assert(ASSOCSTR_TILEINFO == 13, "the tile-info string is association string 13");

HRESULT TShellUIObject::DoGetAssocString(ASSOCF flags, ASSOCSTR which, LPWSTR out, DWORD* size) {
  if (which != ASSOCSTR_TILEINFO || items_.size() != 1) return E_NOTIMPL;
  if (!size) return E_POINTER;
  const std::wstring text = nse::TileInfo(items_[0]->GetTileColumns());
  // The length includes the terminator. For example, 10 characters need 11: a null buffer gets 11
  // and S_FALSE, a size of 8 under ASSOCF_NOTRUNCATE gets 11 and E_POINTER, a size of 8 otherwise
  // gets a truncated copy and keeps 8, and a size of 20 is set to 11.
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (!out) {
    *size = needed;
    return S_FALSE;
  }
  if (*size < needed && (flags & ASSOCF_NOTRUNCATE)) {
    *size = needed;
    return E_POINTER;
  }
  nse::CopyBounded(text, out, *size);
  if (*size >= needed) *size = needed;
  return S_OK;
}

HRESULT TShellUIObject::DoAddPages(LPFNSVADDPROPSHEETPAGE add, LPARAM param) {
  // Pages come only from the folder; no folder, or a false result from it, gives E_FAIL.
  return folder_ && folder_->CreatePropertyPage(add, param) ? S_OK : E_FAIL;
}

HRESULT TShellUIObject::OnDefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) {
  char trace[96];
  wsprintfA(trace, "OnDefMenuCallback: %d, $%08X, $%08X", msg, static_cast<UINT>(wParam), static_cast<UINT>(lParam));
  plat_trace(trace);
  // Marks the object as inside the callback for exactly this call, and clears the mark on return
  // or exception.
  struct Inside {
    bool& flag;
    explicit Inside(bool& f) : flag(f) { flag = true; }
    ~Inside() { flag = false; }
  } inside(inCallback_);
  switch (msg) {
    case DFM_MERGECONTEXTMENU: {
      auto* q = reinterpret_cast<QCMINFO*>(lParam);
      if (!q) return E_INVALIDARG;
      // background_ can only be switched on here, never off, so it lasts for the rest of the
      // object's life.
      if (folder_ && folder_->MenuForBackground()) background_ = true;
      menus_.clear();
      target_ = q->hmenu;
      insertAt_ = q->indexMenu;
      nextId_ = baseId_ = q->idCmdFirst;
      lastId_ = q->idCmdLast;
      AddMenus(static_cast<UINT>(wParam), background_);
      // The next free id is handed back through idCmdFirst, so the default menu knows how many ids
      // were used.
      q->idCmdFirst = nextId_;
      return S_OK;
    }
    case DFM_INVOKECOMMAND: {
      bool handled = false;
      // The standard commands map to the matching verbs. Any other value is an offset from the id
      // range of the last merge; an unhandled command gives S_FALSE.
      switch (static_cast<UINT>(wParam)) {
        case DFM_CMD_DELETE: handled = OnDelete(); break;
        case DFM_CMD_MOVE: handled = OnCut(); break;
        case DFM_CMD_COPY: handled = OnCopy(); break;
        case DFM_CMD_LINK: handled = OnPasteLinkHook(); break;
        case DFM_CMD_PROPERTIES: handled = OnProperties(); break;
        case DFM_CMD_PASTE: handled = OnPaste(); break;
        default: handled = InvokeById(baseId_ + static_cast<UINT>(wParam)); break;
      }
      return handled ? S_OK : S_FALSE;
    }
    case DFM_WM_MEASUREITEM:
      return lParam && MeasureMenuItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) ? S_OK : E_NOTIMPL;
    case DFM_WM_DRAWITEM:
      return lParam && DrawMenuItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? S_OK : E_NOTIMPL;
    // No default static command id is offered.
    case DFM_GETDEFSTATICID: return S_FALSE;
    default: return E_NOTIMPL;
  }
}

// ---- verbs ----

bool TShellUIObject::Browse(bool explore) {
  IShellBrowser* browser = BrowserOf(site_);
  // A missing browser throws a Failure instead of returning false, so the caller's guard reports
  // it.
  if (!browser) throw nse::Failure(E_FAIL, "no browser to open the items in");
  bool ok = true;
  for (auto& id : ids_) {
    nse::Pidl full = nse::IdAppend(parentId_.get(), id.get());
    // The call comes before "&& ok", so every item is browsed even after an earlier failure.
    ok = SUCCEEDED(browser->BrowseObject(full.get(), SBSP_ABSOLUTE | (explore ? SBSP_EXPLOREMODE : SBSP_OPENMODE))) && ok;
  }
  browser->Release();
  return ok;
}

bool TShellUIObject::InvokeDefaultCommand() {
  if (!folder_ || items_.empty()) return false;
  // Attributes are asked for all items at once, with the browsable bit as the request mask.
  // Browsing uses the explore mode remembered from the last QueryContextMenu.
  SFGAOF attrs = SFGAO_BROWSABLE;
  std::vector<LPCITEMIDLIST> ids;
  for (auto& id : ids_) ids.push_back(id.get());
  if (FAILED(folder_->GetAttributesOf(static_cast<UINT>(ids.size()), ids.data(), &attrs)) || !(attrs & SFGAO_BROWSABLE))
    return false;
  return Browse(explore_);
}

bool TShellUIObject::OnDelete() {
  bool all = true;
  // Delete is called before the "&&", so every item gets its Delete call even after a failure.
  for (auto& item : items_) all = item->Delete() && all;
  return all;
}

bool TShellUIObject::OnCopy() {
  plat_trace("TShellUIObject OnCopy called");
  return SUCCEEDED(OleSetClipboard(static_cast<IDataObject*>(this)));
}

bool TShellUIObject::OnCut() {
  if (!OnCopy()) return false;
  // A cut is a copy that also stores the move effect as the preferred drop effect on this object,
  // so a paste target can move rather than copy.
  SetDword(nse::ClipFormat(CFSTR_PREFERREDDROPEFFECT), DROPEFFECT_MOVE);
  return true;
}

bool TShellUIObject::OnPasteLink() {
  // OnPaste reads the flag to force a link; it is reset afterwards so later pastes copy or move
  // again.
  pasteLink_ = true;
  const bool ok = OnPaste();
  pasteLink_ = false;
  return ok;
}

bool TShellUIObject::CanPasteOn(DWORD effect) {
  if (items_.size() != 1 || !folder_) return false;
  IDataObject* clip = nullptr;
  if (FAILED(OleGetClipboard(&clip)) || !clip) return false;
  IDropTarget* target = nullptr;
  LPCITEMIDLIST id = ids_[0].get();
  bool ok = false;
  if (SUCCEEDED(folder_->GetUIObjectOf(owner_, 1, &id, IID_IDropTarget, nullptr, reinterpret_cast<void**>(&target))) &&
      target) {
    DWORD e = effect;
    // The key state mimics a drag with modifiers: Ctrl for copy, Ctrl+Shift for link. The probe
    // counts as accepted only when the returned effect includes the requested bit, and DragLeave
    // is always called to end it.
    const DWORD keys = effect == DROPEFFECT_LINK ? (MK_CONTROL | MK_SHIFT) : MK_CONTROL;
    ok = SUCCEEDED(target->DragEnter(clip, keys, POINTL{-1, -1}, &e)) && (e & effect);
    target->DragLeave();
    target->Release();
  }
  clip->Release();
  return ok;
}

// The clipboard's data is dropped onto the one selected item; what the drop really did
// is reported back to the clipboard's source (so a cut is completed only after a move).
bool TShellUIObject::OnPaste() {
  if (items_.size() != 1 || !folder_) return false;
  IDataObject* clip = nullptr;
  if (FAILED(OleGetClipboard(&clip)) || !clip) return false;
  DWORD preferred = DROPEFFECT_COPY;
  FORMATETC f = {nse::ClipFormat(CFSTR_PREFERREDDROPEFFECT), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  if (SUCCEEDED(clip->GetData(&f, &m))) {
    // The source's preferred effect is used only when it is an HGLOBAL of at least four bytes;
    // otherwise copy is assumed.
    if (m.tymed == TYMED_HGLOBAL && GlobalSize(m.hGlobal) >= sizeof(DWORD)) {
      if (const void* p = GlobalLock(m.hGlobal)) {
        std::memcpy(&preferred, p, sizeof(DWORD));
        GlobalUnlock(m.hGlobal);
      }
    }
    ReleaseStgMedium(&m);
  }
  // Move is checked before link. For example, a preferred value of move plus copy gives Shift, and
  // a pure link gives Ctrl+Shift.
  DWORD keys = (preferred & DROPEFFECT_MOVE) ? MK_SHIFT : (preferred & DROPEFFECT_LINK) ? (MK_CONTROL | MK_SHIFT) : MK_CONTROL;
  if (pasteLink_) keys = MK_CONTROL | MK_SHIFT;
  IDropTarget* target = nullptr;
  LPCITEMIDLIST id = ids_[0].get();
  bool ok = false;
  if (SUCCEEDED(folder_->GetUIObjectOf(owner_, 1, &id, IID_IDropTarget, nullptr, reinterpret_cast<void**>(&target))) &&
      target) {
    // A zero preferred value falls back to copy. DragEnter may narrow the effect, and zero means
    // the drop is refused, so DragLeave ends it instead.
    DWORD effect = pasteLink_ ? DROPEFFECT_LINK : (preferred ? preferred : DROPEFFECT_COPY);
    DWORD enter = effect;
    if (SUCCEEDED(target->DragEnter(clip, keys, POINTL{-1, -1}, &enter)) && enter) {
      effect = enter;
      ok = SUCCEEDED(target->Drop(clip, keys, POINTL{-1, -1}, &effect));
    } else {
      target->DragLeave();
    }
    target->Release();
    // The performed effect, or none on failure, is written under both formats to the clipboard's
    // source. Ownership of each block passes with fRelease TRUE, so a block is freed here only
    // when SetData fails.
    const DWORD done = ok ? effect : DROPEFFECT_NONE;
    for (const wchar_t* name : {CFSTR_PERFORMEDDROPEFFECT, CFSTR_PASTESUCCEEDED}) {
      FORMATETC out = {nse::ClipFormat(name), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      STGMEDIUM sm = {};
      sm.tymed = TYMED_HGLOBAL;
      sm.hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
      // A format whose allocation fails is skipped; the other format is still written.
      if (!sm.hGlobal) continue;
      std::memcpy(GlobalLock(sm.hGlobal), &done, sizeof(DWORD));
      GlobalUnlock(sm.hGlobal);
      if (FAILED(clip->SetData(&out, &sm, TRUE))) GlobalFree(sm.hGlobal);
    }
  }
  clip->Release();
  return ok;
}

bool TShellUIObject::OnRename() {
  // Renaming is left to the owning view through its rename command, so without an owner window
  // there is no one to send it to.
  if (!owner_) return false;
  SendMessageW(owner_, WM_COMMAND, kViewRenameCommand, 0);
  return true;
}

void TShellUIObject::GetRegistryKeys(TRegKeyArray& keys) {
  // A background or empty selection uses the background keys, with "Directory\Background" added
  // only for a file-system folder.
  if (background_ || items_.empty()) {
    keys.AddKey(HKEY_CLASSES_ROOT, L"Folder\\Background");
    if (folder_ && (folder_->GetAttributes() & SFGAO_FILESYSTEM)) keys.AddKey(HKEY_CLASSES_ROOT, L"Directory\\Background");
    return;
  }
  // The attributes of all items are intersected, starting from all bits set. For example,
  // FOLDER|FILESYSTEM and FILESYSTEM give FILESYSTEM, which selects "*".
  uint32_t attrs = ~0u;
  for (auto& item : items_) attrs &= item->GetAttributes();
  keys.AddStandardKeys(attrs);
}

bool TShellUIObject::OnProperties() {
  TRegKeyArray keys;
  GetRegistryKeys(keys);
  // The handles live until the end of the function, which covers the SHOpenPropSheetW call that
  // reads them.
  const auto handles = keys.OpenKeys();
  static constexpr CLSID kDefaultPages = {0x21B22460, 0x3AEA, 0x1069, {0xA2, 0xDC, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};
  IShellBrowser* browser = BrowserOf(site_);
  // This object is passed as the sheet's data object. The browser may be null, and the reference
  // taken above is released after the call.
  const BOOL ok = SHOpenPropSheetW(L"Properties", const_cast<HKEY*>(handles.data()), handles.size(), &kDefaultPages,
                                   static_cast<IDataObject*>(this), browser, nullptr);
  if (browser) browser->Release();
  return ok != FALSE;
}
