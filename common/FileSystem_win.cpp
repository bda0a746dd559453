// Win32 file system: wide calls on UTF-8 paths; attributes are the real DOS bits.
#include "common/FileSystem.h"

#include <windows.h>
#undef ReplaceFile  // plat::ReplaceFile, not the Win32 macro

#include "common/Utf.h"
#include "common/WinHandle_win.h"

namespace plat {
namespace {

// faVolumeID is left out, so that bit never reaches FileInfo on this platform.
constexpr uint32_t kKnownBits = faReadOnly | faHidden | faSysFile | faDirectory | faArchive | faReparsePoint;
// Only these bits can be given back to an entry by name; the directory and reparse bits follow
// from what the entry is.
constexpr DWORD kSettableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE;

int64_t UnixSeconds(const FILETIME& ft) {
  const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks from an earlier epoch; subtracting the offset and dividing by
  // 10,000,000 gives Unix seconds, so the offset itself maps to 0 and the offset plus 10,000,000
  // maps to 1.
  return (ticks - 116444736000000000LL) / 10000000LL;
}

FILETIME FileTimeOf(int64_t unix) {
  const uint64_t ticks = uint64_t(unix * 10000000LL + 116444736000000000LL);
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  return ft;
}

uint64_t SizeOf(DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; }

// INVALID_FILE_ATTRIBUTES stands for a path that cannot be queried; every caller tests for it.
DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so writes go out in pieces of at most 1 GiB; a write that
    // moves no bytes ends with false rather than looping.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : DWORD(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string PathSeparator() { return "\\"; }
bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Letters are folded only in ASCII and byte by byte, so "C:\Dir/a" equals "c:/dir\A" while
// differently cased non-ASCII letters differ.
bool PathNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y && !(IsPathSeparator(x) && IsPathSeparator(y))) return false;
  }
  return true;
}

bool ListFolder(const std::string& folder, std::vector<FileInfo>& out) {
  out.clear();
  const std::wstring mask = Wide(JoinPath(folder.empty() ? "." : folder, "*"));
  WIN32_FIND_DATAW fd;
  // FindExInfoBasic skips the short names, which are not used here.
  HANDLE h = FindFirstFileExW(mask.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // empty drive root
  FindHandle guard(h);
  do {
    const std::string name = Narrow(fd.cFileName);
    if (name == "." || name == "..") continue;
    FileInfo info;
    info.Name = name;
    // UnixMode and the owner fields keep their defaults, as Windows supplies neither.
    info.Attributes = fd.dwFileAttributes & kKnownBits;
    info.Size = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : SizeOf(fd.nFileSizeHigh, fd.nFileSizeLow);
    info.MTime = UnixSeconds(fd.ftLastWriteTime);
    out.push_back(std::move(info));
  } while (FindNextFileW(h, &fd));
  return true;
}

bool GetFileInfo(const std::string& path, FileInfo& out) {
  WIN32_FILE_ATTRIBUTE_DATA data;  // attributes of a link itself, not of its target
  if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  out.Name = BaseName(path);
  out.Attributes = data.dwFileAttributes & kKnownBits;
  out.Size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  out.MTime = UnixSeconds(data.ftLastWriteTime);
  return true;
}

std::string UserName(uint32_t) { return {}; }
std::string GroupName(uint32_t) { return {}; }

bool FileExists(const std::string& path) {
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : AttributesOf(Wide(path));
  // Any existing entry that is not a folder counts as a file.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : AttributesOf(Wide(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadLinkTarget(const std::string&, std::string&) { return false; }

// Windows has no Unix mode: the stored one is not applied.
bool SetFileTimeAndAttributes(const std::string& path, int64_t mtime, uint32_t attributes, uint32_t) {
  const std::wstring w = Wide(path);
  const DWORD old = AttributesOf(w);
  if (old == INVALID_FILE_ATTRIBUTES) return false;
  // Read-only is cleared before the time is written; the final SetFileAttributesW sets the wanted
  // bits, read-only included.
  if (old & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  bool ok;
  {
    // Backup semantics let the call open a folder, and the reparse flag opens a link itself rather
    // than its target.
    FileHandle h(CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
    const FILETIME ft = FileTimeOf(mtime);
    // Null creation and access times leave those unchanged; the handle closes at the end of this
    // block, before the attributes are set by name.
    ok = h.valid() && SetFileTime(h.get(), nullptr, nullptr, &ft);
  }
  DWORD bits = attributes & kSettableBits;
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is used when no settable bit is asked for a
  // file; a folder gets 0.
  if (bits == 0 && !(old & FILE_ATTRIBUTE_DIRECTORY)) bits = FILE_ATTRIBUTE_NORMAL;
  // The attributes are set even when the time failed; the result is false if either step failed.
  return SetFileAttributesW(w.c_str(), bits) && ok;
}

// Windows keeps attributes by name (SetFileAttributesW): the caller sets both that way.
bool SetOpenFileTimeAndAttributes(std::FILE*, int64_t, uint32_t, uint32_t) { return false; }

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  const std::string parent = ParentFolder(path);
  // Missing parents are made first by recursion: for "C:\a\b" that is "C:\a", and the recursion
  // stops at an existing folder or when ParentFolder gives "" or the same path.
  if (!parent.empty() && parent != path && !DirectoryExists(parent)) CreateDirectories(parent);
  CreateDirectoryW(Wide(path).c_str(), nullptr);
  // The results of the create calls are ignored; what exists at the end decides, so a folder made
  // by another process meanwhile counts as success.
  return DirectoryExists(path);
}

bool CreateDirectoryExclusive(const std::string& path) {
  // CreateDirectoryW fails on any existing name, which gives the exclusive rule.
  return !path.empty() && CreateDirectoryW(Wide(path).c_str(), nullptr);
}

bool RemoveFile(const std::string& path) {
  const std::wstring w = Wide(path);
  // DeleteFileW refuses a read-only file, so that bit is cleared first.
  const DWORD a = AttributesOf(w);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(w.c_str());
}

bool RemoveFolder(const std::string& path) {
  // RemoveDirectoryW takes a junction or directory link away without entering it.
  const std::wstring w = Wide(path);
  const DWORD a = AttributesOf(w);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(w.c_str());  // a link to a file
  return RemoveDirectoryW(w.c_str());
}

bool ClearReadOnly(const std::string& path) {
  const std::wstring w = Wide(path);
  const DWORD a = AttributesOf(w);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return !(a & FILE_ATTRIBUTE_READONLY) || SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  const std::wstring t = Wide(target);
  const DWORD a = AttributesOf(t);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(t.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  // The read-only bit was cleared because the replacing move does not overwrite a read-only
  // target; write-through returns only after the move has been flushed to disk.
  return MoveFileExW(Wide(source).c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone makes every write land at the current end, also across processes.
  FileHandle h(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid() && WriteAll(h.get(), bytes) && h.Close();
}

bool SaveBytesToFile(const std::string& path, std::string_view bytes) {
  ClearReadOnly(path);
  // CREATE_ALWAYS truncates an existing file; sharing for reading only keeps other writers out
  // while it is written.
  FileHandle h(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid() && WriteAll(h.get(), bytes) && h.Close();
}

bool LoadFileBytes(const std::string& path, std::string& out) {
  out.clear();
  // The wide sharing lets the file be read while another process writes, renames or deletes it.
  FileHandle h(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return false;
    // ReadFile reports end of file as a successful read of 0 bytes.
    if (n == 0) return true;
    out.append(buf, n);
  }
}

}  // namespace plat
