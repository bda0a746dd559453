// The class factory of folder classes and the registration that makes Explorer treat a
// folder class (and the file type it serves) as a browsable folder.
#pragma once
#include <span>
#include <string>

#include "common/ComServer_win.h"
#include "shell/nse/win/NameSpaceExtension.h"

// Creates a new root folder object of its class per request. Registration data is read
// from a temporary folder object only when registration asks for it, never at load time.
class TNamespaceExtensionFactory final : public plat::ComObject<IClassFactory> {
 public:
  explicit TNamespaceExtensionFactory(const TNseFolderClass& c) : class_(c) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
  // Writes / removes every key of the class; both return the first failure they met.
  HRESULT UpdateRegistry(bool add);

 private:
  const TNseFolderClass& class_;
};

namespace nse {

// Extension and file-type names become registry key names: letters, digits, ".", "_"
// and "-" only, and never a type Windows runs.
bool IsSafeTypeName(const std::string& name);

// Bodies of the four exports for a library serving `classes`.
HRESULT GetClassObject(std::span<const TNseFolderClass> classes, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT RegisterServer(std::span<const TNseFolderClass> classes);
HRESULT UnregisterServer(std::span<const TNseFolderClass> classes);

}  // namespace nse
