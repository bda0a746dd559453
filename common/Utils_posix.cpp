#include "common/FileSystem.h"
#include "common/Utils.h"

#include <ctime>

#include "common/Platform.h"

namespace plat {

int SystemIconIndex(const std::string& path) {
  // The shell's stock indexes: 3 is the closed folder, 0 the document without association.
  return DirectoryExists(path) ? 3 : 0;
}

std::string FormatShortDate(double dateTime) {
  const LocalTime t = FromDateTime(dateTime);
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%x", &tm);  // the C library's locale
  return std::string(buf, n);
}

}  // namespace plat
