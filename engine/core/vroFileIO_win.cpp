/*
 * The Windows side of the file layer. UTF-8 paths are widened to UTF-16 for the wide CRT and Win32
 * calls. Unnamed files and Link are not offered here. The 64-bit seek, tell and size calls keep
 * offsets beyond 2 GiB intact.
 */
#include "engine/core/vroFileIO.h"  // before <windows.h>: it names plat::ReplaceFile

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/Utf.h"

namespace vro::fileio {
namespace {
// Each UTF-16 unit is copied into one wchar_t, which is 16 bits wide on Windows.
std::wstring Wide(const std::string& s) {
  const std::u16string w = plat::Utf8ToUtf16(s);
  return std::wstring(w.begin(), w.end());
}
}  // namespace

std::FILE* Open(const std::string& path, const char* mode) {
  return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

// The `like` file is ignored here: the new file gets only the read and write permission flags.
// _O_EXCL makes the call fail when the path already exists.
std::FILE* CreateNew(const std::string& path, const std::string&) {
  const int fd = ::_wopen(Wide(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "w+b");
  if (!f) ::_close(fd);
  return f;
}

// Windows has no unnamed files: callers name theirs and remove those their process left.
std::FILE* CreateUnnamed(const std::string&, const std::string&) { return nullptr; }
bool Link(std::FILE*, const std::string&) { return false; }

bool Seek(std::FILE* f, int64_t offset, int whence) { return ::_fseeki64(f, offset, whence) == 0; }
int64_t Tell(std::FILE* f) { return ::_ftelli64(f); }

bool Truncate(std::FILE* f, int64_t size) {
  return std::fflush(f) == 0 && ::_chsize_s(::_fileno(f), size) == 0;
}

bool Sync(std::FILE* f) { return std::fflush(f) == 0 && ::_commit(::_fileno(f)) == 0; }

bool IsDiskFull(int err) { return err == ENOSPC; }

bool ProcessGone(uint32_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // OpenProcess fails with ERROR_INVALID_PARAMETER for an id that no process has. Any other
  // failure, such as access denied, counts as a process still running.
  if (!h) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
  ::CloseHandle(h);
  return ended;
}

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &n)) return {};
  return plat::Utf16ToUtf8(std::u16string(name, name + n));
}

}  // namespace vro::fileio
