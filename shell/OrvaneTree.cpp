/*
 * Builds the archive's folder tree in one pass over the flat member names. Each name is split into
 * components, and each folder component is found or added through byKey_, keyed by parent folder
 * number and upper-cased name. Each file is appended to the folder of its last folder component.
 * Find walks the same keys down from the top, so lookup and building agree on case and on skipped
 * components.
 */
#include "shell/OrvaneTree.h"

namespace {
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `<=` lets a name with no trailing "\" yield its last component: "a\b" gives "a", then "b",
  // then start becomes 4 and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    // "." names the folder it is in: tar's "./data/x" is data\x.
    if (end > start && !(end - start == 1 && path[start] == '.')) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The parent number keeps equal names in different folders apart: folder 3's "docs" is "3\DOCS". A
// component never holds "\", so no two keys can collide.
std::string Key(int32_t parent, const std::string& name) {
  return std::to_string(parent) + '\\' + UpperAscii(name);
}
}  // namespace

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// folders_(1) creates the top level as folder 0 before any member is read.
TOrvaneFolderTree::TOrvaneFolderTree(const std::vector<std::string>& memberNames) : folders_(1) {
  for (int32_t index = 0; index < static_cast<int32_t>(memberNames.size()); ++index) {
    const std::string& name = memberNames[index];
    const bool isDirectory = !name.empty() && name.back() == '\\';
    const auto parts = Components(name);
    // Names made only of separators or "." have no components and add nothing.
    if (parts.empty()) continue;
    const size_t folderParts = isDirectory ? parts.size() : parts.size() - 1;
    int32_t folder = 0;
    // Missing folders are created on the way down; each remembers the member index that first
    // revealed it.
    for (size_t k = 0; k < folderParts; ++k) folder = ChildFolder(folder, parts[k], index);
    if (!isDirectory) folders_[folder].Files.push_back({parts.back(), index});
  }
}

int32_t TOrvaneFolderTree::ChildFolder(int32_t parent, const std::string& name, int32_t index) {
  // The new folder's number is the current size, valid because emplace_back below adds exactly
  // that slot.
  auto [it, added] = byKey_.try_emplace(Key(parent, name), static_cast<int32_t>(folders_.size()));
  if (added) {
    // This runs before emplace_back, because growing folders_ may reallocate and leave
    // folders_[parent] dangling.
    folders_[parent].SubFolders.push_back({name, index});
    folders_.emplace_back();
  }
  return it->second;
}

const TOrvaneFolderTree::Folder* TOrvaneFolderTree::Find(const std::string& path) const {
  int32_t folder = 0;
  // An empty path has no components, so it yields the top level.
  for (const auto& part : Components(path)) {
    auto it = byKey_.find(Key(folder, part));
    if (it == byKey_.end()) return nullptr;
    folder = it->second;
  }
  return &folders_[folder];
}
