// Shared pieces of the Windows layer of the namespace framework: interface identities,
// the wrapper every shell-interface method runs in, and ID-list helpers.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ComObject.h"
#include "shell/nse/NSEItem.h"

// The framework's trace call (the delivered build discards it).
void plat_trace(const char* text) noexcept;

namespace nse {

// A failure a method reports to its caller with a result of its own choosing. It is
// logged like any other error raised inside a wrapped method.
class Failure : public std::runtime_error {
 public:
  Failure(HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

void LogFailure(const char* errorText, const char* message) noexcept;

// The frame of every shell-interface method: the trace text, the body, and for an error
// raised inside it one error-log line "<errorText> : <message>" and a failure result.
// Nothing thrown ever leaves through COM.
template <class F>
HRESULT Guard(const char* traceText, const char* errorText, F&& body) noexcept {
  try {
    plat_trace(traceText);
    return body();
  } catch (const Failure& e) {
    LogFailure(errorText, e.what());
    return e.Result();
  } catch (const std::bad_alloc&) {
    LogFailure(errorText, "out of memory");
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    LogFailure(errorText, e.what());
  } catch (...) {
    LogFailure(errorText, "unknown error");
  }
  return E_FAIL;
}

// ---- ID lists (shell-allocated) ----
struct PidlFree {
  void operator()(ITEMIDLIST* p) const { CoTaskMemFree(p); }
};
using Pidl = std::unique_ptr<ITEMIDLIST, PidlFree>;

UINT IdCount(LPCITEMIDLIST pidl);           // elements before the terminator (0 for null)
UINT IdSize(LPCITEMIDLIST pidl);            // bytes including the terminator
LPCITEMIDLIST IdNext(LPCITEMIDLIST pidl);   // the list after the first element
LPCITEMIDLIST IdLast(LPCITEMIDLIST pidl);   // the last element (the list itself when empty)
Pidl IdClone(LPCITEMIDLIST pidl);           // null in, null out
Pidl IdCloneFirst(LPCITEMIDLIST pidl);      // the first element as a one-element list
Pidl IdAppend(LPCITEMIDLIST a, LPCITEMIDLIST b);
// A one-element list holding the item's identifier; throws when it cannot be built. With
// an item allocator (IDelegateFolder) the identifier is the allocator's, in delegate form.
Pidl CreatePidl(TNameSpaceItem& item, IMalloc* allocator = nullptr);
// The item of the first element of `pidl`, or null when the element is not ours.
std::unique_ptr<TNameSpaceItem> ItemOf(LPCITEMIDLIST pidl);
// The folder ID list and the item ID lists of a data object's "Shell IDList Array", each
// checked against the size of the block it came in; false when it holds none or a bad one.
bool ReadIdListArray(IDataObject* data, Pidl& parent, std::vector<Pidl>& children);

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide);
// A copy of `text` in task memory (CoTaskMemAlloc); throws on exhaustion.
wchar_t* TaskString(const std::wstring& text);
// Copies at most size-1 characters and the terminator; nothing when size is 0.
void CopyBounded(const std::wstring& text, wchar_t* buffer, UINT size);
void CopyBounded(const std::string& text, char* buffer, UINT size);
std::string GuidText(const GUID& g);
std::string ModulePathUtf8();  // the library this framework is linked into

}  // namespace nse

namespace nse {
// Interfaces the toolchain's headers declare without a usable identity.
inline constexpr IID kIID_IShellDetails = {0x000214EC, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IShellFolderViewCB = {0x2047E320, 0xF2A9, 0x11CE, {0xAE, 0x65, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}};
inline constexpr IID kIID_IExtractIconW = {0x000214FA, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IExtractIconA = {0x000214EB, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}  // namespace nse

// The framework's private folder interfaces: the class check a drop uses to recognise
// its own folders, and the way back from an interface pointer to the folder object.
struct INSEClassCheck : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsClassID(CLSID id) = 0;  // S_OK for our class, else S_FALSE
};
struct IGetNameSpaceExtensionPointer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetNameSpaceExtensionPointer(void** folder) = 0;  // no reference added
};
namespace nse {
inline constexpr IID kIID_INSEClassCheck = {0x5FC5B71D, 0x59D5, 0x47F9, {0x8B, 0x79, 0x75, 0x22, 0x5B, 0xE9, 0xFD, 0xAD}};
inline constexpr IID kIID_IGetNameSpaceExtensionPointer = {0x287D4A71, 0x439F, 0x43A4, {0x8D, 0x5B, 0x0E, 0x0A, 0xE7, 0x1E, 0x84, 0xA9}};
}  // namespace nse

namespace plat {
template <> struct InterfaceId<IEnumIDList> {
  static const IID& get() { return __uuidof(IEnumIDList); }
};
template <> struct InterfaceId<IDataObject> {
  static const IID& get() { return IID_IDataObject; }
};
template <> struct InterfaceId<IExtractIconW> {
  static const IID& get() { return nse::kIID_IExtractIconW; }
};
template <> struct InterfaceId<IExtractIconA> {
  static const IID& get() { return nse::kIID_IExtractIconA; }
};
}  // namespace plat
