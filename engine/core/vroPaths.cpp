/*
 * Turns file paths into stored member names, and member names back into extraction targets.
 * StoredName keeps more or less of a path depending on its mode, using Root, DefaultDir or a fixed
 * count of code points; CommonFolderPrefix and ExplorerRoot derive such roots from a FileSpec
 * list. ExtractionTarget splits a member name into components and resolves "." and "..". It
 * refuses NUL, network paths, colons, device names and names that climb out, then checks name and
 * path lengths. LinkInTargetPath walks an existing target path folder by folder to find a link in
 * it.
 */
#include "engine/core/vroPaths.h"

#include <algorithm>
#include <cctype>

#include "common/FileSystem.h"
#include "common/Utf.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroText.h"

namespace vro {
namespace {

// Drops the first n code points.
std::string DropChars(std::string_view s, size_t n) {
  // Works on code points, so a count from CharCount lines up and a multi-byte character is never
  // cut; an n past the end gives an empty string.
  std::u32string cps = DecodeUtf8(s);
  return EncodeUtf8(std::u32string_view(cps).substr(std::min(n, cps.size())));
}

bool StartsWithDrive(std::string_view s) {
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Everything up to the first ":" removed; "\\server\share" removed from a network path.
std::string StripDrive(const std::string& p) {
  // "\\srv\share\a\b" keeps "\a\b"; a network path without a share, or with nothing after the
  // share's name, gives an empty string.
  if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
    size_t server = p.find('\\', 2);
    if (server == std::string::npos) return "";
    size_t share = p.find('\\', server + 1);
    return share == std::string::npos ? "" : p.substr(share);
  }
  // "C:\dir\f" becomes "\dir\f"; a path without a colon stays whole.
  const size_t colon = p.find(':');
  return colon == std::string::npos ? p : p.substr(colon + 1);
}

// P relative to folder R when P begins with R (case-insensitive); otherwise P.
std::string Relative(const std::string& p, const std::string& r) {
  // StoredName passes r with a trailing separator, so "C:\a\" matches "C:\a\x" but not "C:\ab\x".
  if (r.empty() || !StartsText(r, p)) return p;
  return DropChars(p, CharCount(r));
}

// "C:\a\b\" and "C:\a\b" both give "C:\a\"; a name with no separator gives an empty string.
std::string ParentFolder(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() == '\\') f.pop_back();
  const size_t pos = f.rfind('\\');
  return pos == std::string::npos ? std::string() : f.substr(0, pos + 1);
}

// Every separator ends a component, so leading, doubled or trailing separators yield empty
// strings, which the callers skip or erase.
std::vector<std::string> SplitMember(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (IsSeparator(c)) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Why one name component may not be written, or nullptr when it may.
const char* UnsafeComponent(const std::string& c) {
  if (c.find(':') != std::string::npos) return "alternate data stream or drive in name";
  // Refuses components made only of dots and spaces, such as "..." or "  ".
  if (c.find_first_not_of(". ") == std::string::npos) return "name of dots";
  if (IsReservedDeviceName(c)) return "device name";
  return nullptr;
}

ExtractTarget Refuse(int32_t code, std::string why) {
  ExtractTarget t;
  t.ECode = code;
  t.Reason = std::move(why);
  return t;
}

// What the file systems take: one name of 255 UTF-16 units on Windows (NTFS, exFAT, FAT long
// names) or 255 bytes on the Unix ones, and on POSIX a path of PATH_MAX bytes with its NUL.
// Longer ones would only fail once the data is written (ENAMETOOLONG).
constexpr size_t kMaxNameLength = 255;
#ifdef _WIN32
constexpr const char* kNameUnits = "characters";
constexpr size_t kMaxPathBytes = 0;  // none: the system's own path rules apply
// Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as two.
size_t NameLength(const std::string& c) { return plat::Utf8ToUtf16(c).size(); }
#else
constexpr const char* kNameUnits = "bytes";
constexpr size_t kMaxPathBytes = 4095;
size_t NameLength(const std::string& c) { return c.size(); }
#endif

// Why the target cannot be made, or empty when its names and path fit.
std::string TooLong(const std::vector<std::string>& parts, const std::string& path) {
  // Names are checked before the whole path, so an overlong name is the reason given even when the
  // path is too long as well.
  for (const std::string& c : parts)
    if (const size_t n = NameLength(c); n > kMaxNameLength)
      return "a name of " + std::to_string(n) + " " + kNameUnits + ", at most " + std::to_string(kMaxNameLength);
  // On Windows kMaxPathBytes is 0 and this check never runs.
  if (kMaxPathBytes && path.size() > kMaxPathBytes)
    return "a path of " + std::to_string(path.size()) + " bytes, at most " + std::to_string(kMaxPathBytes);
  return {};
}

}  // namespace

std::string ToBackslashes(std::string_view s) {
  std::string r(s);
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

std::string ToPlatformPath(std::string_view s) {
  std::string r(s);
  const char sep = PlatformSeparator()[0];
  for (char& c : r)
    if (IsSeparator(c)) c = sep;
  return r;
}

std::string IncludeBackslash(std::string_view s) {
  std::string r(s);
  // An empty string stays empty instead of becoming a bare "\".
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r;
}

// Keeps the trailing separator, of either kind: "a/b/c.txt" gives "a/b/"; a bare name gives an
// empty string.
std::string MemberFolder(std::string_view name) {
  const size_t pos = name.find_last_of("\\/");
  return pos == std::string_view::npos ? std::string() : std::string(name.substr(0, pos + 1));
}

std::string MemberFileName(std::string_view name) {
  const size_t pos = name.find_last_of("\\/");
  return std::string(pos == std::string_view::npos ? name : name.substr(pos + 1));
}

size_t CharCount(std::string_view s) { return DecodeUtf8(s).size(); }

// The path and the root are both put in backslash form first, so every mode compares and cuts on
// '\' only.
std::string StoredName(std::string_view path, const StoredNameRules& rules) {
  const std::string p = ToBackslashes(path);
  const std::string root = IncludeBackslash(ToBackslashes(rules.Root));
  switch (rules.Mode) {
    case sdNone:
      return MemberFileName(p);
    case sdAbsolute:
      return p;
    case sdAbsoluteNoDrv:
      return StripDrive(p);
    // "C:\data\x.txt" gives "data\x.txt".
    case sdAbsoluteNoRoot: {
      std::string s = StripDrive(p);
      if (!s.empty() && s[0] == '\\') s.erase(0, 1);
      return s;
    }
    case sdRelative:
      return Relative(p, root);
    // Keeps the root folder's own name: root "C:\a\b\" with "C:\a\b\f" gives "b\f".
    case sdRelativeStoreStart:
      return Relative(p, ParentFolder(root));
    // Tried in order: a root equal to DefaultDir is stripped, then a path under DefaultDir loses
    // DefaultDir, and otherwise ExplorerRootLength code points are dropped.
    case sdExplorer_Auto:
    case sdExplorer_UserDefineDefaultDir: {
      const std::string def = IncludeBackslash(ToBackslashes(rules.DefaultDir));
      if (!def.empty() && SameText(root, def)) return Relative(p, root);
      if (!def.empty() && StartsText(def, p)) return DropChars(p, CharCount(def));
      return DropChars(p, rules.ExplorerRootLength);
    }
  }
  return p;
}

// Compares folders code point by code point with case folded, then cuts back to the last
// separator, so "C:\ab\x" and "C:\ac\y" share "C:\" and not "C:\a".
std::string CommonFolderPrefix(const std::vector<std::string>& fileSpec) {
  bool first = true;
  std::u32string common;
  for (const std::string& entry : fileSpec) {
    if (entry.empty()) continue;
    const std::u32string folder = DecodeUtf8(MemberFolder(ToBackslashes(entry)));
    if (first) {
      common = folder;
      first = false;
      continue;
    }
    size_t n = 0;
    while (n < common.size() && n < folder.size() && FoldCase(common[n]) == FoldCase(folder[n])) ++n;
    common.resize(n);
  }
  const size_t cut = common.rfind(U'\\');
  common.resize(cut == std::u32string::npos ? 0 : cut + 1);
  return EncodeUtf8(common);
}

// Takes the folder above the folder of the first non-empty entry: "C:\a\b\f.txt" gives "C:\a\".
std::string ExplorerRoot(const std::vector<std::string>& fileSpec) {
  for (const std::string& entry : fileSpec)
    if (!entry.empty()) return ParentFolder(MemberFolder(ToBackslashes(entry)));
  return {};
}

bool IsReservedDeviceName(std::string_view component) {
  // Only the part before the first dot counts, with trailing spaces dropped and case folded, so
  // "con .txt" and "Nul" are both device names.
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* n : kNames)
    if (base == n) return true;
  // COM and LPT need exactly one more character, a digit (0 included) or one of the superscript
  // forms listed, so "COM10" is not refused.
  if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    const std::string tail = base.substr(3);
    return (tail.size() == 1 && std::isdigit(static_cast<unsigned char>(tail[0]))) ||
           tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";  // superscript 1-3
  }
  return false;
}

ExtractTarget ExtractionTarget(std::string_view extractDir, std::string_view member,
                               bool useStoredDirs) {
  if (member.find('\0') != std::string_view::npos) return Refuse(E_UNSAFEPATH, "NUL in name");
  std::string_view name = member;
  // Two leading separators of either kind make a network or device path, which is refused rather
  // than placed under the folder.
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]))
    return Refuse(E_UNSAFEPATH, "network or device path");
  // A drive-absolute name ("C:\x") is placed under the folder like any other.
  if (StartsWithDrive(name) && (name.size() == 2 || IsSeparator(name[2]))) name.remove_prefix(2);

  // Taken before splitting, because the components lose the trailing separator.
  const bool isFolder = !name.empty() && IsSeparator(name.back());
  std::vector<std::string> parts;
  // ".." removes the component kept before it, so "a/../b" gives "b", while "../b" or "a/../../b"
  // is refused.
  if (useStoredDirs) {
    for (const std::string& c : SplitMember(name)) {
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (parts.empty()) return Refuse(E_UNSAFEPATH, "name climbs out of the folder");
        parts.pop_back();
        continue;
      }
      if (const char* why = UnsafeComponent(c)) return Refuse(E_UNSAFEPATH, why);
      parts.push_back(c);
    }
  } else if (!isFolder) {
    const std::string file = MemberFileName(name);
    if (file == "..") return Refuse(E_UNSAFEPATH, "name climbs out of the folder");
    if (!file.empty() && file != ".") {
      if (const char* why = UnsafeComponent(file)) return Refuse(E_UNSAFEPATH, why);
      parts.push_back(file);
    }
  }
  // A file member that reduces to nothing, such as "a/..", is refused.
  if (parts.empty() && !isFolder) return Refuse(E_BADFILENAME, "empty name");

  ExtractTarget t;
  t.Path = std::string(extractDir);
  const std::string sep = PlatformSeparator();
  // Trailing separators are trimmed, but a lone root "/" is kept as it is.
  if (parts.empty()) {
    while (t.Path.size() > 1 && IsSeparator(t.Path.back())) t.Path.pop_back();
    return t;
  }
  if (!t.Path.empty() && !IsSeparator(t.Path.back())) t.Path += sep;
  for (size_t i = 0; i < parts.size(); ++i) t.Path += (i ? sep : "") + parts[i];
  // Checked on the joined path, so the extraction folder counts toward the POSIX path limit.
  if (std::string why = TooLong(parts, t.Path); !why.empty()) return Refuse(E_NAMETOOLONG, std::move(why));
  return t;
}

// Returns the first existing link on the way from extractDir down to target, or target itself when
// it is not under extractDir (a case-sensitive comparison), or else an empty string.
std::string LinkInTargetPath(const std::string& extractDir, const std::string& target,
                             bool* foldersExist) {
  if (foldersExist) *foldersExist = false;
  std::string dir = extractDir;
  if (!dir.empty() && !IsSeparator(dir.back())) dir += PlatformSeparator();
  // A folder member "./" names the chosen folder itself.
  if (target.size() + 1 == dir.size() && dir.compare(0, target.size(), target) == 0) return {};
  if (target.compare(0, dir.size(), dir) != 0) return target;  // not under the folder at all
  std::vector<std::string> parts = SplitMember(std::string_view(target).substr(dir.size()));
  std::erase(parts, std::string());
  // Each prefix is looked up in turn, so a link in a parent folder is found before anything
  // beneath it.
  std::string cur = dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!cur.empty() && !IsSeparator(cur.back())) cur += PlatformSeparator();
    cur += parts[i];
    plat::FileInfo info;
    // foldersExist becomes true only when the missing component is the last one, that is, when
    // every folder above it exists.
    if (!plat::GetFileInfo(cur, info)) {
      // Nothing there yet: no link further on.
      if (foldersExist) *foldersExist = i + 1 == parts.size();
      return {};
    }
    if (info.IsLink()) return cur;
  }
  if (foldersExist) *foldersExist = true;
  return {};
}

}  // namespace vro
