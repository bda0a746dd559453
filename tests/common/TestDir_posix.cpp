/*
 * Makes a directory link with POSIX symlink; true only when the call succeeds.
 */
#include <unistd.h>

#include "tests/common/TestDir.h"

bool MakeDirLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}
