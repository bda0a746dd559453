// TBlakHole: creates and updates BH archives on the update driver. New members are stored,
// deflated (zip's Deflate, method 8) or "fused" (the LZH encoder, method 3), optionally with
// traditional zip encryption; members kept from the old archive are copied byte for byte,
// renamed ones with a new header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bh/vroBhHeader.h"
#include "engine/core/vroUpdate.h"

// Message for a member whose size does not fit the header's 32-bit fields.
inline constexpr int32_t E_BH_SIZE = 25299;  // "FileSize not support for this format"

class TBlakHole : public TCustomCClass {
 public:
  TBlakHole();

  // The stored-name bytes of a member name (the OEM code page under TranslateOemChar, ANSI
  // otherwise; a folder without its closing "\"); E_BADFILENAME when a character has no
  // equivalent or the name is too long to be listed.
  std::string HeaderName(const std::string& name) const;
  int32_t CheckMemberName(const std::string& name, bool folder) const override;

 protected:
  bool PrepareWrite() override;
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override;
  void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) override;
  void CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) override;
  bool ReadFirstHeader(TStream32& old, std::string& name) override;
  bool ReadNextHeader(TStream32& old, std::string& name) override;

 private:
  // Reads the member at `pos` of the old archive into `e`; false where the members end.
  // A damaged old archive is refused (fatal), so nothing behind the damage is lost.
  bool ReadMember(TStream32& old, uint64_t& pos, THeaderEntry& e);
  bool StoresByType(const std::string& name) const;
  uint64_t readPos_ = 0;  // swRead
};
