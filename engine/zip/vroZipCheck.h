// TZipCheck: tests an archive of any readable type with the matching reader in test mode
// and reports each member's result through OnStatus. Nothing is ever written to disk.
#pragma once
#include <cstdint>

#include "engine/core/vroBase.h"

class TZipCheck : public TZipCommon {
 public:
  TZipCheck() = default;
  // Members tested; 0 after a fatal report (25244 for a type no reader tests, 25270 when
  // OnStatus is not assigned).
  int32_t CheckArchive();

  // Required: the name of each member tested and whether its check passed.
  TOnEnd OnStatus;
};
