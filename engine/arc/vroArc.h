// TUnArc: lists, tests and extracts ARC and PAK archives (atArc, atPak and their
// self-extracting forms) on the extraction driver.
#pragma once
#include "engine/core/vroExtract.h"

class TUnArc : public TCustomDClass {
 public:
  TUnArc() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;
};
