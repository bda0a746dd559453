// TUnArc: lists, tests and extracts ARC and PAK archives (atArc, atPak and their
// self-extracting forms) on the extraction driver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/arc/vroArcHeader.h"
#include "engine/core/vroExtract.h"

class TUnArc : public TCustomDClass {
 public:
  TUnArc() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;

 private:
  // Members up to this size that pass a trial decode are kept in memory from it.
  static constexpr uint64_t kKeepLimit = 16u << 20;
  void Decode(TStream32& archive, const vro::TArcHeader& h, const std::string& password, vro::ByteSink& out);
  // True when the member decodes with the password to its size and CRC.
  bool Fits(TStream32& archive, const vro::TArcHeader& h, const std::string& password,
            std::vector<uint8_t>* keep);
  void ExtractMember(TStream32& archive, const vro::TArcHeader& h, TMemberInfo m);
};
