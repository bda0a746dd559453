// Case-insensitive comparison of UTF-8 names, the way the engine compares member names and
// paths (Windows semantics: letters compare without regard to case, "?" is one character).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vro {

// Code points of a UTF-8 string. A byte that is not part of a well-formed sequence becomes
// U+DC00 + byte, so malformed names stay distinct from each other and from valid ones.
std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(std::u32string_view s);
// Simple case folding for the scripts that file names commonly use (Latin, Greek, Cyrillic).
char32_t FoldCase(char32_t c);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

}  // namespace vro
