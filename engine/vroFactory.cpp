/*
 * Picks the reader component for an archive type and spells a TArcType as its enum name.
 * CreateDecompressor hands back a new owned reader, or null plus an optional message. ArcTypeName
 * looks the name up in a table kept the same length as the enum.
 */
#include "vroFactory.h"

#include "vroGzip.h"
#include "vroLha.h"
#include "vroTar.h"
#include "vroUU.h"
#include "vroUnZip.h"

std::unique_ptr<TCustomDClass> CreateDecompressor(TArcType type, std::string* message) {
  // Types CanDecompress rejects, and accepted types with no case below, both end at the shared
  // null return.
  if (CanDecompress(type)) {
    switch (type) {
      case atZip:
      case atZipExe:
      case atZipDS:
      case atZipMV:
        // The four zip variants share one reader; only the detected type differs.
        return std::make_unique<TUnZip>();
      case atJar:
      case atJarExe:
        return std::make_unique<TUnJar>();
      case atLha:
      case atLhaExe:
      case atLzh:
      case atLzhExe:
        return std::make_unique<TUnLha>();
      case atTar:
        return std::make_unique<TUnTar>();
      case atGZip:
      case atTarGZip:
        return std::make_unique<TUnGZip>();
      case atUUE:
      case atB64:
        return std::make_unique<TUUDecode>();
      default:
        break;  // readers of the other formats are not part of the engine yet
    }
  }
  // The message is written only when the caller asked for it.
  if (message) *message = "Decompression not supported for this archive";
  return nullptr;
}

const char* ArcTypeName(TArcType type) {
  static const char* const kNames[] = {
      "atNA",   "atUnsupported", "atFileOpenErr", "atUnknown", "atAce",    "atAceExe",
      "atArc",  "atArcExe",      "atArj",         "atArjExe",  "atB64",    "atBh",
      "atBhExe", "atCab",        "atCabExe",      "atGZip",    "atHA",     "atJar",
      "atJarExe", "atLha",       "atLhaExe",      "atLzh",     "atLzhExe", "atMsGZ",
      "atPak",  "atPakExe",      "atRar",         "atRarExe",  "atTar",    "atTarGZip",
      "atUUE",  "atZip",         "atZipExe",      "atZipDS",   "atZipMV",  "atZoo"};
  // This fails the build if the enum gains or loses a value before atZoo without the table
  // changing with it.
  static_assert(sizeof kNames / sizeof kNames[0] == atZoo + 1);
  // Any value past atZoo is named "atUnknown" instead of reading past the table.
  return type <= atZoo ? kNames[type] : "atUnknown";
}
