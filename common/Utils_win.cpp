/*
 * Windows versions of the icon lookup and short-date formatting, which go through the wide Win32
 * shell and locale calls and convert to UTF-8 at the edges.
 */
#include <windows.h>
#include <shellapi.h>

#include "common/Utils.h"
#include "common/Platform.h"
#include "common/Utf.h"
#include "common/WinHandle_win.h"

namespace plat {

int SystemIconIndex(const std::string& path) {
  SHFILEINFOW info{};
  const DWORD_PTR list =
      SHGetFileInfoW(Wide(path).c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  // SHGetFileInfoW returns no image list when the lookup fails; index 0 is then answered.
  return list ? info.iIcon : 0;
}

std::string FormatShortDate(double dateTime) {
  const LocalTime t = FromDateTime(dateTime);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.Year);
  st.wMonth = static_cast<WORD>(t.Month);
  st.wDay = static_cast<WORD>(t.Day);
  wchar_t buf[80];
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 80);
  // n counts the terminating null, so 1 or less means nothing was formatted; the null is cut off
  // below.
  if (n <= 1) return {};
  return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n - 1)));
}

}  // namespace plat
