// Which members an extraction takes and which found files a compression leaves out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vro {

// True when one of the masks matches the whole of `name` ("*" also runs across "\").
bool MatchesAnyMask(const std::vector<std::string>& masks, std::string_view name);

// The FileSpec rules for member name N (stored folders included), without the ExcludeSpec
// step: an entry equal to N selects it; without `recurseDirs` the entry's folder must equal
// N's folder; with it, an entry without folder is matched against N's file name alone and
// an entry with one against the whole of N; "*.*" also selects names without extension.
bool FileSpecSelects(const std::vector<std::string>& fileSpec, std::string_view member,
                     bool recurseDirs);

// ExcludeSpec when compressing: an entry without "\" is a mask for the file name; an entry
// with one names a folder (matched against the end of the file's folder) and, unless the
// found item is a folder, a mask for the file name. `path` is the file's full path, or the
// folder's own path for a folder.
bool ExcludedWhenCompressing(const std::vector<std::string>& excludeSpec, std::string_view path,
                             bool isFolder);

}  // namespace vro
