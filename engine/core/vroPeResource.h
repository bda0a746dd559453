// String resources of a Windows program file, read as data (the program is never loaded).
// Self-extractor stubs name the offset of their archive in one of them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroRandomAccess.h"

namespace vro {

// String resource `id` (first language found) as UTF-8, at most maxChars characters.
// False when the file is not a PE image, has no such string, or any structure on the way
// lies outside the file.
bool ReadPeString(RandomAccess& in, uint32_t id, size_t maxChars, std::string& out);

}  // namespace vro
