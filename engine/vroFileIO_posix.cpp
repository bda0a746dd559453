/*
 * POSIX form of the engine's file layer, on stdio FILE handles with 64-bit offsets through fseeko
 * and ftello. Calls that work on the descriptor (truncate, sync) flush the stdio buffer first, so
 * the bytes already written reach the file before the call acts.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/vroFileIO.h"

namespace vro::fileio {

std::FILE* Open(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* CreateNew(const std::string& path, const std::string& like) {
  struct stat st {};
  // A model counts only when `like` is set, stat succeeds on it and it is a regular file.
  const bool model = !like.empty() && ::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Never more open than the model, not even while the file is being written.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, model ? 0600 : 0666);
  if (fd < 0) return nullptr;
  // fchmod is not masked by the umask, so the model's full bits, setuid, setgid and sticky
  // included, are copied exactly.
  if (model) ::fchmod(fd, st.st_mode & 07777);
  std::FILE* f = ::fdopen(fd, "w+b");
  // If fdopen fails the descriptor is closed here; on success the FILE owns it.
  if (!f) ::close(fd);
  return f;
}

bool Seek(std::FILE* f, int64_t offset, int whence) { return ::fseeko(f, static_cast<off_t>(offset), whence) == 0; }
int64_t Tell(std::FILE* f) { return static_cast<int64_t>(::ftello(f)); }

bool Truncate(std::FILE* f, int64_t size) {
  // Flushing first keeps buffered bytes from being written after the truncation.
  return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
}

bool Sync(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

// A quota limit (EDQUOT) is reported the same as a full device.
bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace vro::fileio
