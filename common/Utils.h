// Path, size and folder helpers shared by every deliverable.
// Member names inside archives use "\" (IncludeBackslash/ExcludeBackslash); paths on disk use
// the platform's separator (IncludeSeparator/ExcludeSeparator, TempFolder, CreateWorkFolder).
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// "\" appended unless the text is empty or already ends with "\".
std::string IncludeBackslash(const std::string& path);
// One trailing "\" removed.
std::string ExcludeBackslash(const std::string& path);
// The same for paths on disk: the platform separator ("/" or "\"; Windows accepts both).
std::string IncludeSeparator(const std::string& path);
std::string ExcludeSeparator(const std::string& path);
// The file-name part without its extension, cut at the last dot ("x.gzip.gz" -> "x.gzip");
// a name whose only dot leads it (".profile") has no extension.
std::string NameWithoutExtension(const std::string& path);
// 1-based position of the last occurrence of sub in text; 0 when none (or sub is empty).
size_t LastPos(const std::string& sub, const std::string& text);
// Every occurrence of oldText replaced by newText, ASCII letters compared without case.
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText);
// ".bh", ".cab", ".jar", ".lha", ".lhz", ".tar", ".gz", ".gzip", ".zip" or "*.tar.gz", any case.
bool IsSupportedArchiveName(const std::string& name);

std::string ModuleFileName();  // the module containing the code (the DLL inside Explorer)
std::string WindowsFolder();   // the Windows folder ("/" on POSIX)
std::string TempFolder();      // the temporary folder with a trailing separator
// Index of the small icon of the path's type in the shell's system image list. POSIX has no
// image list: folders answer 3 and everything else 0, the shell's stock folder and
// document icons.
int SystemIconIndex(const std::string& path);

// Size of the entry of the path's folder whose name equals the path's name exactly (letter
// case included); folders do not count; 0 when there is none.
uint64_t FileSize(const std::string& path);
bool FileExistsNotEmpty(const std::string& path);
bool FolderIsEmpty(const std::string& folder);           // false when it cannot be read
bool FolderIsEmptyOrMissing(const std::string& folder);  // true when it cannot be read

// Creates a new work folder [temp folder]"Orvane-"[tick count]"-"[process]"-"[serial] that no
// other call or process shares (created exclusively) and returns it with its trailing
// separator; "" when it could not be made. Callers stop on "".
std::string CreateWorkFolder();
// True for a path that CreateWorkFolder could have returned: an existing "Orvane-" folder
// directly inside the temporary folder, with its trailing separator, and not a link.
bool IsWorkFolder(const std::string& folder);
// Deletes everything inside a work folder, depth first. Links and junctions are removed
// without being entered; read-only is cleared before deleting; a failure does not stop the
// walk. True when everything went. Refuses (false, nothing touched) anything that is not
// a work folder: "", a drive root, a name that is also the prefix of its neighbours...
bool EmptyFolder(const std::string& folder);
// EmptyFolder, then the work folder itself.
bool RemoveWorkFolder(const std::string& folder);

// "1023 bytes", "1.5 Kb", "975.5 Kb", "1023.9 Kb", "1 Mb", "2.3 Gb": the unit is the largest of
// bytes/Kb/Mb/Gb (1024-based) not above the size; one truncated decimal, left out when it
// is 0; the user's decimal separator.
std::string FormatSize(uint64_t bytes);
// The date of a TDateTime value as the user's short date (no time).
std::string FormatShortDate(double dateTime);

}  // namespace plat
