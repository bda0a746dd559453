/*
 * Maps archive types to the engine's reader and writer objects and to printable names.
 * CreateDecompressor asks CanDecompress before it picks a reader, so a listed type that
 * CanDecompress refuses still gets null and the message. CreateCompressor settles the type from
 * the detected content first and uses the name's extension only when the content gave no valid
 * type. It then asks CreateWriter for an object and sets that writer's type and archive path.
 */
#include "engine/core/vroFactory.h"

#include "engine/arc/vroArc.h"
#include "engine/arj/vroUnArj.h"
#include "engine/bh/vroBh.h"
#include "engine/bh/vroBhWriter.h"
#include "engine/tar/vroGzip.h"
#include "engine/lha/vroLha.h"
#include "engine/lha/vroLhaWriter.h"
#include "engine/tar/vroTar.h"
#include "engine/tar/vroGzipWriter.h"
#include "engine/tar/vroTarWriter.h"
#include "engine/uu/vroUU.h"
#include "engine/core/vroText.h"
#include "engine/zip/vroUnZip.h"
#include "engine/zip/vroZip.h"
#include "engine/zoo/vroZoo.h"

// Several detected variants share one reader: all four zip kinds go to TUnZip, and both plain gzip
// and tar inside gzip go to TUnGZip.
std::unique_ptr<TCustomDClass> CreateDecompressor(TArcType type, std::string* message) {
  if (CanDecompress(type)) {
    switch (type) {
      case atZip:
      case atZipExe:
      case atZipDS:
      case atZipMV:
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
      case atArj:
      case atArjExe:
        return std::make_unique<TUnARJ>();
      case atArc:
      case atArcExe:
      case atPak:
      case atPakExe:
        return std::make_unique<TUnArc>();
      case atZoo:
        return std::make_unique<TUnZoo>();
      case atBh:
      case atBhExe:
        return std::make_unique<TUnBh>();
      default:
        break;  // readers of the other formats are not part of the engine yet
    }
  }
  // Reached both when CanDecompress refuses the type and when it accepts a type that has no case
  // in the switch.
  if (message) *message = "Decompression not supported for this archive";
  return nullptr;
}

// Each writer of the engine has one case here; a format without one answers null.
// Pending: atCab.
std::unique_ptr<TCustomCClass> CreateWriter(TArcType type) {
  switch (type) {
    case atZip:
    case atZipExe:
      return std::make_unique<TZip>();
    case atJar:
    case atJarExe:
      return std::make_unique<TJar>();
    case atLha:
    case atLzh:
      return std::make_unique<TLha>();
    case atTar:
      return std::make_unique<TTar>();
    // Tar inside gzip has no writer class of its own: it is a TTar whose CompressMethod is
    // cmTarGzip.
    case atTarGZip: {
      auto t = std::make_unique<TTar>();
      t->CompressMethod = cmTarGzip;
      return t;
    }
    case atGZip:
      return std::make_unique<TGZip>();
    case atBh:
      return std::make_unique<TBlakHole>();
    default:
      return nullptr;
  }
}

namespace {

// The type a writable extension stands for (atNA for any other name).
TArcType TypeOfExtension(const std::string& name) {
  // The table is searched in order and the first suffix that ends the name wins, so ".tar.gz" must
  // stay ahead of ".gz": "a.tar.gz" gives atTarGZip, not atGZip. ".cab" maps to atCab, which has
  // no case in CreateWriter, so such a name still gets no writer.
  static const struct {
    const char* Ext;
    TArcType Type;
  } kExt[] = {{".tar.gz", atTarGZip}, {".tgz", atTarGZip}, {".zip", atZip}, {".jar", atJar}, {".lha", atLha},
              {".lzh", atLzh},        {".lhz", atLha}, {".tar", atTar}, {".gz", atGZip},
              {".gzip", atGZip},      {".bh", atBh},   {".cab", atCab}};
  for (const auto& e : kExt)
    if (vro::EndsText(e.Ext, name)) return e.Type;
  return atNA;
}

}  // namespace

std::unique_ptr<TCustomCClass> CreateCompressor(const std::string& archiveName, TArcType detected,
                                                std::string* message) {
  TArcType type = detected;
  // A tar inside gzip is written as tar and compressed afterwards (TTar with cmTarGzip); a
  // gzip named ".tar.gz" is one, not a file TGZip would add further gzip files beside.
  const bool tarGzName = TypeOfExtension(archiveName) == atTarGZip;
  // Worked cases: detected atGZip with the name "x.tar.gz" becomes atTarGZip; detected atZip with
  // "x.tar.gz" stays atZip; an invalid detection with "new.zip" becomes atZip; an invalid
  // detection with an unrecognised name becomes atNA, which CreateWriter answers with null.
  if (type == atTarGZip || (tarGzName && (type == atGZip || !IsValidArcType(type))))
    type = atTarGZip;
  else if (!IsValidArcType(type))
    type = TypeOfExtension(archiveName);
  std::unique_ptr<TCustomCClass> w = CreateWriter(type);
  if (w) {
    w->SetArcType(type);
    w->SetArchiveFile(archiveName);
  } else if (message) {
    *message = "Compression not supported for this archive";
  }
  return w;
}

const char* ArcTypeName(TArcType type) {
  static const char* const kNames[] = {
      "atNA",   "atUnsupported", "atFileOpenErr", "atUnknown", "atAce",    "atAceExe",
      "atArc",  "atArcExe",      "atArj",         "atArjExe",  "atB64",    "atBh",
      "atBhExe", "atCab",        "atCabExe",      "atGZip",    "atHA",     "atJar",
      "atJarExe", "atLha",       "atLhaExe",      "atLzh",     "atLzhExe", "atMsGZ",
      "atPak",  "atPakExe",      "atRar",         "atRarExe",  "atTar",    "atTarGZip",
      "atUUE",  "atZip",         "atZipExe",      "atZipDS",   "atZipMV",  "atZoo"};
  // Adding a type after atZoo without adding its name here stops the build; only the count is
  // checked, so the names must also follow the enum's order.
  static_assert(sizeof kNames / sizeof kNames[0] == atZoo + 1);
  // Values beyond atZoo print as "atUnknown".
  return type <= atZoo ? kNames[type] : "atUnknown";
}
