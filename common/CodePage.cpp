#include "common/CodePage.h"

#include "common/Utf.h"

namespace plat {

// Platform converters (CodePage_posix.cpp / CodePage_win.cpp), called for non-ASCII text
// in a supported page other than UTF-8.
std::string DecodeCodePage(std::string_view bytes, unsigned codepage);
std::string EncodeCodePage(std::string_view text, unsigned codepage, bool& lossless);

namespace {
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

bool IsSupportedCodePage(unsigned codepage) {
  switch (codepage) {
    case cpOemUS: case cpOemLatin1: case cpShiftJis: case cpAnsiLatin1: case cpUtf8: return true;
    default: return false;
  }
}

std::string ToUtf8(std::string_view bytes, unsigned codepage) {
  // All supported pages agree with ASCII (932 as Windows maps it: 0x5C is "\").
  if (IsAscii(bytes)) return std::string(bytes);
  if (codepage == cpUtf8) return Utf16ToUtf8(Utf8ToUtf16(bytes));
  if (!IsSupportedCodePage(codepage)) codepage = cpOemUS;
  return DecodeCodePage(bytes, codepage);
}

std::string FromUtf8(std::string_view text, unsigned codepage, bool* lossless) {
  bool exact = true;
  std::string out;
  if (IsAscii(text)) {
    out.assign(text);
  } else if (codepage == cpUtf8) {
    exact = IsValidUtf8(text);
    out = exact ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
  } else {
    out = EncodeCodePage(text, IsSupportedCodePage(codepage) ? codepage : cpOemUS, exact);
  }
  if (lossless) *lossless = exact;
  return out;
}

}  // namespace plat
