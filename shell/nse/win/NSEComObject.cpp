// Reference counting and the interface table of the folder object, and the guarded
// shell-interface methods of TVirtualNameSpaceExtension.
#include "common/ComObject.h"
#include "shell/nse/win/NameSpaceExtension.h"

namespace {

// Compares the requested interface ID with the compiler-known uuid of `I`; QueryInterface uses it
// for every interface that has a uuid of its own.
template <class I>
bool Is(REFIID riid) {
  return IsEqualGUID(riid, __uuidof(I));
}

// Out pointers the shell may pass as null are checked before anything is written.
template <class T>
void Clear(T* p) {
  // Writes a value-initialised `T`, which is null for pointers and 0 for counts, and only when `p`
  // is non-null. Methods call it before their own argument checks, so a failing call still leaves
  // the caller's slot empty.
  if (p) *p = T{};
}

}  // namespace

// Takes the module lock for as long as the object lives; the destructor below gives it back, so
// the lock count follows the number of live objects.
TNSEComObject::TNSEComObject() { plat::ComModuleLock(); }
TNSEComObject::~TNSEComObject() { plat::ComModuleUnlock(); }

ULONG TNSEComObject::Release() {
  // The result of the atomic decrement is kept in a local copy. After `delete this`, reading
  // `refs_` again would touch freed memory, so the returned value comes from `n`.
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

// Adds a reference only while the count is above zero. When compare_exchange_weak fails (including
// spuriously), it reloads `c` and tries again. For example, a count of 2 becomes 3 and the method
// returns true; a count of 0 stays 0 and it returns false, because the object is already being
// deleted.
bool TNSEComObject::TryAddRef() {
  ULONG c = refs_.load();
  while (c != 0 && !refs_.compare_exchange_weak(c, c + 1)) {
  }
  return c != 0;
}

// `*ppv` is nulled before any match, so every E_NOINTERFACE leaves it null. Several IDs share one
// pointer: IUnknown, IShellFolder and IShellFolder2 all get the IShellFolder2 view, and the
// persist family gets the IPersistFolder3 view.
HRESULT TNSEComObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  plat_trace((std::string(ClassName()) + ".QueryInterface:").c_str());
  if (Is<IUnknown>(riid) || Is<IShellFolder>(riid) || Is<IShellFolder2>(riid))
    *ppv = static_cast<IShellFolder2*>(this);
  else if (Is<IPersist>(riid) || Is<IPersistFolder>(riid) || Is<IPersistFolder2>(riid) ||
           Is<IPersistFolder3>(riid))
    *ppv = static_cast<IPersistFolder3*>(this);
  else if (Is<IPersistIDList>(riid))
    *ppv = static_cast<IPersistIDList*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IShellDetails))
    *ppv = static_cast<IShellDetails*>(this);
  else if (Is<IShellIcon>(riid))
    *ppv = static_cast<IShellIcon*>(this);
  else if (Is<IObjectWithSite>(riid))
    *ppv = static_cast<IObjectWithSite*>(this);
  else if (Is<IDelegateFolder>(riid))
    *ppv = static_cast<IDelegateFolder*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IShellFolderViewCB))
    *ppv = static_cast<IShellFolderViewCB*>(this);
  else if (Is<ICategoryProvider>(riid))
    *ppv = static_cast<ICategoryProvider*>(this);
  else if (Is<IDropTarget>(riid))
    *ppv = static_cast<IDropTarget*>(this);
  else if (IsEqualGUID(riid, nse::kIID_INSEClassCheck))
    *ppv = static_cast<INSEClassCheck*>(this);
  else if (IsEqualGUID(riid, nse::kIID_IGetNameSpaceExtensionPointer))
    *ppv = static_cast<IGetNameSpaceExtensionPointer*>(this);
  if (!*ppv) return E_NOINTERFACE;
  // The reference is added only on success, and it counts for the caller's new pointer.
  AddRef();
  return S_OK;
}

using nse::Guard;

HRESULT TVirtualNameSpaceExtension::ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten,
                                                     PIDLIST_RELATIVE* pidl, ULONG* attributes) {
  // Both out values are cleared before the body runs, so any early return leaves the caller no
  // stale list or count.
  Clear(pidl);
  Clear(eaten);
  return Guard("IShellFolder.ParseDisplayName", "IShellFolder.ParseDisplayName", [&] {
    // Only `name` and `pidl` are required; `eaten` and `attributes` may be null and are passed on
    // as they are.
    if (!name || !pidl) return E_INVALIDARG;
    return DoParseDisplayName(name, eaten, pidl, attributes);
  });
}

HRESULT TVirtualNameSpaceExtension::EnumObjects(HWND, SHCONTF flags, IEnumIDList** out) {
  Clear(out);
  return Guard("IShellFolder.EnumObjects", "IShellFolder.EnumObjects", [&] {
    if (!out) return E_POINTER;
    return DoEnumObjects(flags, out);
  });
}

HRESULT TVirtualNameSpaceExtension::BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) {
  Clear(out);
  return Guard("IShellFolder.BindToObject ", "IShellFolder.BindToObject", [&] {
    if (!out) return E_POINTER;
    return DoBindToObject(pidl, bc, riid, out);
  });
}

// Not supported: the out pointer is cleared and E_NOTIMPL returned without a Guard, since nothing
// here can throw.
HRESULT TVirtualNameSpaceExtension::BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** out) {
  Clear(out);
  plat_trace("IShellFolder.BindToStorage ");
  return E_NOTIMPL;
}

HRESULT TVirtualNameSpaceExtension::CompareIDs(LPARAM param, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) {
  // No null checks happen here; both lists and the sort parameter go straight to DoCompareIDs.
  return Guard("IShellFolder.CompareIDs", "IShellFolder.CompareIds", [&] { return DoCompareIDs(param, a, b); });
}

HRESULT TVirtualNameSpaceExtension::CreateViewObject(HWND owner, REFIID riid, void** out) {
  Clear(out);
  return Guard("IShellFolder.CreateViewObject", "IShellFolder.CreateViewObject", [&] {
    if (!out) return E_POINTER;
    return DoCreateViewObject(owner, riid, out);
  });
}

HRESULT TVirtualNameSpaceExtension::GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY pidls, SFGAOF* inOut) {
  return Guard("IShellFolder.GetAttributesOf", "IShellFolder.GetAttributesOf", [&] {
    if (!inOut) return E_POINTER;
    // A count of 0 with a null array is accepted; a positive count needs an array.
    if (count && !pidls) return E_INVALIDARG;
    return DoGetAttributesOf(count, pidls, inOut);
  });
}

HRESULT TVirtualNameSpaceExtension::GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY pidls, REFIID riid,
                                                  UINT*, void** out) {
  Clear(out);
  return Guard("IShellFolder.GetUIObjectOf ", "IShellFolder.GetUIObjectOf", [&] {
    if (!out) return E_POINTER;
    // The same array rule as GetAttributesOf; the reserved UINT argument is ignored.
    if (count && !pidls) return E_INVALIDARG;
    return DoGetUIObjectOf(owner, count, pidls, riid, out);
  });
}

HRESULT TVirtualNameSpaceExtension::GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, STRRET* out) {
  return Guard("IShellFolder.GetDisplayNameof", "IShellFolder.GetDisplayNameOf", [&] {
    if (!out) return E_POINTER;
    std::wstring name;
    const HRESULT hr = DoGetDisplayNameOf(pidl, flags, name);
    if (FAILED(hr)) return hr;
    // Always the wide form: a long name copied as ANSI into cStr would overflow it on
    // double-byte code pages.
    out->uType = STRRET_WSTR;
    out->pOleStr = nse::TaskString(name);
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::SetNameOf(HWND owner, PCUITEMID_CHILD pidl, LPCWSTR name, SHGDNF flags,
                                              PITEMID_CHILD* out) {
  Clear(out);
  return Guard("IShellFolder.SetNameof", "IShellFolder.SetNameOf", [&] {
    // Only the new name is checked; `pidl` and `out` are passed to DoSetNameOf as given.
    if (!name) return E_INVALIDARG;
    return DoSetNameOf(owner, pidl, name, flags, out);
  });
}

HRESULT TVirtualNameSpaceExtension::GetDefaultSearchGUID(GUID* out) {
  plat_trace("IShellFolder2.GetDefaultSearchGUID");
  if (!out) return E_POINTER;
  *out = GetClassId();
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::EnumSearches(IEnumExtraSearch** out) {
  Clear(out);
  plat_trace("IShellFolder2.EnumSearches");
  return E_NOTIMPL;
}

HRESULT TVirtualNameSpaceExtension::GetDefaultColumn(DWORD, ULONG* sort, ULONG* display) {
  return Guard("IShellFolder2.GetDefaultColumn", "IShellFolder2.GetDefaultColumn",
               [&] { return DoGetDefaultColumn(sort, display); });
}

HRESULT TVirtualNameSpaceExtension::GetDefaultColumnState(UINT column, SHCOLSTATEF* state) {
  return Guard("IShellFolder2.GetDefaultcolumnState", "IShellFolder.GetDefaultColumnState", [&] {
    if (!state) return E_POINTER;
    return DoGetDefaultColumnState(column, state);
  });
}

HRESULT TVirtualNameSpaceExtension::GetDetailsEx(PCUITEMID_CHILD pidl, const SHCOLUMNID* key, VARIANT* out) {
  return Guard("IShellFolder2.GetDetailsEx", "IShellFolder2.GetDetailsEx", [&] {
    if (!key || !out) return E_POINTER;
    return DoGetDetailsEx(pidl, *key, out);
  });
}

HRESULT TVirtualNameSpaceExtension::GetDetailsOf(PCUITEMID_CHILD pidl, UINT column, SHELLDETAILS* out) {
  return Guard("IShellFolder2.GetDetailsOf", "IShellFolder2.GetDetailsOf", [&] {
    if (!out) return E_POINTER;
    return DoGetDetailsOf(pidl, column, out);
  });
}

HRESULT TVirtualNameSpaceExtension::MapColumnToSCID(UINT column, SHCOLUMNID* out) {
  plat_trace("IShellFolder2.MapColumnToSCID");
  plat_trace(("icolumn = " + std::to_string(column) + " ").c_str());
  if (!out) return E_POINTER;
  // Columns 0 to 19 map one to one onto property IDs under kNseColumnFormat. For example, column 3
  // gives pid 3, and column 20 gives E_INVALIDARG.
  if (column > 19) return E_INVALIDARG;
  out->fmtid = kNseColumnFormat;
  out->pid = column;
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::ColumnClick(UINT) {
  plat_trace("IShellDetails.ColumnClick");
  // Reports the click as handled and does nothing else.
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::GetClassID(CLSID* out) {
  plat_trace("IPersistFolder.GetClassID");
  if (!out) return E_POINTER;
  *out = GetClassId();
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::Initialize(PCIDLIST_ABSOLUTE pidl) {
  return Guard("IPersistFolder.Initialize", "IPersistFolder.Initialize", [&] { return DoInitialize(pidl); });
}

HRESULT TVirtualNameSpaceExtension::GetCurFolder(PIDLIST_ABSOLUTE* out) {
  Clear(out);
  return Guard("IPersistFolder.GetCurFolder", "IPersistFolder.GetCurFolder", [&] {
    if (!out) return E_POINTER;
    auto& self = static_cast<TNameSpaceExtension&>(*this);
    // When InitializeEx stored a `root` list in `target_`, that list is returned; otherwise the
    // folder's own list is. The caller owns the clone released here.
    LPCITEMIDLIST source = self.target_ ? self.target_.get() : self.pidl_.get();
    if (!source) return E_FAIL;
    *out = nse::IdClone(source).release();
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::InitializeEx(IBindCtx*, PCIDLIST_ABSOLUTE root,
                                                 const PERSIST_FOLDER_TARGET_INFO* info) {
  return Guard("IPersistFolder.InitializeEx", "IPersistFolder.InitializeEx", [&] {
    auto& self = static_cast<TNameSpaceExtension&>(*this);
    // Without target information this behaves exactly like Initialize with `root`.
    if (!info || !info->pidlTargetFolder) return DoInitialize(root);
    // `pidl_` takes the target folder and `target_` takes `root`. Both are set before OnSetPidl,
    // so the hook sees the finished pair.
    self.pidl_ = nse::IdClone(info->pidlTargetFolder);
    self.target_ = nse::IdClone(root);
    self.OnSetPidl();
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::GetFolderTargetInfo(PERSIST_FOLDER_TARGET_INFO* out) {
  return Guard("IPersistFolder.GetFolderTargetInfo", "IPersistFolder.GetFolderTargetInfo", [&] {
    if (!out) return E_POINTER;
    *out = PERSIST_FOLDER_TARGET_INFO{};
    // The record is zeroed first, so only these three fields carry values. The target is a clone
    // of `pidl_` that the caller owns.
    out->pidlTargetFolder = nse::IdClone(static_cast<TNameSpaceExtension&>(*this).pidl_.get()).release();
    // The attribute and csidl fields are both set to -1.
    out->dwAttributes = static_cast<DWORD>(-1);
    out->csidl = -1;
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::SetIDList(PCIDLIST_ABSOLUTE pidl) {
  return Guard("IPersistIDList.SetIDList", "IPersistIDList.SetIdList", [&] { return DoInitialize(pidl); });
}

HRESULT TVirtualNameSpaceExtension::GetIDList(PIDLIST_ABSOLUTE* out) {
  Clear(out);
  return Guard("IPersistIDList.GetIDList", "IPersistIDList.GetIdList", [&] {
    if (!out) return E_POINTER;
    auto& self = static_cast<TNameSpaceExtension&>(*this);
    // With no list yet, the method reports S_FALSE and `*out` stays null from the Clear above.
    if (!self.pidl_) return S_FALSE;
    *out = nse::IdClone(self.pidl_.get()).release();
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::GetIconOf(PCUITEMID_CHILD pidl, UINT flags, int* index) {
  return Guard("IShellIcon.GetIconOf called", "IShellIcon.GetIconOf", [&] {
    if (!index) return E_POINTER;
    return DoGetIconOf(pidl, flags, index);
  });
}

HRESULT TVirtualNameSpaceExtension::SetSite(IUnknown* site) {
  auto& self = static_cast<TNameSpaceExtension&>(*this);
  // The new site gets its reference before the old one is released. Setting the same site twice
  // therefore never drops its count to zero in between.
  if (site) site->AddRef();
  if (self.site_) self.site_->Release();
  self.site_ = site;
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::GetSite(REFIID riid, void** out) {
  Clear(out);
  if (!out) return E_POINTER;
  auto& self = static_cast<TNameSpaceExtension&>(*this);
  // E_FAIL when no site was set; otherwise the site itself answers the interface request.
  if (!self.site_) return E_FAIL;
  return self.site_->QueryInterface(riid, out);
}

HRESULT TVirtualNameSpaceExtension::SetItemAlloc(IMalloc* allocator) {
  plat_trace("IDelegateFolder.SetItemAlloc");
  auto& self = static_cast<TNameSpaceExtension&>(*this);
  // The same AddRef-before-Release order as SetSite, so passing the current allocator again keeps
  // it alive.
  if (allocator) allocator->AddRef();
  if (self.allocator_) self.allocator_->Release();
  self.allocator_ = allocator;
  return S_OK;
}

HRESULT TVirtualNameSpaceExtension::MessageSFVCB(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Every view callback message goes through DoMessageSFVCB. Its E_NOTIMPL, S_OK or E_FAIL tells
  // the view whether the message was unknown, handled or refused.
  return Guard("ShellFolderViewCB.MessageSFVCB", "ShellFolderViewCB.MessageSFVCB",
               [&] { return DoMessageSFVCB(msg, wParam, lParam); });
}

HRESULT TVirtualNameSpaceExtension::IsClassID(CLSID id) {
  plat_trace("INSEClassCheck.IsClassID");
  // S_FALSE rather than an error for another class. The drop code compares the result with S_OK to
  // recognise a source folder of this class.
  return IsEqualGUID(id, GetClassId()) ? S_OK : S_FALSE;
}

HRESULT TVirtualNameSpaceExtension::GetNameSpaceExtensionPointer(void** folder) {
  plat_trace("IGetNameSpaceExtensionPointer.GetNameSpaceExtensionPointer");
  if (!folder) return E_POINTER;
  *folder = static_cast<TNameSpaceExtension*>(this);
  return S_OK;
}

// Out effects are written only when the caller gave a place for them; on failure the
// effect is none, so a source never deletes what was not taken.
HRESULT TVirtualNameSpaceExtension::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  return Guard("IDropTarget.DragEnter", "IDropTarget.DragEnter", [&]() -> HRESULT {
    if (!effect) return E_INVALIDARG;
    // On entry `*effect` holds the effects the drag source allows. It is read before being
    // overwritten with the answer.
    const DWORD allowed = *effect;
    *effect = DROPEFFECT_NONE;
    *effect = DoDragEnter(data, keys, pt, allowed);
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
  return Guard("IDropTarget.DragOver", "IDropTarget.DragOver", [&]() -> HRESULT {
    if (!effect) return E_INVALIDARG;
    const DWORD allowed = *effect;
    *effect = DROPEFFECT_NONE;
    *effect = DoDragOver(keys, pt, allowed);
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::DragLeave() {
  return Guard("IDropTarget.DragLeave", "IDropTarget.DragLeave", [&]() -> HRESULT {
    // Gives up the data object held since DragEnter. DoDragLeave tolerates being called when
    // nothing is held.
    DoDragLeave();
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  return Guard("IDropTarget.Drop", "IDropTarget.Drop", [&]() -> HRESULT {
    if (!effect) return E_INVALIDARG;
    const DWORD allowed = *effect;
    *effect = DROPEFFECT_NONE;
    DWORD done = DROPEFFECT_NONE;
    // `done` reports what the drop actually did. For a repositioning inside the source view it
    // stays none even though the drop counts as taken.
    const bool taken = DoDrop(data, keys, pt, allowed, done);
    *effect = taken ? done : DROPEFFECT_NONE;
    // A drop that was not taken reports E_FAIL, with the effect already forced to none above.
    return taken ? S_OK : E_FAIL;
  });
}
