/*
 * Turns a format's method number, with the flags and folder state in TMethodQuery, into the
 * display name shown for a member. MethodName switches on the archive type, so the plain and
 * self-extracting forms of a format share one table. Helpers cover the formats whose names depend
 * on more than a table index. Codes a table does not list come back as "Unsupported", and several
 * formats answer "<Dir>" for folders first.
 */
#include "engine/core/vroEntry.h"

#include <iterator>

namespace vro {
namespace {

template <size_t N>
std::string Pick(const char* const (&names)[N], uint32_t code, uint32_t first = 0) {
  // Codes below first or past the table's end give "Unsupported"; e.g. RAR code '3' with first '0'
  // picks index 3, "Normal".
  if (code < first || code - first >= N) return "Unsupported";
  return names[code - first];
}

std::string DeflateName(uint16_t flags, bool deflate64) {
  static const char* const kDeflate[] = {"DeflateN", "DeflateX", "DeflateF", "DeflateS"};
  static const char* const kDef64[] = {"Def-64N", "Def-64X", "Def-64F", "Def-64S"};
  // Flag bits 1-2 carry the option; any other value of the whole word reads as normal.
  const unsigned idx = (flags <= 6 && (flags & 1) == 0) ? flags / 2 : 0;
  // Flags 4 give index 2 ("DeflateF"); flags 5 (odd) or 8 (above 6) fall back to index 0.
  return deflate64 ? kDef64[idx] : kDeflate[idx];
}

std::string ZipName(const TMethodQuery& q, int depth) {
  static const char* const kZip[] = {"Stored",   "Shrunk",   "Reduce-1", "Reduce-2",
                                     "Reduce-3", "Reduce-4", "Imploded", "Tokened"};
  if (q.Code <= 7) return kZip[q.Code];
  if (q.Code == 8) return DeflateName(q.Flags, false);
  if (q.Code == 9) return DeflateName(q.Flags, true);
  if (q.Code == 10) return "DCL-implode";
  // Method 99 is looked up once more with the method kept in AesMethod; depth stops a 99 stored
  // there from recursing, so it ends as "Unsupported" or "<Dir>".
  if (q.Code == 99 && depth == 0) {
    TMethodQuery real = q;
    real.Code = q.AesMethod;
    return ZipName(real, 1);
  }
  return q.Folder ? "<Dir>" : "Unsupported";
}

std::string LhaName(const TMethodQuery& q) {
  const uint32_t c = q.Code;
  if (c == '0') return "Stored";
  if (c >= '1' && c <= '7') return "Frozen-" + std::string(1, static_cast<char>(c));
  // A "d" member that is no folder is a Unix symbolic link, which is not extracted (as tar's).
  if (c == 'd') return q.Folder ? "<Dir>" : "Unsupported";
  return "Unsupported";
}

std::string CabName(uint32_t code) {
  static const char* const kCab[] = {"Stored", "MsZIP", "Quantum", "Lzx"};
  // Only the low four bits count; e.g. 0x1503 gives 3, "Lzx", while 5 gives "Lzx5".
  const uint32_t t = code & 0x0F;
  return t < 4 ? kCab[t] : "Lzx" + std::to_string(t);
}

std::string GZipName(const TMethodQuery& q) {
  if (q.Code == 0) return "Stored";
  if (q.Code == 8) return "Deflate";
  if (q.Code == 144) return "LzwMAGIC";
  // Method codes are tested before Magic, so the magic names appear only for codes other than 0, 8
  // and 144.
  if (q.Magic == 0x1F1E) return "PackMAGIC";
  if (q.Magic == 0x1FA0) return "LzhMAGIC";
  return "Unsupported";
}

}  // namespace

std::string MethodName(TArcType type, const TMethodQuery& q) {
  switch (type) {
    case atAce:
    case atAceExe: {
      static const char* const k[] = {"Fastest", "Fast", "Normal", "Good", "Best"};
      return Pick(k, q.Code);
    }
    case atArc:
    case atArcExe: {
      // Code 11 is the "distilled" method of the later ARC/PAK programs.
      static const char* const k[] = {"Stored",   "Stored",   "Packed", "Squeezed",
                                      "Crunched", "Crunched", "Squashed", "Pack10",
                                      "Pack11",   "Pack12",   "Distill"};
      if (q.Folder || q.Code == 30) return "<Dir>";
      // The table starts at code 1, so codes 1 and 2 both read "Stored" and code 11 reads
      // "Distill".
      return Pick(k, q.Code, 1);
    }
    case atArj:
    case atArjExe: {
      static const char* const k[] = {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"};
      if (q.Folder) return "<Dir>";
      return Pick(k, q.Code);
    }
    case atBh:
    case atBhExe: {
      static const char* const k[] = {"Stored", "Fused1", "Deflate", "Fused3"};
      // Code 8 takes its name from the deflate flags, while code 2 takes "Deflate" from the table.
      if (q.Code == 8) return DeflateName(q.Flags, false);
      return Pick(k, q.Code);
    }
    case atCab:
    case atCabExe:
      return CabName(q.Code);
    case atGZip:
      return GZipName(q);
    case atHA: {
      static const char* const k[] = {"Cpy", "Asc", "HSC"};
      // Codes 14 and 15 are tested before the three-entry table, which would otherwise answer
      // "Unsupported" for them.
      if (q.Code == 14) return "<Dir>";
      if (q.Code == 15) return "Special";
      return Pick(k, q.Code);
    }
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipDS:
    case atZipMV:
      return ZipName(q, 0);
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe:
      return LhaName(q);
    case atPak:
    case atPakExe: {
      static const char* const k[] = {"Stored",   "RLE",      "Squeezed", "FixedLen", "FixedLen",
                                      "FixedLen", "Varible",  "Varible",  "Crushed",  "Distill"};
      // The table starts at code 2; e.g. code 10 gives index 8, "Crushed", and codes 0 and 1 give
      // "Unsupported".
      return Pick(k, q.Code, 2);
    }
    case atRar:
    case atRarExe: {
      static const char* const k[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
      if (q.Folder) return "<Dir>";
      return Pick(k, q.Code, '0');
    }
    case atTar:
      // Only code 0 has a name; any other code is "<Dir>" for a folder and "Unsupported"
      // otherwise.
      if (q.Code == 0) return "Tarred";
      return q.Folder ? "<Dir>" : "Unsupported";
    case atZoo: {
      static const char* const k[] = {"Stored", "Fastest", "Greatest"};
      return Pick(k, q.Code);
    }
    default:
      return "Unsupported";
  }
}

}  // namespace vro
