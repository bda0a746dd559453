/*
 * Converts between UTF-8 and code points and compares names without regard to case. Each
 * comparison decodes both sides, folds every code point with FoldCase and compares position by
 * position. Malformed bytes survive a round trip: DecodeUtf8 turns each into U+DC00 + byte and
 * EncodeUtf8 writes that byte back, so LowerCase leaves them as they were.
 */
#include "engine/core/vroText.h"

#include <cstdint>

namespace vro {

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4; a continuation byte or 0xF8 and above gives 0, which fails at once.
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // A sequence cut off by the end of the string fails here, before any continuation byte is
    // read.
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
    // U+10FFFF and surrogates.
    if (ok) ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      // Only the lead byte is consumed, so decoding picks up again at the next byte; 0xFF becomes
      // U+DCFF. A failing byte is always 0x80 or above, so the result lies in U+DC80..U+DCFF,
      // which the surrogate check keeps valid input from producing.
      out.push_back(0xDC00 + b0);
      ++i;
    }
  }
  return out;
}

// Code points outside U+DC80..U+DCFF are written as ordinary UTF-8 by value.
std::string EncodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c >= 0xDC80 && c <= 0xDCFF) {  // a malformed byte kept by DecodeUtf8
      out.push_back(static_cast<char>(c - 0xDC00));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;                  // Latin-1
  // Here capitals sit on even code points and small letters on the odd one after, so setting bit 0
  // lowers: U+0100 becomes U+0101, and U+0101 stays.
  if (c >= 0x100 && c <= 0x137) return c | 1;                                 // Latin Ext-A pairs
  // The pairing is shifted in this block: capitals are odd, so U+0139 becomes U+013A and U+013A
  // stays.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;                  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                                // Cyrillic
  // Adding 80 maps U+0400..U+040F to U+0450..U+045F.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c | 1;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                              // full-width
  return c;
}

std::string LowerCase(std::string_view s) {
  std::u32string cps = DecodeUtf8(s);
  for (char32_t& c : cps) c = FoldCase(c);
  return EncodeUtf8(cps);
}

bool SameText(std::string_view a, std::string_view b) {
  const std::u32string x = DecodeUtf8(a), y = DecodeUtf8(b);
  // Lengths are counted in code points, not bytes.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (FoldCase(x[i]) != FoldCase(y[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  const std::u32string p = DecodeUtf8(prefix), x = DecodeUtf8(s);
  if (p.size() > x.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (FoldCase(p[i]) != FoldCase(x[i])) return false;
  return true;
}

bool EndsText(std::string_view suffix, std::string_view s) {
  const std::u32string p = DecodeUtf8(suffix), x = DecodeUtf8(s);
  if (p.size() > x.size()) return false;
  // off lines the suffix up with the tail; it cannot underflow because the longer-suffix case
  // returned above.
  const size_t off = x.size() - p.size();
  for (size_t i = 0; i < p.size(); ++i)
    if (FoldCase(p[i]) != FoldCase(x[off + i])) return false;
  return true;
}

}  // namespace vro
