// Archive type detection from a file's content, called when ArchiveFile is set on a reader
// or on the lister: which TArcType the file holds and where inside it the archive data
// begins (self-extractor stubs, MacBinary headers, padding). The name counts only to tell
// a jar from a zip.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/vroRandomAccess.h"
#include "engine/core/vroTypes.h"
#include "engine/zip/vroZipRecords.h"

class TZipCommon;

namespace vro {

struct TDetectOptions {
  TZipHeaderKeys HeaderKeys = kDefaultZipHeaderKeys;
  // Spanned zip sets (first bytes a central header or the spanning marker): the drive
  // holding the archive decides between atZipDS (removable, label "PKBACK#...") and
  // atZipMV. Unassigned: atZipMV, the answer for a fixed drive.
  std::function<TArcType(const std::string& archiveName)> SpannedTest;
};

struct TDetection {
  TArcType Type = atNA;
  int64_t ArchiveSize = 0;
  int64_t ArchiveStart = -1;     // -1 while unknown; 0 for a valid type found without one
  uint8_t HeadFlags = 0;         // zip locator flags
  int64_t OffsetAdjust = 0;      // zip offset adjustment
  std::array<uint8_t, 22> EndRecord{};   // the zip end record the locator found
  std::array<uint8_t, 512> TarHeader{};  // the block the tar test read
};

TDetection DetectArchive(RandomAccess& in, const std::string& archiveName,
                         const TDetectOptions& opt = {});

}  // namespace vro

// Runs detection on the named file and fills the component's ArchiveSize and ArchiveStart.
// atNA when the file cannot be opened.
TArcType DetectArchiveType(TZipCommon& Sender, const std::string& path);
