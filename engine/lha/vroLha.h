// TUnLha: lists, tests and extracts LHA/LZH archives (atLha, atLzh and their
// self-extracting forms) on the extraction driver.
#pragma once
#include <cstdint>

#include "engine/core/vroExtract.h"
#include "engine/lha/vroLhaHeader.h"

class TUnLha : public TCustomDClass {
 public:
  TUnLha() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;

 private:
  int64_t FindStart(TStream32& archive);
  TMemberInfo MemberInfo(const vro::TLhaHeader& h) const;
};
