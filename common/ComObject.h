// Reference counting and QueryInterface for COM objects of both builds, and the
// module-wide count of live objects and server locks behind DllCanUnloadNow.
#pragma once
#include <atomic>
#include <new>
#include <utility>

#include "common/ComTypes.h"

namespace plat {

// Live objects (and class-factory locks) of this module.
void ComModuleLock();
void ComModuleUnlock();
long ComModuleCount();

// Implements IUnknown for a class deriving from the given interfaces. The first one
// answers for IUnknown. Objects start with one reference held by their creator.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() { ComModuleLock(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = Find(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The identity IUnknown (no reference added).
  IUnknown* Unknown() { return static_cast<First*>(this); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() { ComModuleUnlock(); }

 private:
  void* Find(REFIID riid) {
    if (IsEqualGUID(riid, InterfaceId<IUnknown>::get()))
      return Unknown();
    void* found = Match<First>(riid);
    ((found = found ? found : Match<Rest>(riid)), ...);
    return found;
  }
  template <class I>
  void* Match(REFIID riid) {
    return IsEqualGUID(riid, InterfaceId<I>::get()) ? static_cast<I*>(this) : nullptr;
  }

  std::atomic<ULONG> refs_{1};
};

// Creates a T (a ComObject) and hands out the requested interface: the usual body of
// IClassFactory::CreateInstance and of "create a sibling object" methods. A constructor
// that throws gives E_OUTOFMEMORY or E_FAIL.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* obj = nullptr;
  try {  // no exception may leave through a COM method
    obj = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  const HRESULT hr = obj->Unknown()->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

}  // namespace plat
