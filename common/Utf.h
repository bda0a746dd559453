// UTF-8 <-> UTF-16 conversion (portable; invalid input becomes U+FFFD).
#pragma once
#include <string>
#include <string_view>

namespace plat {
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// True when s is well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view s);
}  // namespace plat
