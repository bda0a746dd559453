// Byte-to-UTF-8 conversions for names read from archive records.
// (A stand-in until the platform layer offers OEM code-page conversion.)
#pragma once
#include <string>
#include <string_view>

namespace vro {
std::string Cp437ToUtf8(std::string_view s);
std::string Latin1ToUtf8(std::string_view s);
}  // namespace vro
