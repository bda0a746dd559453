/*
 * Implements the Windows in-process server exports over a ComServer table: class-object lookup,
 * the unload check, and registration under HKEY_CLASSES_ROOT. Registration writes type libraries
 * first, then each class's CLSID, InprocServer32 and ProgID keys, using the path of the module
 * holding this code. Unregistration removes classes, then type libraries in reverse order. UTF-8
 * names are widened through UTF-16 before the wide Win32 calls.
 */
#include "common/ComServer_win.h"

#include <oleauto.h>

#include <string>
#include <vector>

#include "common/Utf.h"

namespace plat {
namespace {

// Each UTF-16 unit is copied into a wchar_t, which is also 16 bits on Windows.
std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::wstring GuidText(const GUID& g) { return Wide(GuidToString(g)); }

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

// Owns one registry key handle and closes it when the wrapper is destroyed; copying is deleted so
// the handle is closed once.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  LONG Create(HKEY parent, const std::wstring& path) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr);
  }
  LONG Open(HKEY parent, const std::wstring& path) {
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_);
  }
  // Sets a string value; an empty name sets the key's default value.
  LONG Set(const wchar_t* name, const std::wstring& value) {
    // The byte count includes the terminating null, as REG_SZ expects: "ab" gives (2+1)*2 = 6
    // bytes.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  }
  // Reads a string value; false when absent or not a string.
  bool Get(const wchar_t* name, std::wstring& out) const {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
      return false;
    // The extra zero-filled slot keeps the text null-terminated even when the stored data lacks a
    // terminator.
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) != ERROR_SUCCESS)
      return false;
    out.assign(buf.data());
    return true;
  }

 private:
  HKEY key_ = nullptr;
};

// Writes key\subkey with a default value and optional named value; first failure wins.
HRESULT WriteKey(const std::wstring& path, const std::wstring& defaultValue, const wchar_t* name = nullptr,
                 const std::wstring& value = {}) {
  RegKey key;
  // RegCreateKeyExW also opens an existing key, so registering twice overwrites the values.
  LONG err = key.Create(HKEY_CLASSES_ROOT, path);
  if (err == ERROR_SUCCESS) err = key.Set(nullptr, defaultValue);
  if (err == ERROR_SUCCESS && name) err = key.Set(name, value);
  return FromWin32(err);
}

HRESULT DeleteTree(const std::wstring& path) {
  const LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND) {
    // RegDeleteTree empties the key; remove the key itself too (absent is fine).
    const LONG e2 = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return (e2 == ERROR_SUCCESS || e2 == ERROR_FILE_NOT_FOUND) ? S_OK : FromWin32(e2);
  }
  return FromWin32(err);
}

std::wstring ResourcePath(const std::wstring& modulePath, int index) {
  return modulePath + L"\\" + std::to_wstring(index);
}

}  // namespace

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // Looks up the module containing this function's code, so a DLL gets itself rather than the host
  // EXE; no FreeLibrary is owed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring ThisModulePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(ThisModule(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    // A result equal to the buffer size means the path was truncated, so the buffer doubles (260,
    // 520, ...) until it fits; zero means failure.
    buf.resize(buf.size() * 2);
  }
}

HRESULT GetClassObject(const ComServer& server, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The first class with a matching CLSID makes the factory.
  for (const ComClass& c : server.classes)
    if (IsEqualGUID(clsid, *c.clsid)) return c.makeFactory(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Factories and LockServer(TRUE) count too, so a locked server stays loaded.
HRESULT CanUnloadNow() { return ComModuleCount() == 0 ? S_OK : S_FALSE; }

HRESULT RegisterInprocClass(const ComClass& c, const std::wstring& serverPath) {
  if (serverPath.empty()) return E_UNEXPECTED;
  // String building may throw; any exception becomes E_OUTOFMEMORY instead of leaving the export.
  try {
    const std::wstring clsid = GuidText(*c.clsid);
    const std::wstring key = L"CLSID\\" + clsid;
    HRESULT hr = WriteKey(key, Wide(c.name));
    // Each write runs only after the previous succeeded, so the first failure is returned and
    // later keys stay unwritten.
    if (SUCCEEDED(hr)) hr = WriteKey(key + L"\\InprocServer32", serverPath, L"ThreadingModel", L"Apartment");
    if (SUCCEEDED(hr) && c.progId) {
      const std::wstring progId = Wide(c.progId);
      hr = WriteKey(key + L"\\ProgID", progId);
      if (SUCCEEDED(hr)) hr = WriteKey(progId, Wide(c.name));
      if (SUCCEEDED(hr)) hr = WriteKey(progId + L"\\CLSID", clsid);
    }
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterInprocClass(const ComClass& c) {
  try {
    const std::wstring clsid = GuidText(*c.clsid);
    HRESULT first = S_OK;
    if (c.progId) {
      // Leave a ProgID that another server has taken over since.
      const std::wstring progId = Wide(c.progId);
      RegKey key;
      std::wstring target;
      // The comparison ignores case; when the key is absent or names another CLSID, the ProgID is
      // kept and no failure is recorded.
      if (key.Open(HKEY_CLASSES_ROOT, progId + L"\\CLSID") == ERROR_SUCCESS && key.Get(nullptr, target) &&
          CompareStringOrdinal(target.c_str(), -1, clsid.c_str(), -1, TRUE) == CSTR_EQUAL)
        first = DeleteTree(progId);
    }
    const HRESULT hr = DeleteTree(L"CLSID\\" + clsid);
    // The CLSID key is removed either way; a ProgID failure is reported ahead of its result.
    return FAILED(first) ? first : hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RegisterTypeLibResource(const std::wstring& modulePath, int index) {
  // Registered with the resource index in the path, as given: REGKIND_REGISTER may record
  // the bare module path (Wine does), which would load resource 1 for every library.
  std::wstring path = ResourcePath(modulePath, index);
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  // RegisterTypeLib takes a non-const path, hence data(); module C:\x\v.dll with index 2 registers
  // C:\x\v.dll\2.
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib, path.data(), nullptr);
  if (lib) lib->Release();
  return hr;
}

HRESULT UnregisterTypeLibResource(const std::wstring& modulePath, int index) {
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(ResourcePath(modulePath, index).c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  TLIBATTR* attr = nullptr;
  hr = lib->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    BSTR registered = nullptr;
    // Nothing to do when it is not registered (a second unregistration).
    if (SUCCEEDED(QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                        &registered))) {
      SysFreeString(registered);
      // When the library is not registered, hr keeps the GetLibAttr success.
      hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    }
    lib->ReleaseTLibAttr(attr);
  }
  lib->Release();
  return hr;
}

HRESULT RegisterServer(const ComServer& server) {
  const std::wstring path = ThisModulePath();
  // An empty path means GetModuleFileNameW failed, so its last error becomes the result and
  // nothing is written.
  HRESULT hr = path.empty() ? HRESULT_FROM_WIN32(GetLastError()) : S_OK;
  for (size_t i = 0; SUCCEEDED(hr) && i < server.typeLibs.size(); ++i)
    hr = RegisterTypeLibResource(path, server.typeLibs[i]);
  for (size_t i = 0; SUCCEEDED(hr) && i < server.classes.size(); ++i)
    hr = RegisterInprocClass(server.classes[i], path);
  // The rollback's own result is ignored so the caller sees the failure that stopped registration.
  if (FAILED(hr)) UnregisterServer(server);
  return hr;
}

HRESULT UnregisterServer(const ComServer& server) {
  HRESULT first = S_OK;
  auto note = [&first](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  // Every step runs even after a failure; note keeps only the first one.
  for (const ComClass& c : server.classes) note(UnregisterInprocClass(c));
  const std::wstring path = ThisModulePath();
  // Dependent libraries first: the reverse of the registration order.
  for (size_t i = server.typeLibs.size(); i-- > 0;) note(UnregisterTypeLibResource(path, server.typeLibs[i]));
  return first;
}

}  // namespace plat
