// TUnZoo: lists, tests and extracts ZOO archives (atZoo) on the extraction driver.
#pragma once
#include "engine/core/vroExtract.h"

class TUnZoo : public TCustomDClass {
 public:
  TUnZoo() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;
};
