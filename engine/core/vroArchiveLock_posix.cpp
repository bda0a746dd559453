#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/vroArchiveLock.h"

namespace vro {

// flock, not fcntl: its lock belongs to the open file, so two threads of one process exclude
// each other too, and closing some other descriptor of the file does not drop it.
TArchiveLock::TTry TArchiveLock::TryTake() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EINTR ? TTry::Again : TTry::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK || err == EINTR ? TTry::Busy : TTry::Failed;
  }
  // The holder before may have removed the sidecar between our open and our lock: a lock on
  // a file that no longer has the name would exclude nobody.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    ::close(fd);
    return TTry::Again;
  }
  handle_ = fd;
  return TTry::Taken;
}

void TArchiveLock::Drop() {
  // Removed while still locked: whoever waits on this file finds it gone and starts again.
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

}  // namespace vro
