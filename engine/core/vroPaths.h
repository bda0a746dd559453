// Names between the disk and the archive: the name stored for a file found on disk, and the
// disk target of a member on extraction. Member names use "\" separators (a "/" is accepted
// on input); disk paths are in the platform's form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/vroTypes.h"

namespace vro {

std::string ToBackslashes(std::string_view s);
// A member name or "\"-separated folder in the platform's form.
std::string ToPlatformPath(std::string_view s);
std::string IncludeBackslash(std::string_view s);  // adds "\" to a non-empty folder lacking one
// "docs\sub\a.txt" -> "docs\sub\" and "a.txt"; a name without folder has an empty folder part.
std::string MemberFolder(std::string_view name);
std::string MemberFileName(std::string_view name);

// ---- stored names when compressing --------------------------------------------------
struct StoredNameRules {
  TStoredDirNames Mode = sdRelative;
  std::string Root;        // the scan root at which the file was found
  std::string DefaultDir;  // Explorer modes
  size_t ExplorerRootLength = 0;  // characters of the Explorer root (with its "\")
};
// `path` is the file's full path; the result uses "\" separators.
std::string StoredName(std::string_view path, const StoredNameRules& rules);
// sdExplorer_Auto: the longest common folder prefix (case-insensitive, cut back to a whole
// folder) of the folder parts of the specifications, with a trailing "\".
std::string CommonFolderPrefix(const std::vector<std::string>& fileSpec);
// The parent folder of the folder of the first FileSpec entry, with a trailing "\".
std::string ExplorerRoot(const std::vector<std::string>& fileSpec);
size_t CharCount(std::string_view s);

// ---- extraction targets ---------------------------------------------------------------
struct ExtractTarget {
  int32_t ECode = 0;   // 0, E_UNSAFEPATH, E_BADFILENAME or E_NAMETOOLONG
  std::string Path;    // ExtractDir + the member's safe relative path (no trailing separator)
  std::string Reason;  // why a name was refused (for the report's ExtendedMsg)
  bool ok() const { return ECode == 0; }
};
// Member names are untrusted: the result is always inside `extractDir`. Drive letters and
// leading separators are dropped; a ".." that would climb out, UNC and device paths,
// reserved device names (CON, NUL, COM1 ...), alternate data streams ("a:b") and NUL bytes
// are refused. Without `useStoredDirs` only the file name is kept. A name or path longer than
// the file systems take is refused before anything is written for it.
ExtractTarget ExtractionTarget(std::string_view extractDir, std::string_view member,
                               bool useStoredDirs);
// The first existing component of `target` below `extractDir` (the target included) that is
// a symbolic link or junction, or empty when there is none. A write must not go through it.
// With `foldersExist`, also tells whether every folder on the way exists (and, with no link
// found, need not be looked at again for the next member of the same folder).
std::string LinkInTargetPath(const std::string& extractDir, const std::string& target,
                             bool* foldersExist = nullptr);
bool IsReservedDeviceName(std::string_view component);

}  // namespace vro
