// Archive type detection from a file's content, called when ArchiveFile is set on a reader
// or on the lister. It fills the component's detection state (ArchiveSize, ArchiveStart)
// and answers the type: atNA when the file cannot be opened, atUnknown when no format fits.
#pragma once
#include <string>

#include "vroTypes.h"

class TZipCommon;

TArcType DetectArchiveType(TZipCommon& Sender, const std::string& path);
