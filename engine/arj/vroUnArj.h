// TUnARJ: tests and extracts ARJ archives (atArj and the self-extracting atArjExe) on the
// extraction driver: methods 0-4, garbled members, folders and multi-volume sets.
#pragma once
#include <vector>

#include "engine/arj/vroArjHeader.h"
#include "engine/core/vroExtract.h"

class TUnARJ : public TCustomDClass {
 public:
  TUnARJ() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;

 private:
  // One stored part of a member: the whole member, or its share in one volume of a set.
  struct Part {
    vro::RandomAccess* In;
    vro::TArjHeader H;
  };
  void ExtractMember(const std::vector<Part>& parts, bool simpleGarble);
};
