#include "common/FileSystem.h"
#include "common/Utils.h"

namespace plat {

int SystemIconIndex(const std::string& path) {
  // The shell's stock indexes: 3 is the closed folder, 0 the document without association.
  return DirectoryExists(path) ? 3 : 0;
}

}  // namespace plat
