#include "common/Library.h"

#include <windows.h>

#include "common/WinHandle_win.h"

namespace plat {

Library::Library(const std::string& name) {
  if (IsLibraryMissing(name)) return;
  // No error box for a missing DLL: callers report it in their own words.
  const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handle_ = LoadLibraryW(Wide(name).c_str());
  SetErrorMode(old);
  loaded_ = handle_ != nullptr;
}

Library::~Library() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::Symbol(const std::string& name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}

}  // namespace plat
