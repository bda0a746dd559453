#include <windows.h>

#include "tests/common/TestDir.h"
#include "common/Utf.h"

namespace {
std::wstring W(const std::string& s) {
  const std::u16string u = plat::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}
}  // namespace

bool MakeDirLink(const std::string& target, const std::string& link) {
  // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode); harmless elsewhere.
  // Wine 8 answers TRUE without making anything, so check that the link is really there.
  if (!CreateSymbolicLinkW(W(link).c_str(), W(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2)) return false;
  const DWORD a = GetFileAttributesW(W(link).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
