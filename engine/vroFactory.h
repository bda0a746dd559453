// The engine component that reads a given archive type.
#pragma once
#include <memory>
#include <string>

#include "vroExtract.h"
#include "vroTypes.h"

// The reader for `type`, or null with the message to show when the engine has none.
std::unique_ptr<TCustomDClass> CreateDecompressor(TArcType type, std::string* message = nullptr);

// The TArcType's own name ("atZip"), as listings and tools print it.
const char* ArcTypeName(TArcType type);
