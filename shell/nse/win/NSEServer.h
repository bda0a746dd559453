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

class TShellUIObject;

// The application's UI object class. Besides serving the folder's own selections, it is
// the folder class's context-menu and property-sheet handler: the shell creates it per
// request and hands it the selection through IShellExtInit.
struct TNseUIClass {
  CLSID clsid;
  const char* description;      // default value of the class key
  const char* progId;           // "<type library name>.<class name>"
  TShellUIObject* (*create)();  // a new object without selection (one reference)
};

class TUIClassFactory final : public plat::ComObject<IClassFactory> {
 public:
  explicit TUIClassFactory(const TNseUIClass& c) : class_(c) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
  // The class key with its server and programmatic identifier, and the shell's approval;
  // removal takes away exactly those.
  HRESULT UpdateRegistry(bool add);

 private:
  const TNseUIClass& class_;
};

namespace nse {

// A library on the framework: its UI object class (may be null) and its folder classes.
// The UI object's factory is the library's first, so lookups reach it after the folder
// factories and registration runs it last.
struct TNseServer {
  const TNseUIClass* ui = nullptr;
  std::span<const TNseFolderClass> folders;
};
HRESULT GetClassObject(const TNseServer& server, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT RegisterServer(const TNseServer& server);
HRESULT UnregisterServer(const TNseServer& server);
// The UI object class's registration alone, for a library that orders its factories itself.
HRESULT UpdateUIClassRegistry(const TNseUIClass& c, bool add);
// The path registration writes for the library: long form, or the short one when the long
// one holds a blank.
std::wstring ServerRegistryPath();

// Extension and file-type names become registry key names: letters, digits, ".", "_"
// and "-" only, and never a type Windows runs.
bool IsSafeTypeName(const std::string& name);

// Bodies of the four exports for a library serving `classes` (no UI object class). Every
// class-object request first runs the application object's one-time hook.
HRESULT GetClassObject(std::span<const TNseFolderClass> classes, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT RegisterServer(std::span<const TNseFolderClass> classes);
HRESULT UnregisterServer(std::span<const TNseFolderClass> classes);

}  // namespace nse
