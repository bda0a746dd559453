#include <windows.h>
#include <shellapi.h>

#include "common/Utils.h"
#include "common/WinHandle_win.h"

namespace plat {

int SystemIconIndex(const std::string& path) {
  SHFILEINFOW info{};
  const DWORD_PTR list =
      SHGetFileInfoW(Wide(path).c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return list ? info.iIcon : 0;
}

}  // namespace plat
