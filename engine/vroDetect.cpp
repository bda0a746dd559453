// PLACEHOLDER until content detection lands (it replaces this file): reports only whether
// the file can be opened, with its size; every readable file is atUnknown.
#include "vroDetect.h"

#include <filesystem>
#include <fstream>

#include "vroBase.h"

TArcType DetectArchiveType(TZipCommon& Sender, const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary | std::ios::ate);
  if (!in) return atNA;
  Sender.ArchiveSize = static_cast<int64_t>(in.tellg());
  Sender.ArchiveStart = -1;
  return atUnknown;
}
