// TLha: creates and updates LHA archives on the update driver. New members get level-0
// headers ("-lh5-", "-lh6-", "-lh0-", "-lhd-"); members kept from the old archive are copied
// as stored, whatever their level, and renamed ones keep their level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/lha/vroLhaHeader.h"
#include "engine/core/vroUpdate.h"

class TLha : public TCustomCClass {
 public:
  TLha();

  // Whether a member can be given this name: 0, or 25245 when even a level-2 header cannot
  // hold it.
  int32_t CheckMemberName(const std::string& name, bool folder) const override;
  // The end mark alone: one 0 byte.
  std::string EmptyArchive() const override { return std::string(1, '\0'); }
  // The new header for a member renamed in place; `raw` is its old header as read. A name
  // the old level-0 or level-1 header cannot hold moves the member to a level-2 header.
  std::vector<uint8_t> RenamedHeader(const std::vector<uint8_t>& raw, const std::string& name) const;

 protected:
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override;
  void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) override;
  void CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) override;
  void WriteDirectory(const std::vector<THeaderEntry>& list, TStream32& out) override;
  bool ReadFirstHeader(TStream32& old, std::string& name) override;
  bool ReadNextHeader(TStream32& old, std::string& name) override;

 private:
  // Longest name a level-2 header takes (its size field is 16 bits).
  static constexpr size_t kLevel2MaxName = 60000;
  // The name's bytes in a level-0 header (the OEM code page under TranslateOemChar, ANSI
  // otherwise); false when a character has no equivalent or the name is too long for it.
  bool Level0Name(const std::string& name, std::string& bytes) const;
  int64_t MembersStart(TStream32& old);
  // Reads the header at the stream's position; false at the end mark. On success the stream
  // is positioned after the member's data and `e` describes it (raw header in e.Header).
  bool ReadMember(TStream32& old, THeaderEntry& e);
  bool StoresByType(const std::string& name) const;
  // Encodes `size` bytes of `src` after the header at `dataStart`; false when the result
  // would not be smaller than the source (the caller stores it then).
  bool Encode(vro::TLhaHeader& h, TStream32& src, uint64_t size, TStream32& out);
  void Store(vro::TLhaHeader& h, TStream32& src, uint64_t size, TStream32& out);
};
