// INI files through the Windows profile API (wide calls).
#include <windows.h>

#include "common/Profile.h"
#include "common/WinHandle_win.h"

namespace plat {
namespace {

// Splits a list of NUL-terminated strings ending with an empty one.
std::vector<std::string> SplitList(const std::wstring& buf, DWORD used) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < used) {
    const size_t end = buf.find(L'\0', start);
    // Stops at the empty string that ends the list, at a missing NUL, or at a string that runs
    // past the count the API reported.
    if (end == std::wstring::npos || end == start || end > used) break;
    out.push_back(Narrow(buf.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Applied to section, key and value after widening, so only UTF-16 CR and LF units are replaced.
std::wstring OneLine(const std::string& s) {
  std::wstring w = Wide(s);
  for (wchar_t& c : w)
    if (c == L'\r' || c == L'\n') c = L' ';
  return w;
}

}  // namespace

std::string IniReadString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
  const std::wstring f = Wide(file), s = Wide(section), k = Wide(key), d = Wide(defaultValue);
  for (DWORD size = 256;; size *= 2) {
    std::wstring buf(size, L'\0');
    const DWORD n = GetPrivateProfileStringW(s.c_str(), k.c_str(), d.c_str(), buf.data(), size, f.c_str());
    // The API returns size - 1 when it had to truncate, so a smaller result proves the whole value
    // fit. Otherwise the buffer doubles from 256 characters; at 2^24 whatever fitted is returned.
    if (n < size - 1 || size >= (1u << 24)) return Narrow(buf.substr(0, n));
  }
}

std::vector<std::string> IniSections(const std::string& file) {
  const std::wstring f = Wide(file);
  for (DWORD size = 1024;; size *= 2) {
    std::wstring buf(size, L'\0');
    const DWORD n = GetPrivateProfileSectionNamesW(buf.data(), size, f.c_str());
    // For lists the truncation result is size - 2, because the buffer must also hold the list's
    // closing NUL.
    if (n < size - 2 || size >= (1u << 24)) return SplitList(buf, n);
  }
}

std::vector<std::string> IniKeys(const std::string& file, const std::string& section) {
  const std::wstring f = Wide(file), s = Wide(section);
  for (DWORD size = 1024;; size *= 2) {
    std::wstring buf(size, L'\0');
    // A null key asks for every key name of the section as a NUL-separated list, which SplitList
    // turns into names.
    const DWORD n = GetPrivateProfileStringW(s.c_str(), nullptr, L"", buf.data(), size, f.c_str());
    if (n < size - 2 || size >= (1u << 24)) return SplitList(buf, n);
  }
}

bool IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  return WritePrivateProfileStringW(OneLine(section).c_str(), OneLine(key).c_str(), OneLine(value).c_str(),
                                    Wide(file).c_str());
}

bool IniDeleteKey(const std::string& file, const std::string& section, const std::string& key) {
  // A missing file counts as success, since there is nothing to delete; other failures return
  // false.
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), nullptr, Wide(file).c_str()) ||
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool IniDeleteSection(const std::string& file, const std::string& section) {
  // With both key and value null the API removes the whole section; a missing file again counts as
  // success.
  return WritePrivateProfileStringW(Wide(section).c_str(), nullptr, nullptr, Wide(file).c_str()) ||
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace plat
