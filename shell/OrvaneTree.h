// The folder tree of one archive, built once from the plug-in's flat member list so that
// listing any folder costs in proportion to that folder's own entries.
//
// Folder names compare case-insensitively (letters a..z, as the folder listing always has)
// in both the folders and the files of a folder: docs\b.txt shows under a folder listed as
// "Docs". Empty path components ("\", "a\\b") and "." (tar's "./data\x") are ignored.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TOrvaneFolderTree {
 public:
  struct Entry {
    std::string Name;   // one path component, as first seen
    int32_t Index = 0;  // member index: the file itself, or the first member that revealed the folder
  };
  struct Folder {
    std::vector<Entry> SubFolders;  // in order of first appearance
    std::vector<Entry> Files;       // in member order
  };

  // Member names as the plug-in gives them ("\" separators, folders end in "\").
  explicit TOrvaneFolderTree(const std::vector<std::string>& memberNames);

  // The folder at path R inside the archive ("" for the top, "docs\old"; a leading or
  // trailing "\" is ignored). Null when the archive has no such folder.
  const Folder* Find(const std::string& path) const;
  size_t FolderCount() const { return folders_.size(); }

 private:
  int32_t ChildFolder(int32_t parent, const std::string& name, int32_t index);

  std::vector<Folder> folders_;  // [0] is the top level
  // (parent folder, upper-cased name) -> folder number
  std::unordered_map<std::string, int32_t> byKey_;
};

// Upper-cases the letters a..z only, as folder names are compared.
std::string UpperAscii(std::string s);
