// The shell library's exports: one archive-folder class, registered once per extension the
// plug-ins list, so that Explorer opens x.zip (and every other listed type) as a folder.
#include <mutex>
#include <string>
#include <vector>

#include "common/LogError.h"
#include "shell/OrvaneItem.h"
#include "shell/PluginManager.h"
#include "shell/nse/win/NSEServer.h"
#include "shell/win/OrvaneExtension.h"
#include "shell/win/OrvaneIds.h"
#include "shell/win/OrvaneUIObject.h"

namespace {

const TNseFolderClass kArchiveFolder = {kOrvaneFolderClass, "Orvane", kOrvaneUIObjectClass,
                                        []() -> TNameSpaceExtension* { return new (std::nothrow) TOrvaneExtension(); }};
const TNseUIClass kUIObject = {kOrvaneUIObjectClass, "Orvane - UI Object", "Orvane.OrvaneUIObject",
                               []() -> TShellUIObject* { return new (std::nothrow) TOrvaneUIObject(); }};
// The factory list: the UI object's factory first, so the archive folder's answers first.
const nse::TNseServer kServer = {&kUIObject, std::span<const TNseFolderClass>(&kArchiveFolder, 1)};

// The empty type library "Orvane" (TYPELIB resource 1) names the ProgID's prefix.
constexpr int kTypeLibResource = 1;

LONG SetKeyDefault(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (err != ERROR_SUCCESS) return err;
  err = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return err;
}

// The archive factory's own keys for extension X (errors are swallowed: the framework's
// registration of the type still runs).
void RegisterArchiveType(const std::string& x) {
  const std::wstring wx = nse::Wide(x);
  SetKeyDefault(wx, nullptr, L"Orvane " + wx + L" archive");
  if (!IsReadOnlyArchiveType("." + x)) SetKeyDefault(L"." + wx + L"\\ShellNew", L"NullFile", L"");
}

// Registration data is read from a folder object, which reports the current extension.
HRESULT UpdateType(const std::string& x, bool add) {
  TOrvaneExtension::SetCurrentExtension(x);
  if (add && !x.empty()) RegisterArchiveType(x);
  if (add && x.empty()) SetKeyDefault(L"Orvane", nullptr, L"Orvane archive");
  const std::span<const TNseFolderClass> one(&kArchiveFolder, 1);
  return add ? nse::RegisterServer(one) : nse::UnregisterServer(one);
}

// Every listed extension, last first, then the base class without a file type (which
// leaves the class's description as its default value).
HRESULT UpdateRegistry(bool add) {
  std::vector<std::string> extensions;
  try {
    extensions = GetPluginExtensions();
  } catch (const std::exception& e) {
    plat::LogErrorLine(std::string("TOrvaneNamespaceExtensionFactory : ") + e.what());
  }
  HRESULT first = S_OK;
  for (auto it = extensions.rbegin(); it != extensions.rend(); ++it) {
    if (!nse::IsSafeTypeName(*it)) continue;  // never a key name that is not a plain type
    const HRESULT hr = UpdateType(*it, add);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;  // one failing type does not stop the others
  }
  const HRESULT hr = UpdateType("", add);
  if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  TOrvaneExtension::SetCurrentExtension(extensions.empty() ? std::string() : extensions.back());
  return first;
}

// Every listed extension, last first, then the base class without a file type, then the
// UI object's class (the first factory, so the last to register).
HRESULT UpdateServer(bool add) {
  const std::wstring path = plat::ThisModulePath();
  HRESULT first = add ? plat::RegisterTypeLibResource(path, kTypeLibResource)
                      : plat::UnregisterTypeLibResource(path, kTypeLibResource);
  auto note = [&first](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  if (add && FAILED(first)) return first;
  note(UpdateRegistry(add));
  note(nse::UpdateUIClassRegistry(kUIObject, add));
  if (add && FAILED(first)) UpdateServer(false);  // nothing half-registered
  return first;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) { return nse::GetClassObject(kServer, clsid, riid, ppv); }
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return UpdateServer(true); }
STDAPI DllUnregisterServer() { return UpdateServer(false); }
