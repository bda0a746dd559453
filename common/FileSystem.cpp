#include "common/FileSystem.h"

namespace plat {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsPathSeparator(folder.back())) return folder + name;
  return folder + PathSeparator() + name;
}

std::string ParentFolder(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && IsPathSeparator(path[end - 1])) --end;
  size_t cut = end;
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  if (cut == 0 || cut == end) return "";  // no folder part, or a root
  size_t keep = cut - 1;  // the separator before the last component
  while (keep > 0 && IsPathSeparator(path[keep - 1])) --keep;
  std::string parent = path.substr(0, keep);
  // A root keeps its separator: "/" and "C:\" are folders, "" and "C:" are not.
  if (parent.empty() || parent.back() == ':') parent += path[keep];
  return parent;
}

std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

}  // namespace plat
