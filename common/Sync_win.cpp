#include "common/Sync.h"

#include <windows.h>

#include "common/WinHandle_win.h"

namespace plat {

NamedMutex::NamedMutex(const std::string& name) : name_(name) {
  if (!name.empty()) handle_ = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
}

NamedMutex::~NamedMutex() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool NamedMutexExists(const std::string& name) {
  if (name.empty()) return false;
  // SYNCHRONIZE is the least right that proves existence; access denied proves it too.
  FileHandle h(OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str()));
  return h.valid() || GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace plat
