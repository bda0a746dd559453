#include "common/Library.h"

namespace plat {
bool FindBuiltinLibrary(const std::string& name, std::map<std::string, void*>& symbols);

Library::Library(const std::string& name) {
  if (IsLibraryMissing(name)) return;
  loaded_ = FindBuiltinLibrary(name, builtin_);
}

Library::~Library() = default;

void* Library::Symbol(const std::string& name) const {
  auto it = builtin_.find(name);
  return it == builtin_.end() ? nullptr : it->second;
}

}  // namespace plat
