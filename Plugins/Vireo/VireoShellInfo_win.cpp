/*
 * Asks the shell about a member from its name alone, without touching the disk. A trailing
 * backslash marks a folder; it is stripped, and directory attributes are passed instead. When the
 * shell gives no answer, the result falls back to icon 0 or to the extension text.
 */
#include <windows.h>
#include <shellapi.h>

#include "Plugins/Vireo/VireoShellInfo.h"
#include "common/Utf.h"

namespace {

std::wstring Wide(const std::string& s) {
  // Copies the UTF-16 units one by one into wchar_t, which is 16-bit on Windows.
  const std::u16string w = plat::Utf8ToUtf16(s);
  return std::wstring(w.begin(), w.end());
}

bool IsFolderName(const std::string& n) { return !n.empty() && n.back() == '\\'; }

// The shell answers from the name and the given attributes (SHGFI_USEFILEATTRIBUTES).
bool Query(const std::string& name, UINT flags, SHFILEINFOW& info) {
  std::string n = name;
  const bool folder = IsFolderName(n);
  if (folder) n.pop_back();
  const DWORD attrs = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return SHGetFileInfoW(Wide(n).c_str(), attrs, &info, sizeof info,
                        flags | SHGFI_USEFILEATTRIBUTES) != 0;
}

}  // namespace

int32_t MemberImageIndex(const std::string& memberName) {
  SHFILEINFOW info{};
  return Query(memberName, SHGFI_SYSICONINDEX | SHGFI_SMALLICON, info) ? info.iIcon : 0;
}

std::string MemberFileType(const std::string& memberName) {
  SHFILEINFOW info{};
  // An empty type name counts as no answer, so the extension text is used instead.
  if (Query(memberName, SHGFI_TYPENAME, info) && info.szTypeName[0])
    return plat::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.szTypeName));
  return ExtensionFileType(memberName);
}
