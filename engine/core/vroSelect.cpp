/*
 * Decides member selection and exclusion by name. Every name and entry is first turned to "\"
 * separators. It is then compared whole with SameText or matched with MatchesMask, with folder
 * parts split off by MemberFolder and MemberFileName. FileSpecSelects tries each entry in turn
 * through EntrySelects, while ExcludedWhenCompressing applies ExcludeSpec entries to found disk
 * paths.
 */
#include "engine/core/vroSelect.h"

#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"
#include "engine/core/vroWildcard.h"

namespace vro {
namespace {

// Strips only spaces and tabs at both ends; an all-blank entry becomes empty, and the caller then
// skips it.
std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool EntrySelects(const std::string& entry, const std::string& member, bool recurseDirs) {
  // The select-everything entries, answered without matching (listing large archives).
  if (recurseDirs && (entry == "*" || entry == "*.*")) return true;
  if (SameText(entry, member)) return true;
  const std::string entryFolder = MemberFolder(entry);
  std::string subject = member;
  // Without recursion, "docs\*.txt" selects "docs\a.txt" but not "docs\sub\a.txt", because the
  // folder parts "docs\" and "docs\sub\" differ.
  if (!recurseDirs) {
    if (!SameText(entryFolder, MemberFolder(member))) return false;
  } else if (entryFolder.empty()) {
    subject = MemberFileName(member);
  }
  if (MatchesMask(entry, subject)) return true;
  // Names without extension: retry with "." appended, to the entry too when it has none,
  // so "*.*" selects README.
  if (subject.find('.') != std::string::npos) return false;
  // Any dot in the subject, even one in a folder part, prevents this retry. Entry "*.*" already
  // has a dot and stays as it is, and "README" becomes "README." which it matches. Entry "READ*"
  // becomes "READ*.".
  const std::string mask = entry.find('.') == std::string::npos ? entry + "." : entry;
  return MatchesMask(mask, subject + ".");
}

}  // namespace

bool MatchesAnyMask(const std::vector<std::string>& masks, std::string_view name) {
  if (masks.empty()) return false;
  const std::string n = ToBackslashes(name);
  for (const std::string& m : masks)
    if (!m.empty() && MatchesMask(ToBackslashes(m), n)) return true;
  return false;
}

bool FileSpecSelects(const std::vector<std::string>& fileSpec, std::string_view member,
                     bool recurseDirs) {
  const std::string n = ToBackslashes(member);
  for (const std::string& e : fileSpec)
    if (!e.empty() && EntrySelects(ToBackslashes(e), n, recurseDirs)) return true;
  return false;
}

bool ExcludedWhenCompressing(const std::vector<std::string>& excludeSpec, std::string_view path,
                             bool isFolder) {
  std::string p = ToBackslashes(path);
  if (isFolder) p = IncludeBackslash(p);
  const std::string folder = isFolder ? p : MemberFolder(p);
  const std::string file = isFolder ? std::string() : MemberFileName(p);
  for (const std::string& raw : excludeSpec) {
    const std::string entry = ToBackslashes(Trim(raw));
    if (entry.empty()) continue;
    // A bare mask such as "*.tmp" only ever filters files; it never excludes a found folder.
    if (entry.find('\\') == std::string::npos) {
      if (!isFolder && MatchesMask(entry, file)) return true;
      continue;
    }
    std::string entryFolder = LowerCase(MemberFolder(entry));
    // Entries that begin with "\" or a drive letter are rooted. Others get a leading "\", so
    // "sub\" only matches a whole folder name: "\sub\" ends "c:\x\sub\" but not "c:\xsub\".
    const bool rooted = entryFolder[0] == '\\' || (entryFolder.size() >= 2 && entryFolder[1] == ':');
    if (!rooted) entryFolder = "\\" + entryFolder;
    if (!EndsText(entryFolder, folder)) continue;
    if (isFolder || MatchesMask(MemberFileName(entry), file)) return true;
  }
  return false;
}

}  // namespace vro
