#include "engine/core/vroFileScan.h"

// POSIX has one tree and no drive letters: there is nothing for soScanDrvs to add.
std::vector<std::string> TvroFileScan::ScanDrives() { return {}; }
