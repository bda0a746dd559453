// In-process COM server plumbing for the Windows libraries: class factories, the bodies
// of DllGetClassObject / DllCanUnloadNow / DllRegisterServer / DllUnregisterServer, and
// registration of classes and embedded type libraries.
//
// Nothing here runs at load time: factories are made on request, and no COM, registry,
// INI or window call happens under the loader lock (the kit needs no DllMain at all).
#pragma once
#include <span>
#include <string>

#include "common/ComObject.h"

namespace plat {

template <> struct InterfaceId<IClassFactory> {
  static const IID& get() { return IID_IClassFactory; }
};

// The module (DLL or EXE) this code is linked into, and its full path.
HMODULE ThisModule();
std::wstring ThisModulePath();

// Makes a new T per CreateInstance; aggregation is refused. A factory counts as a live
// object of the module, and so does each LockServer(TRUE).
template <class T>
class ClassFactory final : public ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateComObject<T>(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ComModuleLock();
    else ComModuleUnlock();
    return S_OK;
  }
};

// One creatable class of a server.
struct ComClass {
  const CLSID* clsid;
  const char* name;     // default value of HKCR\CLSID\{clsid} and of the ProgID key
  const char* progId;   // null: no ProgID
  HRESULT (*makeFactory)(REFIID riid, void** ppv);
};

template <class T>
HRESULT MakeFactory(REFIID riid, void** ppv) {
  return CreateComObject<ClassFactory<T>>(riid, ppv);
}

// What a server registers: its type libraries (TYPELIB resource indexes, in the order
// they must be registered: imported libraries first) and its classes.
struct ComServer {
  std::span<const ComClass> classes;
  std::span<const int> typeLibs;
};

// Bodies of the four exports.
HRESULT GetClassObject(const ComServer& server, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();
// Registers the type libraries and then the classes; on failure removes what it wrote and
// returns the failure it met.
HRESULT RegisterServer(const ComServer& server);
// Removes everything RegisterServer writes, carrying on past failures; returns the first
// failure (absent keys are not failures).
HRESULT UnregisterServer(const ComServer& server);

// HKCR\CLSID\{clsid} (name), its InprocServer32 (server path, ThreadingModel "Apartment")
// and ProgID, and HKCR\<ProgID>\CLSID pointing back. Returns the first failure met.
HRESULT RegisterInprocClass(const ComClass& c, const std::wstring& serverPath);
// Removes the CLSID key and the ProgID key (the latter only while it points to this CLSID).
HRESULT UnregisterInprocClass(const ComClass& c);

// Registers / unregisters the type library stored as TYPELIB resource `index` of the module.
HRESULT RegisterTypeLibResource(const std::wstring& modulePath, int index);
HRESULT UnregisterTypeLibResource(const std::wstring& modulePath, int index);

}  // namespace plat
