// The folder operations on top of items.
#include "shell/nse/win/NameSpaceExtension.h"

#include <algorithm>
#include <cstring>

#include "shell/nse/win/Categories.h"
#include "shell/nse/win/EnumIDList.h"
#include "shell/nse/win/ShellUIObject.h"

// A details key with this format and a pid below 20 asks the item's GetItemDetail for that column
// number.
const GUID kNseColumnFormat = {0xE47C193C, 0x9E51, 0x4FD9, {0xA9, 0x73, 0xCF, 0x0A, 0xB5, 0x1C, 0x8D, 0x71}};

namespace {

// Upper-cases a to z only: other characters must match exactly.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// kFmtStorage and its property numbers (name, storage type, attributes).
const GUID kFmtStorage = {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr DWORD kPidName = 10, kPidStorageType = 4, kPidAttributes = 13;

// Comparison answers carry their value in the low 16 bits of a success code; e.g. -1 becomes
// 0x0000FFFF, read back as a negative short, and 1 stays 1.
HRESULT ShortResult(int16_t code) { return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<uint16_t>(code)); }

// The module whose image contains `address`, without taking a reference; null when none does.
HMODULE ModuleOf(const void* address) {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &m);
  return m;
}

}  // namespace

namespace nse {

// Another library built on this framework answers the same interface with objects of a
// different layout: only an interface whose code lives in this module is trusted.
TNameSpaceExtension* FolderOf(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IGetNameSpaceExtensionPointer* p = nullptr;
  if (FAILED(unknown->QueryInterface(kIID_IGetNameSpaceExtensionPointer, reinterpret_cast<void**>(&p))) || !p)
    return nullptr;
  void* folder = nullptr;
  // A COM object's first word points at its vtable; slot 3 follows QueryInterface, AddRef and
  // Release, so it holds GetNameSpaceExtensionPointer's code address, which must lie in this
  // module.
  const void* method = (*reinterpret_cast<void* const* const*>(p))[3];
  if (ModuleOf(method) != ModuleOf(reinterpret_cast<const void*>(&FolderOf)) ||
      FAILED(p->GetNameSpaceExtensionPointer(&folder)))
    folder = nullptr;
  // The queried reference is dropped before returning, so the folder pointer comes back uncounted.
  p->Release();
  return static_cast<TNameSpaceExtension*>(folder);
}

TNameSpaceExtension* FolderAt(LPCITEMIDLIST absolute) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return nullptr;
  IShellFolder* folder = nullptr;
  TNameSpaceExtension* found = nullptr;
  // A found folder gets its own reference before the bound interface is released, so the object
  // outlives that release.
  if (SUCCEEDED(desktop->BindToObject(absolute, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) && folder) {
    found = FolderOf(folder);
    if (found) found->AddRef();
    folder->Release();
  }
  desktop->Release();
  return found;
}

}  // namespace nse

// The parent's children list holds uncounted pointers, so this folder leaves it under the parent's
// lock before dropping its reference to the parent, which may free the parent.
TNameSpaceExtension::~TNameSpaceExtension() {
  if (parent_) {
    {
      std::lock_guard<std::mutex> lock(parent_->childLock_);
      auto& list = parent_->children_;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_->Release();
  }
  if (site_) site_->Release();
  if (allocator_) allocator_->Release();
  if (dragData_) dragData_->Release();
}

void TNameSpaceExtension::SetParent(TNameSpaceExtension* parent) {
  if (parent_ || !parent) return;  // a folder's parent is set once, at creation
  // The parent is counted before the child joins its list; the destructor undoes both in reverse
  // order.
  parent->AddRef();
  parent_ = parent;
  std::lock_guard<std::mutex> lock(parent->childLock_);
  parent->children_.push_back(this);
}

TNameSpaceExtension* TNameSpaceExtension::GetRoot() {
  TNameSpaceExtension* f = this;
  while (f->parent_) f = f->parent_;
  return f;
}

std::unique_ptr<TNameSpaceItem> TNameSpaceExtension::GetItemFromPidl(LPCITEMIDLIST pidl) const {
  auto item = nse::ItemOf(pidl);
  if (item) item->Parent = const_cast<TNameSpaceExtension*>(this);
  return item;
}

// The item behind this folder is read by the parent from the last element of this folder's own
// list; with no parent or list there is none, and the accessors below then give 0 or empty text.
std::unique_ptr<TNameSpaceItem> TNameSpaceExtension::GetThisItemInParent() const {
  if (!parent_ || !pidl_) return nullptr;
  return parent_->GetItemFromPidl(nse::IdLast(pidl_.get()));
}

uint32_t TNameSpaceExtension::GetAttributes() const {
  auto item = GetThisItemInParent();
  return item ? item->GetAttributes() : 0;
}
std::string TNameSpaceExtension::GetDisplayName(uint32_t flags) const {
  auto item = GetThisItemInParent();
  return item ? item->GetDisplayName(flags) : std::string();
}
std::string TNameSpaceExtension::GetInfoTip() const {
  auto item = GetThisItemInParent();
  return item ? item->GetInfoTip() : std::string();
}
std::string TNameSpaceExtension::GetStorageType() const {
  auto item = GetThisItemInParent();
  return item ? item->GetStorageType() : std::string();
}

// Only ID lists the shell maps to a file system path give text; any other gives an empty string.
std::string TNameSpaceExtension::GetFullPath() const {
  if (!pidl_) return {};
  wchar_t path[MAX_PATH] = {};
  return SHGetPathFromIDListW(pidl_.get(), path) ? nse::Utf8(path) : std::string();
}

// For junction points 1 to 4 the parsing name (unless for the address bar) is the class id text
// and any other name is empty; for other values it is the full path, but only when a file
// extension is declared.
std::string TNameSpaceExtension::GetRootDisplayName(uint32_t flags) const {
  const int j = GetJunctionPoint();
  if (j < 1 || j > 4) return GetFileExtension().empty() ? std::string() : GetFullPath();
  if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_FORADDRESSBAR)) return GetClassIdAsString();
  return {};
}

TNameSpaceExtension* TNameSpaceExtension::CreateFolder(const TNameSpaceItem& item) {
  TNameSpaceExtension* folder = item.CreateFolderExtension();
  if (folder) {
    folder->SetParent(this);
    folder->SetClassId(GetClassId());
  }
  return folder;
}

// The child's absolute list is this folder's list plus only the first element of `element`; with
// no list of its own here, the child is left uninitialised.
void TNameSpaceExtension::InitializeChild(TNameSpaceExtension* folder, LPCITEMIDLIST element) const {
  if (!pidl_) return;
  nse::Pidl full = nse::IdAppend(pidl_.get(), nse::IdCloneFirst(element).get());
  folder->Initialize(full.get());
}

IShellFolder* TNameSpaceExtension::GetFolder(const TNameSpaceItem& item) {
  {
    std::lock_guard<std::mutex> lock(childLock_);
    for (TNameSpaceExtension* child : children_) {
      if (!child->pidl_) continue;
      auto own = GetItemFromPidl(nse::IdLast(child->pidl_.get()));
      // A child is reused only when its item compares equal on column 0 and TryAddRef succeeds,
      // which skips a child already being destroyed; the lock keeps children from leaving the list
      // during the search.
      if (own && own->CompareItems(0, item) == 0 && child->TryAddRef())
        return static_cast<IShellFolder2*>(child);
    }
  }
  // Otherwise a new folder is made, starting with the one reference handed to the caller.
  TNameSpaceExtension* folder = CreateFolder(item);
  if (!folder) return nullptr;
  // Identifiers of items are rebuilt from their streams, so a copy serves as the element.
  auto copy = CreatePidl(const_cast<TNameSpaceItem&>(item));
  InitializeChild(folder, copy.get());
  return static_cast<IShellFolder2*>(folder);
}

std::unique_ptr<TNameSpaceItem> TNameSpaceExtension::ParseItemName(const std::string& name) {
  const std::string wanted = AsciiUpper(name);
  // A linear search over a fresh enumeration of every item, hidden ones included; the first match
  // ends it.
  TEnumIDList* e = new TEnumIDList(this, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
  std::unique_ptr<TNameSpaceItem> found;
  for (;;) {
    PITEMID_CHILD id = nullptr;
    ULONG got = 0;
    if (e->Next(1, &id, &got) != S_OK || !got) break;
    // Each handed-out identifier is owned here, so it is freed whether it matches or not.
    nse::Pidl owned(id);
    auto item = GetItemFromPidl(id);
    if (!item) {
      plat_trace("***HELP!!!  Botched Enum! (ParseItemName)");
      continue;
    }
    if (AsciiUpper(item->GetDisplayName(SHGDN_FORPARSING | SHGDN_INFOLDER)) == wanted) {
      found = std::move(item);
      break;
    }
  }
  e->Release();
  return found;
}

// Any earlier target is dropped and the list copied (null stays null) before the application hook
// sees the new list.
HRESULT TNameSpaceExtension::DoInitialize(PCIDLIST_ABSOLUTE pidl) {
  target_.reset();
  pidl_ = nse::IdClone(pidl);
  OnSetPidl();
  return S_OK;
}

HRESULT TNameSpaceExtension::DoEnumObjects(SHCONTF flags, IEnumIDList** out) {
  return plat::CreateComObject<TEnumIDList>(__uuidof(IEnumIDList), reinterpret_cast<void**>(out), this,
                                            static_cast<DWORD>(flags));
}

HRESULT TNameSpaceExtension::DoBindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) {
  auto item = GetItemFromPidl(pidl);
  if (!item) throw nse::Failure(E_FAIL, "not an item of this folder");
  // BindToFolder's result carries one reference, released below; it is initialised with this
  // folder's list plus the first element before the rest of the list is resolved.
  TNameSpaceExtension* folder = BindToFolder(*item);
  if (!folder) throw nse::Failure(E_FAIL, "the item is not a folder");
  InitializeChild(folder, pidl);
  HRESULT hr;
  LPCITEMIDLIST rest = nse::IdNext(pidl);
  // Further elements are bound recursively in the child; a single element asks the child itself
  // for the interface.
  if (rest->mkid.cb)
    hr = folder->BindToObject(rest, bc, riid, out);
  else
    hr = folder->QueryInterface(riid, out);
  folder->Release();
  return hr;
}

HRESULT TNameSpaceExtension::DoCompareIDs(LPARAM param, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) {
  // The element counts decide before any content is looked at.
  const UINT na = nse::IdCount(a), nb = nse::IdCount(b);
  // E.g. a list of 1 element against one of 2 gives -1 (0xFFFF) without reading either item.
  if (na != nb) return ShortResult(na < nb ? -1 : 1);
  auto ia = GetItemFromPidl(a), ib = GetItemFromPidl(b);
  if (!ia || !ib) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  const int16_t r = ia->CompareItems(static_cast<int>(param & 0xFFFF), *ib);
  // Only the low 16 bits of param pick the column; equal first items in multi-element lists are
  // compared further by the child folder on the remaining elements.
  if (r != 0 || na < 2) return ShortResult(r);
  IShellFolder* child = GetFolder(*ia);
  if (!child) throw nse::Failure(E_FAIL, "no folder for the item");
  const HRESULT hr = child->CompareIDs(param, nse::IdNext(a), nse::IdNext(b));
  child->Release();
  return hr;
}

HRESULT TNameSpaceExtension::DoCreateViewObject(HWND owner, REFIID riid, void** out) {
  if (IsEqualGUID(riid, __uuidof(IShellView))) {
    SFV_CREATE create = {};
    create.cbSize = sizeof(create);  // sizes from sizeof: the 64-bit layout differs
    create.pshf = static_cast<IShellFolder2*>(this);
    create.psfvcb = static_cast<IShellFolderViewCB*>(this);
    const HRESULT hr = SHCreateShellFolderView(&create, reinterpret_cast<IShellView**>(out));
    // The owner window is kept only when the view was created.
    if (SUCCEEDED(hr)) viewWindow_ = owner;
    return hr;
  }
  // An application's private view object wins; only E_NOTIMPL falls back to the folder's own
  // IShellDetails and IDropTarget.
  const HRESULT hr = CreatePrivateViewObject(owner, riid, out);
  if (hr != E_NOTIMPL) return hr;
  if (IsEqualGUID(riid, nse::kIID_IShellDetails) || IsEqualGUID(riid, __uuidof(IDropTarget)))
    return QueryInterface(riid, out);
  return E_NOINTERFACE;
}

HRESULT TNameSpaceExtension::DoGetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY pidls, SFGAOF* inOut) {
  // With SFGAO_VALIDATE every item must still be valid, otherwise the whole call fails.
  if ((*inOut & SFGAO_VALIDATE) && count) {
    for (UINT i = 0; i < count; ++i) {
      auto item = GetItemFromPidl(nse::IdLast(pidls[i]));
      if (!item || !item->IsValidObject()) throw nse::Failure(E_FAIL, "the item is no longer valid");
    }
  }
  plat_trace(("Attributes In = $" + std::to_string(*inOut)).c_str());
  // No items, or a null first one, asks about the folder itself, whose attributes come from its
  // item in the parent.
  if (count == 0 || !pidls[0]) {
    *inOut &= GetAttributes();
    return S_OK;
  }
  uint32_t attrs = 0;
  // The requested mask is narrowed item by item, so only attributes common to all survive; e.g.
  // 0x3 in with items of 0x1 and 0x3 leaves 0x1.
  for (UINT i = 0; i < count; ++i) {
    auto item = GetItemFromPidl(nse::IdLast(pidls[i]));
    if (item) attrs = item->GetAttributes();
    *inOut &= attrs;
  }
  return S_OK;
}

TShellUIObject* TNameSpaceExtension::CreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner) {
  return new TShellUIObject(owner, this, count, ids);
}

TShellUIObject* TNameSpaceExtension::InternalCreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner) {
  std::vector<std::unique_ptr<TNameSpaceItem>> items;
  // Every identifier is checked first; a single item may supply its own UI object, otherwise the
  // folder's CreateUIObject builds one for the whole selection.
  for (UINT i = 0; i < count; ++i) {
    items.push_back(GetItemFromPidl(ids[i]));
    if (!items.back()) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  }
  if (count == 1)
    if (TShellUIObject* own = items[0]->CreateUIObject(owner)) return own;
  return CreateUIObject(count, ids, owner);
}

namespace {
template <class I>
bool IsIID(REFIID riid) {
  return IsEqualGUID(riid, __uuidof(I));
}
// Releases a UI object when the scope ends.
struct UIRef {
  TShellUIObject* p;
  ~UIRef() {
    if (p) static_cast<IDataObject*>(p)->Release();
  }
};
}  // namespace

HRESULT TNameSpaceExtension::DoGetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY pidls, REFIID riid, void** out) {
  // Answers are tried in order: the default folder menu, thumbnails, whatever the selection's UI
  // object offers, icon extractors, the folder itself for no items, and finally a child folder of
  // the first item.
  for (UINT i = 0; i < count; ++i)
    if (!GetItemFromPidl(pidls[i])) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  const bool menu = IsIID<IContextMenu>(riid) || IsIID<IContextMenu2>(riid) || IsIID<IContextMenu3>(riid);
  if (menu && UseDefaultContextMenu(false)) {
    // The UI object lends its registry keys to the default menu and is released when this block
    // ends; if the menu cannot be made or lacks riid, the later cases still run.
    UIRef ui{InternalCreateUIObject(count, pidls, owner)};
    TRegKeyArray keys;
    if (ui.p) ui.p->GetRegistryKeys(keys);
    const auto handles = keys.OpenKeys();
    IContextMenu* cm = nullptr;
    if (SUCCEEDED(CDefFolderMenu_Create2(pidl_.get(), owner, count, pidls, static_cast<IShellFolder2*>(this),
                                         nse::DefMenuCallback, handles.size(), handles.data(), &cm)) && cm) {
      const HRESULT hr = cm->QueryInterface(riid, out);
      cm->Release();
      if (SUCCEEDED(hr)) return hr;
    }
  }
  if (IsIID<IExtractImage>(riid) || IsIID<IExtractImage2>(riid)) {
    // Thumbnails only for a single item that reports one; the item is moved into the extractor.
    auto item = count == 1 ? GetItemFromPidl(pidls[0]) : nullptr;
    if (!item || !item->HasThumbnail()) return E_INVALIDARG;
    return plat::CreateComObject<TExtractImage>(riid, out, this, std::move(item));
  }
  if (count) {
    UIRef ui{InternalCreateUIObject(count, pidls, owner)};
    if (ui.p && SUCCEEDED(static_cast<IDataObject*>(ui.p)->QueryInterface(riid, out))) return S_OK;
  }
  if (IsEqualGUID(riid, nse::kIID_IExtractIconW) || IsEqualGUID(riid, nse::kIID_IExtractIconA)) {
    if (count == 0) return E_INVALIDARG;
    return plat::CreateComObject<TExtractIcon>(riid, out, this, GetItemFromPidl(pidls[0]));
  }
  if (count == 0) return QueryInterface(riid, out);
  auto item = GetItemFromPidl(pidls[0]);
  // The first item was checked at the top, so it is not null here; the child folder's reference is
  // released after the query.
  TNameSpaceExtension* folder = CreateFolder(*item);
  if (!folder) return E_NOINTERFACE;
  InitializeChild(folder, pidls[0]);
  const HRESULT hr = folder->QueryInterface(riid, out);
  folder->Release();
  return hr;
}

HRESULT TNameSpaceExtension::DoGetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, std::wstring& out) {
  auto item = GetItemFromPidl(pidl);
  if (!item) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  // Delegate-form identifiers skip the ancestor path below and, for parsing, get the protocol
  // form.
  const bool delegate = nse::IsIDFPidl(reinterpret_cast<const uint8_t*>(pidl), pidl->mkid.cb);
  std::string name = item->GetDisplayName(flags);
  // A multi-element list has the child folder name the rest in-folder; e.g. "a" with child name
  // "b" gives "a\b", returned as is unless a parsing name is wanted.
  if (nse::IdCount(pidl) >= 2) {
    IShellFolder* child = GetFolder(*item);
    if (!child) throw nse::Failure(E_FAIL, "no folder for the item");
    STRRET sr = {};
    const HRESULT hr = child->GetDisplayNameOf(nse::IdNext(pidl), flags | SHGDN_INFOLDER, &sr);
    child->Release();
    if (FAILED(hr)) return hr;
    // Our own child folders always answer the wide form.
    if (sr.uType != STRRET_WSTR) throw nse::Failure(E_FAIL, "child folder name not wide");
    name += '\\';
    name += nse::Utf8(sr.pOleStr);
    CoTaskMemFree(sr.pOleStr);
    if (!(flags & SHGDN_FORPARSING)) {
      out = nse::Wide(name);
      return S_OK;
    }
  }
  // Names meant outside the folder are prefixed by each folder's display name up the chain and the
  // root's root name when not empty; e.g. folder F under root R gives "R\F\name".
  if (!(flags & SHGDN_INFOLDER) && !delegate) {
    for (const TNameSpaceExtension* f = this; f; f = f->parent_) {
      if (f->parent_) {
        name = f->GetDisplayName(0) + "\\" + name;
      } else {
        const std::string root = f->GetRootDisplayName(flags);
        if (!root.empty()) name = root + "\\" + name;
      }
    }
  }
  // E.g. prefix "p" and name "a\b" become "p:/a/b".
  if (delegate && (flags & SHGDN_FORPARSING)) {
    std::replace(name.begin(), name.end(), '\\', '/');
    name = GetProtocolPrefix() + ":/" + name;
  }
  out = nse::Wide(name);
  return S_OK;
}

HRESULT TNameSpaceExtension::DoParseDisplayName(LPCWSTR wname, ULONG* eaten, PIDLIST_RELATIVE* pidl, ULONG* attributes) {
  std::string name = nse::Utf8(wname);
  const std::string prefix = GetProtocolPrefix();
  if (!prefix.empty()) {
    // A leading "prefix:/" or "prefix:" is dropped, then at most one backslash and one slash; e.g.
    // "p:/a\b" leaves "a\b".
    if (name.rfind(prefix + ":/", 0) == 0) name.erase(0, prefix.size() + 2);
    else if (name.rfind(prefix + ":", 0) == 0) name.erase(0, prefix.size() + 1);
  }
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  // The first segment ends at the first backslash, or at the first slash only when there is no
  // backslash.
  size_t sep = name.find('\\');
  if (sep == std::string::npos) sep = name.find('/');
  const std::string first = name.substr(0, sep);
  // An empty first segment clears the attributes before the call fails.
  if (attributes && first.empty()) *attributes = 0;
  if (first.empty()) throw nse::Failure(E_INVALIDARG, "empty name");
  auto item = ParseItemName(first);
  if (!item) throw nse::Failure(E_INVALIDARG, "no item named " + first);
  plat_trace(("nsi.GetDisplayName = " + item->GetDisplayName(SHGDN_FORPARSING | SHGDN_INFOLDER)).c_str());
  nse::Pidl id = CreatePidl(*item);
  ULONG used = static_cast<ULONG>(nse::Wide(name).size());
  // Text after the separator goes to the child folder, and its list is appended to the first
  // item's identifier; a trailing separator with nothing after it is ignored.
  if (sep != std::string::npos && sep + 1 < name.size()) {
    const std::wstring rest = nse::Wide(name.substr(sep + 1));
    IShellFolder* child = GetFolder(*item);
    if (!child) throw nse::Failure(E_INVALIDARG, "not a folder: " + first);
    PIDLIST_RELATIVE childId = nullptr;
    ULONG childEaten = 0;
    std::wstring buffer = rest;
    const HRESULT hr = child->ParseDisplayName(nullptr, nullptr, buffer.data(), &childEaten, &childId, nullptr);
    child->Release();
    if (FAILED(hr)) return hr;
    nse::Pidl tail(childId);
    id = nse::IdAppend(id.get(), tail.get());
    used = static_cast<ULONG>(rest.size());
  }
  if (eaten) *eaten = used;
  if (attributes) *attributes = item->GetAttributes();
  *pidl = id.release();
  return S_OK;
}

HRESULT TNameSpaceExtension::DoSetNameOf(HWND owner, PCUITEMID_CHILD pidl, LPCWSTR name, SHGDNF flags,
                                         PITEMID_CHILD* out) {
  auto item = GetItemFromPidl(pidl);
  if (!item) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  // A nested identifier is renamed by the child folder; its new tail is appended to a copy of this
  // folder's first element to form the caller's result.
  if (nse::IdCount(pidl) >= 2) {
    IShellFolder* child = GetFolder(*item);
    if (!child) throw nse::Failure(E_INVALIDARG, "no folder for the item");
    PITEMID_CHILD tail = nullptr;
    const HRESULT hr = child->SetNameOf(owner, nse::IdNext(pidl), name, flags, out ? &tail : nullptr);
    child->Release();
    // The tail is owned here, so it is freed once copied into the result.
    nse::Pidl owned(tail);
    if (SUCCEEDED(hr) && out) *out = nse::IdAppend(nse::IdCloneFirst(pidl).get(), tail).release();
    return hr;
  }
  // After the rename the item's rebuilt identifier replaces the old one; when this folder has a
  // list, both rename notices go out with absolute before and after lists.
  if (!item->Rename(nse::Utf8(name))) return E_FAIL;
  nse::Pidl renamed = CreatePidl(*item);
  if (pidl_) {
    nse::Pidl before = nse::IdAppend(pidl_.get(), pidl), after = nse::IdAppend(pidl_.get(), renamed.get());
    SHChangeNotify(SHCNE_RENAMEITEM, SHCNF_IDLIST | SHCNF_FLUSH, before.get(), after.get());
    SHChangeNotify(SHCNE_RENAMEFOLDER, SHCNF_IDLIST | SHCNF_FLUSH, before.get(), after.get());
  }
  if (out) *out = renamed.release();
  return S_OK;
}

HRESULT TNameSpaceExtension::DoGetDetailsEx(PCUITEMID_CHILD pidl, const SHCOLUMNID& key, VARIANT* out) {
  auto item = GetItemFromPidl(pidl);
  if (!item) return E_FAIL;
  std::string text;
  // Only the framework column format and the name, storage type and attributes properties of
  // kFmtStorage give text; any other key, or empty text, gives E_FAIL.
  if (IsEqualGUID(key.fmtid, kNseColumnFormat) && key.pid < 20)
    text = item->GetItemDetail(static_cast<int>(key.pid));
  else if (IsEqualGUID(key.fmtid, kFmtStorage) && key.pid == kPidName)
    text = item->GetDisplayName(0);
  else if (IsEqualGUID(key.fmtid, kFmtStorage) && key.pid == kPidStorageType)
    text = item->GetStorageType();
  else if (IsEqualGUID(key.fmtid, kFmtStorage) && key.pid == kPidAttributes)
    text = item->GetFileAttributes();
  if (text.empty()) return E_FAIL;
  VariantInit(out);
  out->vt = VT_BSTR;
  // The BSTR belongs to the caller through the VARIANT.
  out->bstrVal = SysAllocString(nse::Wide(text).c_str());
  if (!out->bstrVal) throw std::bad_alloc();
  return S_OK;
}

HRESULT TNameSpaceExtension::DoGetDetailsOf(PCUITEMID_CHILD pidl, UINT column, SHELLDETAILS* out) {
  std::string text;
  // A null identifier asks for the column header; column -1 (all bits set) asks for the item's
  // info tip.
  if (!pidl) {
    text = GetColumnTitle(static_cast<int>(column));
  } else {
    auto item = GetItemFromPidl(pidl);
    if (!item) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
    text = column == static_cast<UINT>(-1) ? item->GetInfoTip() : item->GetItemDetail(static_cast<int>(column));
  }
  if (text.empty()) return E_FAIL;  // an empty title ends the column list
  out->fmt = GetColumnFormat(static_cast<int>(column));
  // A width of 0 leaves the caller's cxChar as it was.
  if (const int width = GetColumnWidth(static_cast<int>(column))) out->cxChar = width;
  out->str.uType = STRRET_WSTR;
  // The text goes out as a task-memory wide string the caller frees.
  out->str.pOleStr = nse::TaskString(nse::Wide(text));
  return S_OK;
}

HRESULT TNameSpaceExtension::DoGetDefaultColumn(ULONG* sort, ULONG* display) {
  ULONG s = 0, d = 0;
  // Both out pointers are optional; the application's answer is passed on only when it returns
  // true.
  if (!GetDefaultColumnOp(s, d)) return E_FAIL;
  if (sort) *sort = s;
  if (display) *display = d;
  return S_OK;
}

HRESULT TNameSpaceExtension::DoGetDefaultColumnState(UINT column, SHCOLSTATEF* state) {
  SHCOLSTATEF s = 0;
  if (!GetDefaultColumnStateOp(column, s)) return E_FAIL;
  *state = s;
  return S_OK;
}

HRESULT TNameSpaceExtension::DoGetIconOf(PCUITEMID_CHILD pidl, UINT flags, int* index) {
  auto item = GetItemFromPidl(pidl);
  if (!item) throw nse::Failure(E_INVALIDARG, "not an item of this folder");
  const int i = item->GetShellIconIndex(flags);
  // -1 from the item means no index is given here, answered with S_FALSE.
  if (i == -1) return S_FALSE;
  *index = i;
  return S_OK;
}
