#include <windows.h>

#include "common/Utf.h"
#include "engine/core/vroArchiveLock.h"

namespace vro {

// No sharing: while one handle is open every other open fails. Delete on close: the sidecar
// goes with the last handle, also when its process is killed. A sidecar whose deletion is
// pending refuses opens with "access denied" for the moment it takes; that answer counts
// as busy too.
TArchiveLock::TTry TArchiveLock::TryTake() {
  const std::u16string wide = plat::Utf8ToUtf16(path_);
  const std::wstring name(wide.begin(), wide.end());
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION
               ? TTry::Busy
               : TTry::Failed;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return TTry::Taken;
}

void TArchiveLock::Drop() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace vro
