// Legacy code pages of archive records: OEM (437, 850) and ANSI (1252) names, and
// Shift_JIS (932) names written by Japanese tools. Text is UTF-8 everywhere else.
// Linux converts with iconv, Windows with MultiByteToWideChar/WideCharToMultiByte.
#pragma once
#include <string>
#include <string_view>

namespace plat {

enum : unsigned {
  cpOemUS = 437,
  cpOemLatin1 = 850,
  cpShiftJis = 932,
  cpAnsiLatin1 = 1252,
  cpUtf8 = 65001,
};

// True when the code page is one of those above; any other page is read as 437.
bool IsSupportedCodePage(unsigned codepage);
// Bytes in a code page to UTF-8. A byte the page leaves undefined keeps its value as
// the code point U+0000..U+00FF for the single-byte pages (as Windows does for 1252);
// an invalid multi-byte sequence becomes U+FFFD.
std::string ToUtf8(std::string_view bytes, unsigned codepage);
// UTF-8 to a code page. Characters the page cannot hold (and malformed UTF-8) become "?";
// *lossless tells whether every character was representable.
std::string FromUtf8(std::string_view text, unsigned codepage, bool* lossless = nullptr);

inline std::string OemToUtf8(std::string_view bytes, unsigned codepage = cpOemUS) {
  return ToUtf8(bytes, codepage);
}
inline std::string Utf8ToOem(std::string_view text, unsigned codepage = cpOemUS, bool* lossless = nullptr) {
  return FromUtf8(text, codepage, lossless);
}
inline std::string AnsiToUtf8(std::string_view bytes, unsigned codepage = cpAnsiLatin1) {
  return ToUtf8(bytes, codepage);
}
inline std::string Utf8ToAnsi(std::string_view text, unsigned codepage = cpAnsiLatin1, bool* lossless = nullptr) {
  return FromUtf8(text, codepage, lossless);
}

}  // namespace plat
