/*
 * Lists the drives that are present and of fixed, remote, CD-ROM or RAM-disk type, as
 * two-character roots.
 */
#include <windows.h>

#include "engine/core/vroFileScan.h"

std::vector<std::string> TvroFileScan::ScanDrives() {
  std::vector<std::string> drives;
  const DWORD present = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(present & (1u << i))) continue;
    const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    switch (GetDriveTypeA(root.c_str())) {
      case DRIVE_FIXED:
      case DRIVE_REMOTE:
      case DRIVE_CDROM:
      case DRIVE_RAMDISK:
        // GetDriveTypeA needs the root with its separator; the list drops it, so "D:\" is stored
        // as "D:".
        drives.push_back(root.substr(0, 2));
        break;
      default:
        break;
    }
  }
  return drives;
}
