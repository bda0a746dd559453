/*
 * Builds the fallback type text from the extension of the last path part, upper-cased:
 * "a\b.tar.gz" gives "GZ File", while "dir.v1/readme" gives "File".
 */
#include "Plugins/Vireo/VireoShellInfo.h"

#include <cctype>

std::string ExtensionFileType(const std::string& memberName) {
  const size_t slash = memberName.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? memberName : memberName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A name without a dot, or ending in one such as "x.", has no extension.
  if (dot == std::string::npos || dot + 1 == name.size()) return "File";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext + " File";
}
