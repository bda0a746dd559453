// A test-only folder class that stands for one archive, so that Wine's own explorer.exe can
// browse it: Wine's shell never binds a file to a folder class, but it does give a folder
// whose desktop.ini names a class ("[.ShellClassInfo] CLSID=...") to that class. This class
// reads the archive's name from the same desktop.ini ("[Orvane] Archive=...", relative to
// the folder or absolute), opens Orvane.dll's archive folder on it exactly as the shell
// would for x.zip, and answers for it; the folder view then comes from Orvane.dll itself.
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <type_traits>

#include "common/ComRef.h"
#include "common/ComServer_win.h"

namespace plat {
template <> struct InterfaceId<IShellFolder2> {
  static const IID& get() { return IID_IShellFolder2; }
};
template <> struct InterfaceId<IPersistFolder3> {
  static const IID& get() { return IID_IPersistFolder3; }
};
}  // namespace plat

namespace {

// {92CF4765-D34A-4AD7-A701-2EDEA605AA99}
constexpr CLSID kJunctionClass = {0x92CF4765, 0xD34A, 0x4AD7, {0xA7, 0x01, 0x2E, 0xDE, 0xA6, 0x05, 0xAA, 0x99}};
// Orvane.dll's archive folder class.
constexpr CLSID kArchiveFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};

struct IdListFree {
  void operator()(PIDLIST_ABSOLUTE p) const { ILFree(p); }
};
using IdList = std::unique_ptr<std::remove_pointer_t<PIDLIST_ABSOLUTE>, IdListFree>;

// The archive the junction folder at `pidl` names, or "" when it names none.
std::wstring JunctionArchive(PCIDLIST_ABSOLUTE pidl) {
  wchar_t folder[MAX_PATH] = {}, ini[MAX_PATH] = {}, name[MAX_PATH] = {}, archive[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(pidl, folder) || !PathCombineW(ini, folder, L"desktop.ini")) return {};
  GetPrivateProfileStringW(L"Orvane", L"Archive", L"", name, MAX_PATH, ini);
  if (!name[0] || !PathCombineW(archive, folder, name)) return {};
  return archive;
}

// Orvane.dll's folder for `archive`, initialised with the archive's ID list.
HRESULT OpenArchiveFolder(const std::wstring& archive, IShellFolder2** out) {
  plat::ComRef<IPersistFolder> folder;
  HRESULT hr = CoCreateInstance(kArchiveFolderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFolder,
                                reinterpret_cast<void**>(folder.Put()));
  if (FAILED(hr)) return hr;
  const IdList pidl(ILCreateFromPathW(archive.c_str()));
  if (!pidl) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  hr = folder->Initialize(pidl.get());
  return FAILED(hr) ? hr : folder->QueryInterface(IID_IShellFolder2, reinterpret_cast<void**>(out));
}

// Keeps its own ID list (the junction folder's, which the browser shows) and hands every
// folder question to the archive folder. It answers for no other interface of the archive
// folder: the shell would take that folder's ID list (the archive file's) from
// IPersistIDList and then fail to bind a file. The view the archive folder makes talks to
// it directly.
class ArchiveJunction final : public plat::ComObject<IShellFolder2, IPersistFolder3> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellFolder) || IsEqualIID(riid, IID_IShellFolder2))
      *ppv = static_cast<IShellFolder2*>(this);
    else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistFolder) ||
             IsEqualIID(riid, IID_IPersistFolder2) || IsEqualIID(riid, IID_IPersistFolder3))
      *ppv = static_cast<IPersistFolder3*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // ---- IPersistFolder3 ----
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = kJunctionClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidl) override {
    const std::wstring archive = pidl ? JunctionArchive(pidl) : std::wstring();
    if (archive.empty()) return E_INVALIDARG;
    plat::ComRef<IShellFolder2> inner;
    const HRESULT hr = OpenArchiveFolder(archive, inner.Put());
    if (FAILED(hr)) return hr;
    pidl_.reset(ILCloneFull(pidl));
    inner_ = std::move(inner);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurFolder(PIDLIST_ABSOLUTE* out) override {
    if (!out) return E_POINTER;
    *out = pidl_ ? ILCloneFull(pidl_.get()) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE InitializeEx(IBindCtx*, PCIDLIST_ABSOLUTE root,
                                         const PERSIST_FOLDER_TARGET_INFO*) override {
    return Initialize(root);
  }
  HRESULT STDMETHODCALLTYPE GetFolderTargetInfo(PERSIST_FOLDER_TARGET_INFO*) override { return E_NOTIMPL; }

  // ---- IShellFolder2: the archive folder's answers ----
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND w, IBindCtx* bc, LPWSTR name, ULONG* eaten,
                                             PIDLIST_RELATIVE* out, ULONG* attrs) override {
    return Ask([&](IShellFolder2* f) { return f->ParseDisplayName(w, bc, name, eaten, out, attrs); });
  }
  HRESULT STDMETHODCALLTYPE EnumObjects(HWND w, SHCONTF flags, IEnumIDList** out) override {
    return Ask([&](IShellFolder2* f) { return f->EnumObjects(w, flags, out); });
  }
  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) override {
    return Ask([&](IShellFolder2* f) { return f->BindToObject(pidl, bc, riid, out); });
  }
  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) override {
    return Ask([&](IShellFolder2* f) { return f->BindToStorage(pidl, bc, riid, out); });
  }
  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM how, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
    return Ask([&](IShellFolder2* f) { return f->CompareIDs(how, a, b); });
  }
  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND owner, REFIID riid, void** out) override {
    return Ask([&](IShellFolder2* f) { return f->CreateViewObject(owner, riid, out); });
  }
  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT n, PCUITEMID_CHILD_ARRAY items, SFGAOF* inOut) override {
    return Ask([&](IShellFolder2* f) { return f->GetAttributesOf(n, items, inOut); });
  }
  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND owner, UINT n, PCUITEMID_CHILD_ARRAY items, REFIID riid, UINT* reserved,
                                          void** out) override {
    return Ask([&](IShellFolder2* f) { return f->GetUIObjectOf(owner, n, items, riid, reserved, out); });
  }
  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD item, SHGDNF flags, STRRET* out) override {
    return Ask([&](IShellFolder2* f) { return f->GetDisplayNameOf(item, flags, out); });
  }
  HRESULT STDMETHODCALLTYPE SetNameOf(HWND owner, PCUITEMID_CHILD item, LPCWSTR name, SHGDNF flags,
                                      PITEMID_CHILD* out) override {
    return Ask([&](IShellFolder2* f) { return f->SetNameOf(owner, item, name, flags, out); });
  }
  HRESULT STDMETHODCALLTYPE GetDefaultSearchGUID(GUID* out) override {
    return Ask([&](IShellFolder2* f) { return f->GetDefaultSearchGUID(out); });
  }
  HRESULT STDMETHODCALLTYPE EnumSearches(IEnumExtraSearch** out) override {
    return Ask([&](IShellFolder2* f) { return f->EnumSearches(out); });
  }
  HRESULT STDMETHODCALLTYPE GetDefaultColumn(DWORD reserved, ULONG* sort, ULONG* display) override {
    return Ask([&](IShellFolder2* f) { return f->GetDefaultColumn(reserved, sort, display); });
  }
  HRESULT STDMETHODCALLTYPE GetDefaultColumnState(UINT column, SHCOLSTATEF* out) override {
    return Ask([&](IShellFolder2* f) { return f->GetDefaultColumnState(column, out); });
  }
  HRESULT STDMETHODCALLTYPE GetDetailsEx(PCUITEMID_CHILD item, const SHCOLUMNID* id, VARIANT* out) override {
    return Ask([&](IShellFolder2* f) { return f->GetDetailsEx(item, id, out); });
  }
  HRESULT STDMETHODCALLTYPE GetDetailsOf(PCUITEMID_CHILD item, UINT column, SHELLDETAILS* out) override {
    return Ask([&](IShellFolder2* f) { return f->GetDetailsOf(item, column, out); });
  }
  HRESULT STDMETHODCALLTYPE MapColumnToSCID(UINT column, SHCOLUMNID* out) override {
    return Ask([&](IShellFolder2* f) { return f->MapColumnToSCID(column, out); });
  }

 private:
  ~ArchiveJunction() override = default;
  template <class F>
  HRESULT Ask(F question) {
    return inner_ ? question(inner_.Get()) : E_UNEXPECTED;
  }

  IdList pidl_;
  plat::ComRef<IShellFolder2> inner_;
};

const plat::ComClass kClasses[] = {
    {&kJunctionClass, "Orvane archive junction", nullptr, &plat::MakeFactory<ArchiveJunction>}};
const plat::ComServer kServer{kClasses, {}};

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  return plat::GetClassObject(kServer, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return plat::RegisterServer(kServer); }
STDAPI DllUnregisterServer() { return plat::UnregisterServer(kServer); }
