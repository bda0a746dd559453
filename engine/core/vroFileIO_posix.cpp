#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "engine/core/vroFileIO.h"

namespace vro::fileio {

namespace {

// The permission bits of the file `like` when it is a regular file: a new archive is never
// more open than the one it replaces, not even while it is being written.
bool ModelMode(const std::string& like, mode_t& mode) {
  struct stat st {};
  if (like.empty() || ::stat(like.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & 07777;
  return true;
}

std::FILE* Wrap(int fd, bool model, mode_t mode) {
  if (fd < 0) return nullptr;
  if (model) ::fchmod(fd, mode);
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) ::close(fd);
  return f;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::FILE* Open(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* CreateNew(const std::string& path, const std::string& like) {
  mode_t mode = 0;
  const bool model = ModelMode(like, mode);
  return Wrap(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, model ? 0600 : 0666), model, mode);
}

std::FILE* CreateUnnamed(const std::string& folder, const std::string& like) {
#ifdef O_TMPFILE
  mode_t mode = 0;
  const bool model = ModelMode(like, mode);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, model ? 0600 : 0666);
  if (fd < 0) return nullptr;  // not on this file system (or kernel): the caller names its file
  // Link names the file through /proc (AT_EMPTY_PATH would need a privilege); without it
  // the content could never be installed.
  if (::access(ProcFdPath(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return Wrap(fd, model, mode);
#else
  (void)folder;
  (void)like;
  return nullptr;
#endif
}

bool Link(std::FILE* f, const std::string& path) {
  if (std::fflush(f) != 0) return false;
  return ::linkat(AT_FDCWD, ProcFdPath(::fileno(f)).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool Seek(std::FILE* f, int64_t offset, int whence) { return ::fseeko(f, static_cast<off_t>(offset), whence) == 0; }
int64_t Tell(std::FILE* f) { return static_cast<int64_t>(::ftello(f)); }

bool Truncate(std::FILE* f, int64_t size) {
  return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
}

bool Sync(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

bool ProcessGone(uint32_t pid) {
  // EPERM means it runs under another user: it is there.
  return pid != 0 && pid <= static_cast<uint32_t>(INT_MAX) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
         errno == ESRCH;
}

std::string MachineName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vro::fileio
