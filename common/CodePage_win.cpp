#include <windows.h>

#include <string>
#include <string_view>

#include "common/CodePage.h"
#include "common/WinHandle_win.h"

namespace plat {

std::string DecodeCodePage(std::string_view bytes, unsigned codepage) {
  const int n = MultiByteToWideChar(codepage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return "";
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(codepage, 0, bytes.data(), int(bytes.size()), w.data(), n);
  return Narrow(w);
}

std::string EncodeCodePage(std::string_view text, unsigned codepage, bool& lossless) {
  const std::wstring w = Wide(std::string(text));
  // No best-fit mapping: "ā" must not quietly become "a" while claiming to be exact.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(codepage, flags, w.data(), int(w.size()), nullptr, 0, "?", &usedDefault);
  if (n <= 0) {
    lossless = false;
    return "";
  }
  std::string out(size_t(n), '\0');
  usedDefault = FALSE;
  WideCharToMultiByte(codepage, flags, w.data(), int(w.size()), out.data(), n, "?", &usedDefault);
  // Malformed UTF-8 arrives here as U+FFFD, which no legacy page holds: also not exact.
  lossless = !usedDefault;
  return out;
}

}  // namespace plat
