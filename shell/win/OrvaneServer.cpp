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

namespace {

// {3AEEA5E5-1604-4C19-A91C-C049919C82EF}
constexpr CLSID kFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};
// {C4995F03-3866-499C-9315-CE361502FE58}: the UI object, the folder's menu and sheet handler.
constexpr CLSID kUIObjectClass = {0xC4995F03, 0x3866, 0x499C, {0x93, 0x15, 0xCE, 0x36, 0x15, 0x02, 0xFE, 0x58}};

const TNseFolderClass kArchiveFolder = {kFolderClass, "Orvane", kUIObjectClass, []() -> TNameSpaceExtension* {
                                          return new (std::nothrow) TOrvaneExtension();
                                        }};

// Every folder object reports the extension of the last listed type (only its being
// non-empty matters at run time: the top level then shows the archive's path). The list is
// read on the first class-object request rather than at load, where creating plug-ins
// under the loader lock could deadlock.
void SetUpExtensions() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      const std::vector<std::string> extensions = GetPluginExtensions();
      if (!extensions.empty()) TOrvaneExtension::SetCurrentExtension(extensions.back());
    } catch (const std::exception& e) {
      plat::LogErrorLine(std::string("TOrvaneNamespaceExtensionFactory : ") + e.what());
    }
  });
}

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

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  SetUpExtensions();
  return nse::GetClassObject(std::span<const TNseFolderClass>(&kArchiveFolder, 1), clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return UpdateRegistry(true); }
STDAPI DllUnregisterServer() { return UpdateRegistry(false); }
