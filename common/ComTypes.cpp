/*
 * On non-Windows builds, implements the BSTR allocation functions with the Windows memory layout:
 * a BSTR points at its text, and its byte count sits in the four bytes before it, where
 * SysFreeString and SysStringLen step back to read or release it. On every build, converts between
 * UTF-8 and BSTR text through the UTF-16 helpers, and writes and parses the 38-character braced
 * GUID form.
 */
#include "common/ComTypes.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "common/Utf.h"

#ifndef _WIN32
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
  // Layout as on Windows: a 32-bit byte count, the text, a 16-bit NUL.
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + (size_t(len) + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  // The prefix counts bytes, not characters: for len 3 it holds 6, and the block is 4 + 4 × 2 = 12
  // bytes including the closing NUL.
  const uint32_t bytes = len * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* text = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  // A null source yields len zero characters, so the string has its length but no content.
  if (s) std::memcpy(text, s, bytes);
  else std::memset(text, 0, bytes);
  text[len] = 0;
  // The caller gets the text pointer, four bytes into the block, so it must go back through
  // SysFreeString, which steps back to the block start.
  return text;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  UINT n = 0;
  while (s[n]) ++n;
  return SysAllocStringLen(s, n);
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<uint8_t*>(s) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(s) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}
#endif

namespace plat {
BSTR ToBSTR(const std::string& utf8) {
  const std::u16string w = Utf8ToUtf16(utf8);
  // The length is in UTF-16 units of the converted text, so a character outside the BMP counts
  // two.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(w.data()), static_cast<UINT>(w.size()));
}

std::string FromBSTR(const OLECHAR* s) {
  if (!s) return {};
  // A BSTR may hold embedded NULs; callers of the contract pass plain texts, so stop at the first.
  size_t n = 0;
  while (s[n]) ++n;
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

std::string GuidToString(const GUID& g) {
  char buf[40];
  // The output is 38 characters, which with the NUL fits the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(const std::string& s, GUID& g) {
  // 38 is two braces, 32 hex digits and four dashes; the dash and byte positions below follow from
  // that.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  static const int kDash[] = {9, 14, 19, 24};
  for (int d : kDash)
    if (s[d] != '-') return false;
  auto hex = [&](size_t pos, size_t n, uint64_t& v) {
    v = 0;
    for (size_t k = 0; k < n; ++k) {
      const char c = s[pos + k];
      int x;
      if (c >= '0' && c <= '9') x = c - '0';
      else if (c >= 'a' && c <= 'f') x = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') x = c - 'A' + 10;
      else return false;
      v = v * 16 + x;
    }
    return true;
  };
  uint64_t v;
  if (!hex(1, 8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  static const size_t kBytes[] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int k = 0; k < 8; ++k) {
    if (!hex(kBytes[k], 2, v)) return false;
    g.Data4[k] = static_cast<uint8_t>(v);
  }
  return true;
}
}  // namespace plat
