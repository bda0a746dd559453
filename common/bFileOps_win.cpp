/*
 * Finds a named RCDATA resource in the module that holds this code, which can be a DLL loaded into
 * another process.
 */
#include <windows.h>

#include <string>

#include "common/WinHandle_win.h"

namespace plat {

bool FindModuleResource(const std::string& name, std::string& bytes) {
  HMODULE self = nullptr;
  // The address of this very function identifies the module, and the reference count is left
  // unchanged, so there is no handle to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&FindModuleResource), &self))
    return false;
  const std::wstring w = Wide(name);
  HRSRC info = FindResourceW(self, w.c_str(), reinterpret_cast<LPCWSTR>(RT_RCDATA));
  if (!info) return false;
  HGLOBAL data = LoadResource(self, info);
  const void* p = data ? LockResource(data) : nullptr;
  if (!p) return false;
  bytes.assign(static_cast<const char*>(p), SizeofResource(self, info));
  return true;
}

}  // namespace plat
