/*
 * Collects path and string helpers over the platform layer: separator handling, case-insensitive
 * replacement, archive-name checks and size formatting. Work folders are created directly inside
 * the temporary folder. Their names are a fixed prefix plus tick count, process id and a serial
 * number. IsWorkFolder checks that shape again before EmptyFolder or RemoveWorkFolder deletes
 * anything, so deletion is limited to such folders.
 */
#include "common/Utils.h"

#include <atomic>
#include <vector>

#include "common/FileSystem.h"
#include "common/Platform.h"

namespace plat {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Deletes the contents of a folder (path with trailing separator); links are removed as
// entries, never entered.
bool EmptyTree(const std::string& folder) {
  std::vector<FileInfo> entries;
  if (!ListFolder(folder, entries)) return false;
  bool ok = true;
  for (const FileInfo& e : entries) {
    const std::string path = folder + e.Name;
    if (e.IsLink()) {
      if (!RemoveFolder(path)) ok = false;
    } else if (e.IsDirectory()) {
      // Read-only is cleared on a subfolder before it is emptied and removed. A failure is
      // remembered, but the walk goes on to the remaining entries.
      ClearReadOnly(path);
      if (!EmptyTree(path + PathSeparator())) ok = false;
      if (!RemoveFolder(path)) ok = false;
    } else if (!RemoveFile(path)) {
      ok = false;
    }
  }
  return ok;
}

std::string FormatUnit(uint64_t bytes, uint64_t unit, const char* name) {
  const uint64_t whole = bytes / unit;
  const uint64_t tenth = (bytes % unit) * 10 / unit;  // truncated: 2047 bytes is 1.9 Kb
  std::string text = std::to_string(whole);
  // The tenth appears only when nonzero and uses the user's decimal separator: 1536 bytes give
  // "1.5 Kb", and 1024 give "1 Kb".
  if (tenth != 0) text += DecimalSeparator() + std::to_string(tenth);
  return text + " " + name;
}

}  // namespace

// Works with a backslash only, whatever the platform. An empty path stays empty rather than
// becoming a root.
std::string IncludeBackslash(const std::string& path) {
  return path.empty() || path.back() == '\\' ? path : path + '\\';
}

std::string ExcludeBackslash(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
}

// Accepts any separator IsPathSeparator knows and adds the platform's own.
std::string IncludeSeparator(const std::string& path) {
  return path.empty() || IsPathSeparator(path.back()) ? path : path + PathSeparator();
}

std::string ExcludeSeparator(const std::string& path) {
  return !path.empty() && IsPathSeparator(path.back()) ? path.substr(0, path.size() - 1) : path;
}

std::string NameWithoutExtension(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && !IsPathSeparator(path[start - 1])) --start;
  const std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

size_t LastPos(const std::string& sub, const std::string& text) {
  // Returns a 1-based position, or 0 for no match, an empty sub or a sub longer than the text:
  // LastPos("b", "abcb") is 4.
  if (sub.empty() || sub.size() > text.size()) return 0;
  const size_t at = text.rfind(sub);
  return at == std::string::npos ? 0 : at + 1;
}

std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
  if (oldText.empty()) return text;
  // Matching runs on lowered copies of the same length, so positions found in hay index the
  // original text. Matches do not overlap: replacing "aa" in "aaa" happens once and leaves "a".
  const std::string hay = LowerAscii(text), needle = LowerAscii(oldText);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = hay.find(needle, from)) != std::string::npos; from = at + needle.size())
    out.append(text, from, at - from).append(newText);
  return out.append(text, from, std::string::npos);
}

bool IsSupportedArchiveName(const std::string& name) {
  const std::string lower = LowerAscii(name);
  if (EndsWith(lower, ".tar.gz")) return true;
  // Only the text from the last dot counts, in lower case: "Data.ZIP" is accepted, and
  // "notes.zip.txt" is not.
  const size_t dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = lower.substr(dot);
  for (const char* e : {".bh", ".cab", ".jar", ".lha", ".lhz", ".tar", ".gz", ".gzip", ".zip"})
    if (ext == e) return true;
  return false;
}

std::string ModuleFileName() { return ModuleFilePath(); }
std::string WindowsFolder() { return SystemFolder(); }
std::string TempFolder() { return TempDirectory(); }

uint64_t FileSize(const std::string& path) {
  // A path ending in a separator gives 0. The size comes from listing the parent folder ("." for a
  // bare name) and matching the name exactly. A folder, a missing file or a failed listing also
  // gives 0.
  if (path.empty() || IsPathSeparator(path.back())) return 0;
  const std::string name = BaseName(path);
  std::string folder = ParentFolder(path);
  if (folder.empty()) folder = ".";
  std::vector<FileInfo> entries;
  if (name.empty() || !ListFolder(folder, entries)) return 0;
  for (const FileInfo& e : entries)
    if (e.Name == name && !e.IsDirectory()) return e.Size;
  return 0;
}

bool FileExistsNotEmpty(const std::string& path) {
  FileInfo info;
  // The trailing separator is removed before the lookup. A folder or a zero-length file gives
  // false.
  return GetFileInfo(ExcludeSeparator(path), info) && !info.IsDirectory() && info.Size > 0;
}

bool FolderIsEmpty(const std::string& folder) {
  std::vector<FileInfo> entries;
  // A folder that exists but cannot be listed is not empty here, while FolderIsEmptyOrMissing
  // treats the same case as empty.
  return DirectoryExists(folder) && ListFolder(folder, entries) && entries.empty();
}

bool FolderIsEmptyOrMissing(const std::string& folder) {
  std::vector<FileInfo> entries;
  return !DirectoryExists(folder) || !ListFolder(folder, entries) || entries.empty();
}

std::string CreateWorkFolder() {
  static std::atomic<uint32_t> serial{0};
  const std::string temp = TempFolder();
  // The temporary folder is created first in case it does not exist yet.
  if (!CreateDirectories(temp)) return "";
  const std::string stem = temp + "Orvane-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string path = stem + std::to_string(TickCount()) + "-" + std::to_string(CurrentProcessId()) + "-" +
                             std::to_string(++serial);
    // CreateDirectoryExclusive fails when the name is taken, and each attempt uses a new serial.
    // After 64 taken names the result is "". A returned path ends in a separator.
    if (CreateDirectoryExclusive(path)) return path + PathSeparator();
  }
  return "";
}

bool IsWorkFolder(const std::string& folder) {
  static const std::string kStem = "Orvane-";
  const std::string temp = TempFolder();
  // The folder must end in a separator and be longer than the temporary folder, the prefix and
  // that separator together. So neither the temporary folder itself nor a name that is the bare
  // prefix can match.
  if (folder.size() <= temp.size() + kStem.size() + 1 || !IsPathSeparator(folder.back())) return false;
  if (!PathNamesEqual(folder.substr(0, temp.size()), temp)) return false;
  // name is the part between the temporary folder and the final separator; with the temporary
  // folder "/tmp/", the folder "/tmp/<prefix>1-2-3/" gives "<prefix>1-2-3".
  const std::string name = folder.substr(temp.size(), folder.size() - temp.size() - 1);
  if (!PathNamesEqual(name.substr(0, kStem.size()), kStem)) return false;
  for (char c : name)
    if (IsPathSeparator(c)) return false;  // only directly inside the temporary folder
  FileInfo info;
  // The final check rejects a link that is named like a work folder, so deletion never starts at a
  // link.
  return GetFileInfo(ExcludeSeparator(folder), info) && info.IsDirectory() && !info.IsLink();
}

bool EmptyFolder(const std::string& folder) {
  if (!IsWorkFolder(folder)) return false;
  // The folder's own read-only flag is cleared before its contents are deleted; the folder itself
  // stays.
  ClearReadOnly(ExcludeSeparator(folder));
  return EmptyTree(folder);
}

bool RemoveWorkFolder(const std::string& folder) {
  // The folder is removed only after EmptyFolder accepted it and deleted all of its contents.
  return EmptyFolder(folder) && RemoveFolder(ExcludeSeparator(folder));
}

std::string FormatSize(uint64_t bytes) {
  constexpr uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  // Units are 1024-based, and below 1024 the exact count is shown: 1023 gives "1023 bytes", and
  // 1048575 gives "1023.9 Kb".
  if (bytes < kKb) return std::to_string(bytes) + " bytes";
  if (bytes < kMb) return FormatUnit(bytes, kKb, "Kb");
  if (bytes < kGb) return FormatUnit(bytes, kMb, "Mb");
  return FormatUnit(bytes, kGb, "Gb");
}

}  // namespace plat
