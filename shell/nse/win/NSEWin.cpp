/*
 * Provides the helpers the folder code shares: an error log for guarded COM methods, walking and
 * copying shell ID lists, turning items into identifiers and back, and UTF-8/UTF-16 and buffer
 * conversions. An ID list is a run of elements, each starting with its own byte size, ended by a
 * two-byte zero size. Every Pidl built here is freed by CoTaskMemFree through PidlFree, so the
 * copies here allocate with CoTaskMemAlloc.
 */
#include "shell/nse/win/NSEWin.h"

#include <cstring>
#include <vector>

#include "common/LogError.h"
#include "common/Utf.h"
#include "common/bTracing.h"

void plat_trace(const char* text) noexcept { plat::Trace(text); }

namespace nse {

// Building the line can throw on string allocation, so the catch keeps this noexcept function from
// terminating; a failed log line is simply dropped.
void LogFailure(const char* errorText, const char* message) noexcept {
  try {
    plat::LogErrorLine(std::string(errorText) + " : " + message);
  } catch (...) {
  }
}

UINT IdCount(LPCITEMIDLIST pidl) {
  UINT n = 0;
  for (; pidl && pidl->mkid.cb; pidl = IdNext(pidl)) ++n;
  return n;
}

// Sums each element's size plus two bytes for the zero terminator; e.g. elements of 10 and 6 bytes
// give 18, and an empty list gives 2.
UINT IdSize(LPCITEMIDLIST pidl) {
  if (!pidl) return 0;
  UINT size = sizeof(USHORT);
  for (; pidl->mkid.cb; pidl = IdNext(pidl)) size += pidl->mkid.cb;
  return size;
}

// Steps by the first element's size field; on the terminator (size 0) it returns the same pointer.
LPCITEMIDLIST IdNext(LPCITEMIDLIST pidl) {
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(pidl) + pidl->mkid.cb);
}

LPCITEMIDLIST IdLast(LPCITEMIDLIST pidl) {
  LPCITEMIDLIST last = pidl;
  for (; pidl && pidl->mkid.cb; pidl = IdNext(pidl)) last = pidl;
  return last;
}

namespace {
// Task memory, so the Pidl's CoTaskMemFree deleter matches; a failed allocation throws bad_alloc,
// which Guard turns into E_OUTOFMEMORY.
Pidl Allocate(UINT size) {
  auto* p = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(size));
  if (!p) throw std::bad_alloc();
  return Pidl(p);
}
}  // namespace

Pidl IdClone(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  const UINT size = IdSize(pidl);
  Pidl copy = Allocate(size);
  std::memcpy(copy.get(), pidl, size);
  return copy;
}

// A null or empty list yields a bare 2-byte terminator; otherwise the first element's cb bytes are
// copied and a zero terminator written after them.
Pidl IdCloneFirst(LPCITEMIDLIST pidl) {
  const UINT cb = pidl ? pidl->mkid.cb : 0;
  Pidl copy = Allocate(cb + sizeof(USHORT));
  if (cb) std::memcpy(copy.get(), pidl, cb);
  std::memset(reinterpret_cast<BYTE*>(copy.get()) + cb, 0, sizeof(USHORT));
  return copy;
}

// The result is a's elements without their terminator, then all of b with its terminator; e.g. a
// of 12 bytes (10 + 2) and b of 8 give 10 + 8 = 18 bytes. A null a adds nothing, a null b only a
// terminator.
Pidl IdAppend(LPCITEMIDLIST a, LPCITEMIDLIST b) {
  const UINT sa = a ? IdSize(a) - sizeof(USHORT) : 0;
  const UINT sb = b ? IdSize(b) : sizeof(USHORT);
  Pidl out = Allocate(sa + sb);
  auto* bytes = reinterpret_cast<BYTE*>(out.get());
  if (sa) std::memcpy(bytes, a, sa);
  if (b) std::memcpy(bytes + sa, b, sb);
  else std::memset(bytes + sa, 0, sb);
  return out;
}

// The item is serialised once; an empty result means it cannot be expressed as an identifier.
Pidl CreatePidl(TNameSpaceItem& item, IMalloc* allocator) {
  const std::vector<uint8_t> data = WriteItemData(item);
  if (data.empty()) throw std::runtime_error("CreatePidl : the item does not fit in an identifier");
  if (allocator) {
    // The shell's delegate allocator hands out task memory, as the shell frees it.
    if (data.size() + kDelegateHeader + 2 > kMaxIdSize)
      throw std::runtime_error("CreatePidl : the item does not fit in an identifier");
    auto* p = static_cast<uint8_t*>(allocator->Alloc(static_cast<SIZE_T>(data.size())));
    if (!p) throw std::bad_alloc();
    if (!PlaceDelegateItemData(p, data)) {
      allocator->Free(p);
      throw std::runtime_error("CreatePidl : the item allocator gave too small an identifier");
    }
    return Pidl(reinterpret_cast<ITEMIDLIST*>(p));
  }
  // Without an allocator the ordinary ID list built from the data is copied into task memory so
  // the Pidl deleter can free it.
  const std::vector<uint8_t> list = BuildIdList(data);
  Pidl out = Allocate(static_cast<UINT>(list.size()));
  std::memcpy(out.get(), list.data(), list.size());
  return out;
}

// Only the first element's cb bytes go to ItemDataOf, which decides whether they are this
// framework's; later elements are ignored.
std::unique_ptr<TNameSpaceItem> ItemOf(LPCITEMIDLIST pidl) {
  if (!pidl || pidl->mkid.cb == 0) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pidl);
  const auto data = ItemDataOf(bytes, pidl->mkid.cb);
  if (!data) return nullptr;
  return ReadItemData(data->first, data->second);
}

// Each UTF-16 unit is copied into a wchar_t, which holds 16 bits on Windows, so the units carry
// over unchanged.
std::wstring Wide(const std::string& utf8) {
  const std::u16string w = plat::Utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Utf8(const wchar_t* wide) {
  if (!wide) return {};
  return plat::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide)));
}

wchar_t* TaskString(const std::wstring& text) {
  auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return p;
}

// Truncates to size-1 characters; e.g. "hello" into a buffer of size 4 gives "hel" and a
// terminator.
void CopyBounded(const std::wstring& text, wchar_t* buffer, UINT size) {
  if (!buffer || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(wchar_t));
  buffer[n] = 0;
}

void CopyBounded(const std::string& text, char* buffer, UINT size) {
  if (!buffer || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// 40 characters hold the 38-character braced GUID text and its terminator.
std::string GuidText(const GUID& g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return Utf8(buf);
}

// Finds the module containing this function's code; the unchanged-refcount flag means no matching
// FreeLibrary is owed.
std::string ModulePathUtf8() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModulePathUtf8), &self);
  std::vector<wchar_t> buf(MAX_PATH);
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles until
  // the path and its terminator fit.
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, buf.data(), static_cast<DWORD>(buf.size()));
    if (n < buf.size()) return Utf8(std::wstring(buf.data(), n).c_str());
    buf.resize(buf.size() * 2);
  }
}

}  // namespace nse
