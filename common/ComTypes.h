// COM base types for the portable core: the real ones on Windows, layout-compatible
// stand-ins elsewhere so the plug-in contract and its callers compile in both builds.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#else
#include <cstddef>
#include <cstdint>

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using UINT = unsigned int;
using WordBool = int16_t;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

#define STDMETHODCALLTYPE
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// IUnknown with the Windows vtable layout (slots 0..2).
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// BSTR with the Windows semantics: a length prefix (bytes) before the text, a NUL after it,
// and a null pointer standing for the empty string.
BSTR SysAllocString(const OLECHAR* s);
BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);
#endif

#include <string>

namespace plat {
// The IID of an interface type, specialised beside each interface declaration; lets
// QueryInterface tables and typed creation helpers name interfaces by type.
template <class I> struct InterfaceId;
template <> struct InterfaceId<IUnknown> {
  static const IID& get() { return IID_IUnknown; }
};

// UTF-8 <-> BSTR conversions at the COM boundary.
BSTR ToBSTR(const std::string& utf8);
std::string FromBSTR(const OLECHAR* s);
// An owned BSTR (freed with SysFreeString).
class BStr {
 public:
  BStr() = default;
  explicit BStr(const std::string& utf8) : p_(ToBSTR(utf8)) {}
  ~BStr() { SysFreeString(p_); }
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  BSTR get() const { return p_; }
  BSTR* out() { SysFreeString(p_); p_ = nullptr; return &p_; }
  std::string str() const { return FromBSTR(p_); }
 private:
  BSTR p_ = nullptr;
};
// Canonical registry form of a GUID, braces included: {XXXXXXXX-XXXX-...}.
std::string GuidToString(const GUID& g);
bool GuidFromString(const std::string& s, GUID& g);
}  // namespace plat
