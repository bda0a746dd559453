// The engine component that reads a given archive type.
#pragma once
#include <memory>
#include <string>

#include "engine/core/vroExtract.h"
#include "engine/core/vroUpdate.h"
#include "engine/core/vroTypes.h"

// The reader for `type`, or null with the message to show when the engine has none.
std::unique_ptr<TCustomDClass> CreateDecompressor(TArcType type, std::string* message = nullptr);

// The writer that updates an archive of this type in place (its own type, not the name's),
// or null when the engine has none. TArchiveEditor and CreateCompressor both come here.
std::unique_ptr<TCustomCClass> CreateWriter(TArcType type);

// The writer for the archive `archiveName` whose content was detected as `detected`. The
// content decides first: an archive of a type no writer handles gets none, whatever its
// name says (a RAR named x.zip is never handed to the zip writer). Only a file without a
// recognisable type (new, empty or unknown content) is given a writer by its extension.
std::unique_ptr<TCustomCClass> CreateCompressor(const std::string& archiveName, TArcType detected,
                                                std::string* message = nullptr);

// The TArcType's own name ("atZip"), as listings and tools print it.
const char* ArcTypeName(TArcType type);
