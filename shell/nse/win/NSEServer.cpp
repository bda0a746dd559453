/*
 * Registers, unregisters and serves class factories for a library's shell folder classes and its
 * optional UI object class. Registering a folder class first reads its settings from a temporary
 * folder object (Collect). Register then writes them under HKEY_CLASSES_ROOT and
 * HKEY_LOCAL_MACHINE, and if it throws, Unregister removes them again before the failure
 * propagates. Writers throw nse::Failure, while deleters keep going and record the first real
 * error in a shared HRESULT. Server-level calls handle folder classes before the UI class, and
 * remove the folder registrations again when a later step fails.
 */
#include "shell/nse/win/NSEServer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "shell/nse/win/NamespaceApp.h"
#include "shell/nse/win/ShellUIObject.h"

namespace {

using nse::Wide;

constexpr const wchar_t* kExplorerKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
constexpr const wchar_t* kApprovedKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr const wchar_t* kDefaultViewTemplate = L"{8BEBB290-52D0-11d0-B7F4-00C04FD706EC}";
constexpr const wchar_t* kSavedDefault = L"Orvane.PreviousDefault";  // what .ext named before us

// Maps a junction code to the Explorer subkey that lists the CLSID. Any other code, 0 included,
// yields null, and Register and Unregister then skip the junction key.
const wchar_t* JunctionLocation(int j) {
  switch (j) {
    case 1: return L"\\MyComputer\\NameSpace";
    case 2: return L"\\Desktop\\NameSpace";
    case 3: return L"\\NetworkNeighborhood\\Namespace";
    case 4: return L"\\ControlPanel\\Namespace";
    case 5: return L"\\RemoteComputer\\Namespace";
    default: return nullptr;
  }
}

// Owns one registry handle and closes it on scope exit, so each helper below releases its key even
// when Check throws. Copying is deleted so the handle is closed once.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY h_ = nullptr;
};

// Turns a registry error into an nse::Failure holding HRESULT_FROM_WIN32 of it and the key path;
// this is how every writer aborts registration.
void Check(LONG err, const std::wstring& what) {
  if (err != ERROR_SUCCESS)
    throw nse::Failure(HRESULT_FROM_WIN32(err), "CreateRegKeyEx : " + nse::Utf8(what.c_str()));
}

// Creates (or opens) root\path and sets one string value (name null: the default).
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  Key k;
  // RegCreateKeyExW also creates any missing parent keys, so callers can write deep ShellEx paths
  // in one call.
  Check(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k.h_, nullptr), path);
  // The byte count includes the terminator: a 4-character value is written as (4 + 1) * 2 = 10
  // bytes.
  Check(RegSetValueExW(k.h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        path);
}

void SetBinary(HKEY root, const std::wstring& path, const wchar_t* name, const void* data, DWORD size, DWORD type) {
  Key k;
  Check(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k.h_, nullptr), path);
  Check(RegSetValueExW(k.h_, name, 0, type, static_cast<const BYTE*>(data), size), path);
}

// Only makes the key exist; the handler keys register by their name alone.
void CreateKey(HKEY root, const std::wstring& path) {
  Key k;
  Check(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k.h_, nullptr), path);
}

// Returns false and leaves out untouched when the key or value is missing, the value is not
// REG_SZ, or a query fails.
bool GetString(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring& out) {
  Key k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k.h_) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(k.h_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return false;
  // One spare character beyond bytes / 2 guarantees a terminator even if the stored data lacks
  // one; for example, 10 bytes gives a 6-character buffer.
  std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(k.h_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) != ERROR_SUCCESS)
    return false;
  // Assigning from c_str() stops at the first null, which drops the stored terminator and the
  // padding.
  out.assign(buf.c_str());
  return true;
}

// Absent keys and values are not failures; anything else is remembered in `first`.
void Note(LONG err, HRESULT& first) {
  // Once first holds a failure it is never overwritten, so the earliest error is the one reported.
  if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND && SUCCEEDED(first)) first = HRESULT_FROM_WIN32(err);
}
void DeleteTree(HKEY root, const std::wstring& path, HRESULT& first) {
  Note(RegDeleteTreeW(root, path.c_str()), first);
  // Removes the key itself if it still exists. A key that is already gone gives
  // ERROR_FILE_NOT_FOUND, which Note ignores.
  Note(RegDeleteKeyW(root, path.c_str()), first);
}
void DeleteValue(HKEY root, const std::wstring& path, const wchar_t* name, HRESULT& first) {
  Key k;
  const LONG err = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &k.h_);
  // A key that cannot be opened because it is missing means the value is absent too; Note ignores
  // that case.
  if (err != ERROR_SUCCESS) return Note(err, first);
  Note(RegDeleteValueW(k.h_, name), first);
}

// What registration needs to know about a folder class, read from a temporary instance.
struct RegData {
  std::wstring infoTip, webPage, fileType, extension, protocol, storageType;
  // junction uses JunctionLocation's codes, and iconIndex is appended to the module path for
  // DefaultIcon.
  int iconIndex = 0, junction = 0;
  uint32_t attributes = 0, cpCategory = 0;
  bool defaultViewTemplate = true, rooted = false;
};

// The object from create is released on both paths, and only after that are the names that become
// registry keys validated.
RegData Collect(const TNseFolderClass& c) {
  TNameSpaceExtension* f = c.create();
  if (!f) throw nse::Failure(E_OUTOFMEMORY, "TNamespaceExtensionFactory.Create : no folder object");
  RegData d;
  try {
    d.infoTip = Wide(f->GetInfoTip());
    d.iconIndex = f->GetIconIndex();
    d.attributes = f->GetAttributes();
    d.junction = f->GetJunctionPoint();
    // cpCategory is read only for junction 4 and stays 0 otherwise.
    if (d.junction == 4) d.cpCategory = f->GetCPCategory();
    d.webPage = Wide(f->GetWebPage());
    d.defaultViewTemplate = f->UseDefaultViewTemplate();
    d.fileType = Wide(f->GetFileType());
    d.extension = Wide(f->GetFileExtension());
    d.rooted = f->IsRooted();
    d.protocol = Wide(f->GetProtocolPrefix());
    d.storageType = Wide(f->GetStorageType());
  } catch (...) {
    // Releases the object before rethrowing, so a throwing getter does not leave it behind.
    f->Release();
    throw;
  }
  f->Release();
  const std::string type = nse::Utf8(d.fileType.c_str()), ext = nse::Utf8(d.extension.c_str());
  // Empty names mean "not registered" and pass. A non-empty extension must start with '.' and pass
  // IsSafeTypeName, so ".foo" passes while "foo" and ".exe" throw E_INVALIDARG.
  if ((!type.empty() && !nse::IsSafeTypeName(type)) || (!ext.empty() && (ext[0] != '.' || !nse::IsSafeTypeName(ext))))
    throw nse::Failure(E_INVALIDARG, "TNamespaceExtensionFactory.Create : unsafe type name " + type + " " + ext);
  return d;
}

std::wstring ServerPath() {
  const std::wstring m = Wide(nse::ModulePathUtf8());
  std::wstring longPath(32768, L'\0');
  const DWORD n = GetLongPathNameW(m.c_str(), longPath.data(), static_cast<DWORD>(longPath.size()));
  // If GetLongPathNameW returns 0, or a size that does not fit the 32768-character buffer, the
  // module path is used as given.
  return n && n < longPath.size() ? longPath.substr(0, n) : m;
}

std::wstring Quoted(const wchar_t* s) { return std::wstring(L"\"") + s + L"\""; }

// A failing write throws partway through and leaves the earlier keys in place; UpdateRegistry then
// removes them through Unregister.
void Register(const TNseFolderClass& c, const RegData& d) {
  const HKEY cr = HKEY_CLASSES_ROOT;
  const std::wstring C = Wide(nse::GuidText(c.clsid)), H = Wide(nse::GuidText(c.handler));
  const std::wstring key = L"CLSID\\" + C, M = ServerPath(), S = nse::ServerRegistryPath();
  // M is the long path used for icons and S the possibly shortened server path. For example,
  // iconIndex 3 gives the value "<M>,3".
  const std::wstring desc = Wide(c.description), icon = M + L"," + std::to_wstring(d.iconIndex);
  SetString(cr, key, nullptr, desc);
  SetString(cr, key + L"\\InprocServer32", nullptr, S);
  SetString(cr, key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  SetString(cr, key, L"Infotip", d.infoTip);
  // Only classes with SFGAO_FILESYSANCESTOR get the empty LoadWithoutCOM and WantsFORPARSING
  // values.
  if (d.attributes & SFGAO_FILESYSANCESTOR) {
    SetString(cr, key + L"\\InProcServer32", L"LoadWithoutCOM", L"");
    SetString(cr, key + L"\\ShellFolder", L"WantsFORPARSING", L"");
  }
  SetString(cr, key + L"\\DefaultIcon", nullptr, icon);
  SetBinary(cr, key + L"\\ShellFolder", L"Attributes", &d.attributes, sizeof(d.attributes), REG_BINARY);
  // The context-menu handler key is always created under the UI class GUID H; the property-sheet
  // one only with SFGAO_HASPROPSHEET.
  CreateKey(cr, key + L"\\ShellEx\\ContextMenuHandlers\\" + H);
  if (d.attributes & SFGAO_HASPROPSHEET) CreateKey(cr, key + L"\\ShellEx\\PropertySheetHandlers\\" + H);
  if (!d.webPage.empty()) {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    SetString(cr, key + L"\\ShellEx\\ExtShellFolderViews\\{5984FFE0-28D4-11CF-AE66-08002B2E1262}", L"PersistMoniker",
              L"file://" + std::wstring(windows) + L"\\web\\" + d.webPage);
  }
  if (d.defaultViewTemplate)
    SetString(cr, key + L"\\ShellEx\\ExtShellFolderViews\\" + kDefaultViewTemplate, L"ISV", kDefaultViewTemplate);
  if (const wchar_t* loc = JunctionLocation(d.junction))
    SetString(HKEY_LOCAL_MACHINE, std::wstring(kExplorerKey) + loc + L"\\" + C, nullptr, desc);
  SetString(HKEY_LOCAL_MACHINE, kApprovedKey, C.c_str(), desc);
  if (!d.protocol.empty()) {
    // The ShellFolder value naming this class is what lets Unregister recognise the protocol key
    // as its own.
    SetString(cr, d.protocol, L"ShellFolder", C);
    SetString(cr, d.protocol, L"URL Protocol", L"");
    SetString(cr, d.protocol + L"\\Shell\\Open\\Command", nullptr, L"explorer " + Quoted(L"%1"));
  }
  if (!d.fileType.empty()) {
    const std::wstring& T = d.fileType;
    // With a file type, the class key's default value becomes the type name, replacing the
    // description written above.
    SetString(cr, key, nullptr, T);
    SetString(cr, key + L"\\ProgId", nullptr, T);
    CreateKey(cr, key + L"\\Implemented Categories\\{00021490-0000-0000-C000-000000000046}");
    SetString(cr, T, L"ShellFolder", C);
    if (!d.extension.empty()) {
      // Keep what the extension named before, so unregistration can give it back.
      std::wstring previous;
      const bool had = GetString(cr, d.extension, nullptr, previous);
      // The old default is saved only when it differs from T, so registering twice never records
      // this type as its own predecessor.
      if (had && previous != T) SetString(cr, d.extension, kSavedDefault, previous);
      SetString(cr, d.extension, nullptr, T);
    }
    // Rooted types open the file through explorer.exe /root with this CLSID; other types open it
    // by path with plain explorer.exe and the ddeexec keys.
    if (d.rooted) {
      SetString(cr, T + L"\\Shell\\Open\\Command", nullptr, L"explorer.exe /root, " + C + L", " + Quoted(L"%1"));
      SetString(cr, T + L"\\Shell\\Explore\\Command", nullptr,
                L"explorer.exe /e, /root, " + C + L", " + Quoted(L"%1"));
    } else {
      SetString(cr, T + L"\\Shell\\Open\\Command", nullptr, L"explorer.exe " + Quoted(L"%1"));
      SetString(cr, T + L"\\Shell\\Open\\ddeexec", nullptr, L"[ViewFolder(" + Quoted(L"%l") + L", %I, %S)]");
      SetString(cr, T + L"\\Shell\\Open\\ddeexec", L"NoActivateHandler", L"");
      SetString(cr, T + L"\\Shell\\Open\\ddeexec\\application", nullptr, L"Folders");
      SetString(cr, T + L"\\Shell\\Open\\ddeexec\\ifexec", nullptr, L"[]");
      SetString(cr, T + L"\\Shell\\Open\\ddeexec\\topic", nullptr, L"AppProperties");
    }
    // A non-empty storageType replaces the type key's default value written by the earlier
    // SetString.
    if (!d.storageType.empty()) SetString(cr, T, nullptr, d.storageType);
    SetString(cr, T + L"\\CLSID", nullptr, C);
    // Unregister checks this ShellFolder value before deleting the type key.
    SetString(cr, T + L"\\ShellFolder", nullptr, C);
    SetBinary(cr, T + L"\\ShellFolder", L"Attributes", &d.attributes, sizeof(d.attributes), REG_BINARY);
    SetString(cr, T + L"\\DefaultIcon", nullptr, icon);
  }
  if (d.junction == 4)
    SetBinary(cr, key, L"{305CA226-D286-468e-B848-2B2E8E697B74} 2", &d.cpCategory, sizeof(DWORD), REG_DWORD);
}

// Removes what Register wrote, but deletes shared keys only while they still name this class. It
// carries on past failures and returns the first one Note kept.
HRESULT Unregister(const TNseFolderClass& c, const RegData& d) {
  const HKEY cr = HKEY_CLASSES_ROOT;
  const std::wstring C = Wide(nse::GuidText(c.clsid));
  HRESULT first = S_OK;
  if (const wchar_t* loc = JunctionLocation(d.junction))
    DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kExplorerKey) + loc + L"\\" + C, first);
  DeleteValue(HKEY_LOCAL_MACHINE, kApprovedKey, C.c_str(), first);
  std::wstring named;
  // named is reused by both ownership checks; the && short-circuit means a failed read never
  // compares stale content.
  if (!d.protocol.empty() && GetString(cr, d.protocol, L"ShellFolder", named) && named == C)
    DeleteTree(cr, d.protocol, first);
  if (!d.fileType.empty()) {
    const std::wstring& T = d.fileType;
    // Only our own keys: the type is ours while it names our class.
    if (GetString(cr, T, L"ShellFolder", named) && named == C) DeleteTree(cr, T, first);
    std::wstring current, previous;
    // The extension is changed only while its default still names T, so an extension that another
    // type now owns is left alone.
    if (!d.extension.empty() && GetString(cr, d.extension, nullptr, current) && current == T) {
      // A saved predecessor is restored and its saved copy removed; without one, the whole
      // extension key is deleted.
      if (GetString(cr, d.extension, kSavedDefault, previous)) {
        SetString(cr, d.extension, nullptr, previous);
        DeleteValue(cr, d.extension, kSavedDefault, first);
      } else {
        DeleteTree(cr, d.extension, first);
      }
    }
  }
  // The class key and all its subkeys go last, whether or not an earlier deletion failed.
  DeleteTree(cr, L"CLSID\\" + C, first);
  return first;
}

// Open windows of the desktop and My Computer show the new or removed classes at once.
void NotifyExplorerChanges(bool association) {
  // A folder whose ID list cannot be obtained is logged with its HRESULT in hex and skipped, and
  // the other folder is still refreshed.
  for (const int folder : {CSIDL_DESKTOP, CSIDL_DRIVES}) {
    LPITEMIDLIST pidl = nullptr;
    const HRESULT hr = SHGetSpecialFolderLocation(nullptr, folder, &pidl);
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
      nse::LogFailure("NotifyExplorerChanges", code);
      continue;
    }
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, pidl, nullptr);
    CoTaskMemFree(pidl);
  }
  // Association changes are broadcast only when a file type was involved.
  if (association) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

plat::ComClass UIComClass(const TNseUIClass& c) { return {&c.clsid, c.description, c.progId, nullptr}; }

}  // namespace

// Rejects aggregation, creates a folder object and stamps it with this class's CLSID. The
// reference from create is released after QueryInterface, whether or not QueryInterface succeeded.
HRESULT TNamespaceExtensionFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return nse::Guard("TNamespaceExtensionFactory.CreateInstance", "TNamespaceExtensionFactory.CreateInstance",
                    [&]() -> HRESULT {
                      TNameSpaceExtension* f = class_.create();
                      if (!f) return E_OUTOFMEMORY;
                      f->SetClassId(class_.clsid);
                      const HRESULT hr = f->QueryInterface(riid, ppv);
                      f->Release();
                      return hr;
                    });
}

HRESULT TNamespaceExtensionFactory::LockServer(BOOL lock) {
  if (lock) plat::ComModuleLock();
  else plat::ComModuleUnlock();
  return S_OK;
}

HRESULT TNamespaceExtensionFactory::UpdateRegistry(bool add) {
  return nse::Guard("TNamespaceExtensionFactory.UpdateRegistry", "TNamespaceExtensionFactory.UpdateRegistry",
                    [&]() -> HRESULT {
                      // Settings are collected before anything is written, so an unsafe type name
                      // fails without touching the registry.
                      const RegData d = Collect(class_);
                      HRESULT hr = S_OK;
                      if (add) {
                        try {
                          Register(class_, d);
                        } catch (...) {
                          // The rollback's own result is dropped, and the original exception is
                          // the one rethrown.
                          Unregister(class_, d);  // leave nothing half-written behind
                          throw;
                        }
                      } else {
                        hr = Unregister(class_, d);
                      }
                      // Reached only when nothing was thrown, that is, after a successful
                      // registration or after any unregistration.
                      NotifyExplorerChanges(!d.fileType.empty());
                      return hr;
                    });
}

HRESULT TUIClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return nse::Guard("TUIClassFactory.CreateInstance", "TUIClassFactory.CreateInstance", [&]() -> HRESULT {
    TShellUIObject* ui = class_.create();
    if (!ui) return E_OUTOFMEMORY;
    // Both IUnknown calls go through the IDataObject base so they use one base's interface.
    const HRESULT hr = static_cast<IDataObject*>(ui)->QueryInterface(riid, ppv);
    static_cast<IDataObject*>(ui)->Release();
    return hr;
  });
}

HRESULT TUIClassFactory::LockServer(BOOL lock) {
  if (lock) plat::ComModuleLock();
  else plat::ComModuleUnlock();
  return S_OK;
}

// Registers the class key through plat and then the approval value. If either step fails, both are
// removed again and the failing HRESULT is returned.
HRESULT TUIClassFactory::UpdateRegistry(bool add) {
  return nse::Guard("TUIClassFactory.UpdateRegistry", "TUIClassFactory.UpdateRegistry", [&]() -> HRESULT {
    const plat::ComClass c = UIComClass(class_);
    const std::wstring C = Wide(nse::GuidText(class_.clsid));
    HRESULT hr = S_OK;
    if (add) {
      hr = plat::RegisterInprocClass(c, nse::ServerRegistryPath());
      if (SUCCEEDED(hr)) {
        try {
          SetString(HKEY_LOCAL_MACHINE, kApprovedKey, C.c_str(), Wide(class_.description));
        } catch (const nse::Failure& e) {
          hr = e.Result();
        }
      }
      if (FAILED(hr)) {
        plat::UnregisterInprocClass(c);  // leave nothing half-written behind
        // Cleanup errors go into a discarded HRESULT so they never replace the original failure.
        HRESULT ignored = S_OK;
        DeleteValue(HKEY_LOCAL_MACHINE, kApprovedKey, C.c_str(), ignored);
      }
    } else {
      hr = plat::UnregisterInprocClass(c);
      // Passing hr here means an approval-deletion error is reported only when plat's
      // unregistration succeeded.
      DeleteValue(HKEY_LOCAL_MACHINE, kApprovedKey, C.c_str(), hr);
    }
    NotifyExplorerChanges(false);
    return hr;
  });
}

namespace nse {

std::wstring ServerRegistryPath() {
  const std::wstring M = ServerPath();
  // A path with a blank, such as "C:\Program Files\x\lib.dll", is replaced by its short form. If
  // GetShortPathNameW fails or its result does not fit the buffer, the long path is kept.
  if (M.find(L' ') == std::wstring::npos) return M;
  std::wstring shortPath(32768, L'\0');
  const DWORD n = GetShortPathNameW(M.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  return n && n < shortPath.size() ? shortPath.substr(0, n) : M;
}

bool IsSafeTypeName(const std::string& name) {
  // Names must be 1 to 64 characters long.
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char ch : name)
    if (!std::isalnum(ch) && ch != '.' && ch != '_' && ch != '-') return false;
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Doubled dots are refused. Lowercasing first makes the run-type check case-insensitive, so
  // ".EXE" is refused like ".exe".
  if (lower.find("..") != std::string::npos) return false;
  // last is the text after the final dot, or the whole name if there is none: "my.type.js" gives
  // "js" (refused), and "foo" gives "foo".
  const std::string last = lower.substr(lower.find_last_of('.') == std::string::npos ? 0 : lower.find_last_of('.') + 1);
  static const std::array<const char*, 24> kRun = {"exe", "com", "bat", "cmd", "scr", "pif", "lnk", "dll",
                                                   "msi", "msp", "vbs", "vbe", "js",  "jse", "wsf", "wsh",
                                                   "hta", "cpl", "ps1", "reg", "inf", "url", "sys", "ocx"};
  return std::none_of(kRun.begin(), kRun.end(), [&](const char* e) { return last == e; });
}

HRESULT GetClassObject(std::span<const TNseFolderClass> classes, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The application hook runs before any CLSID check, so it runs for unknown CLSIDs too.
  TNameSpaceApp::FirstClassObject();
  for (const TNseFolderClass& c : classes)
    if (IsEqualGUID(c.clsid, clsid)) return plat::CreateComObject<TNamespaceExtensionFactory>(riid, ppv, c);
  return CLASS_E_CLASSNOTAVAILABLE;
}

namespace {
// Uses a fresh factory per class and keeps the first failure. Registration stops at the first
// failing class, while removal goes through all of them. An allocation failure returns at once.
HRESULT Each(std::span<const TNseFolderClass> classes, bool add) {
  HRESULT first = S_OK;
  for (const TNseFolderClass& c : classes) {
    auto* f = new (std::nothrow) TNamespaceExtensionFactory(c);
    if (!f) return E_OUTOFMEMORY;
    const HRESULT hr = f->UpdateRegistry(add);
    f->Release();
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    if (FAILED(hr) && add) break;
  }
  return first;
}
}  // namespace

HRESULT RegisterServer(std::span<const TNseFolderClass> classes) {
  const HRESULT hr = Each(classes, true);
  // The rollback also covers classes that were never reached; their missing keys count as success
  // in Note.
  if (FAILED(hr)) Each(classes, false);
  return hr;
}

HRESULT UnregisterServer(std::span<const TNseFolderClass> classes) { return Each(classes, false); }

HRESULT UpdateUIClassRegistry(const TNseUIClass& c, bool add) {
  auto* f = new (std::nothrow) TUIClassFactory(c);
  if (!f) return E_OUTOFMEMORY;
  const HRESULT hr = f->UpdateRegistry(add);
  f->Release();
  return hr;
}

HRESULT GetClassObject(const TNseServer& server, REFCLSID clsid, REFIID riid, void** ppv) {
  const HRESULT hr = GetClassObject(server.folders, clsid, riid, ppv);
  // The UI factory is tried only when no folder class matched, after the folder lookup has already
  // run the application hook.
  if (hr != CLASS_E_CLASSNOTAVAILABLE || !server.ui || !IsEqualGUID(server.ui->clsid, clsid)) return hr;
  return plat::CreateComObject<TUIClassFactory>(riid, ppv, *server.ui);
}

HRESULT RegisterServer(const TNseServer& server) {
  HRESULT hr = RegisterServer(server.folders);
  if (SUCCEEDED(hr) && server.ui) {
    hr = UpdateUIClassRegistry(*server.ui, true);
    // If the UI class fails, the folder classes are removed again; the UI factory rolls back its
    // own keys.
    if (FAILED(hr)) Each(server.folders, false);
  }
  return hr;
}

HRESULT UnregisterServer(const TNseServer& server) {
  // Both parts are removed even when the folders fail, and the folders' first failure takes
  // precedence over the UI result.
  HRESULT first = UnregisterServer(server.folders);
  if (server.ui) {
    const HRESULT hr = UpdateUIClassRegistry(*server.ui, false);
    if (SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace nse
