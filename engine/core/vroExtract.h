// TCustomDClass: the extraction driver every reader derives from. It opens the archive,
// runs the format's member loop and, for each member the loop hands it, takes the fixed
// steps: begin, overwrite decision, password, output, data, close, end.
//
// Member data never lands on an existing file before it is proven good: it is written to a
// temporary name beside the target and renamed over the target only after its size and CRC
// pass, so a failed member leaves the existing file untouched and is not counted. Members
// read from a stream whose own check comes only after them all (a tar inside a gzip) wait
// under their temporary names for that check as well (HoldVerdicts).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroStreams.h"


// What the format knows of the member it hands to the driver.
struct TMemberInfo {
  std::string Name;           // stored name, "\" separators; a folder ends in "\"
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;  // checked against the bytes written when SizeKnown
  bool SizeKnown = true;
  uint32_t CRC = 0;           // stored check value
  int CrcBits = 32;           // 32, 16, or 0 when the format stores none
  TDateTime Date = 0;
  uint32_t Attr = 0;          // DOS attributes (0x10 folder)
  uint32_t UnixMode = 0;      // permission bits a Unix host stored (0: none); applied on POSIX
  bool Encrypted = false;
  bool EncryptionSupported = true;
  bool IsFolder() const { return (Attr & 0x10) || (!Name.empty() && Name.back() == '\\'); }
};

class TCustomDClass : public TZipCommon {
 public:
  TCustomDClass() = default;
  ~TCustomDClass() override;

  int32_t Extract();  // members extracted
  int32_t Test();     // members tested (decoded and checked, nothing stored)

  // Targets of the other output modes (OutputMode).
  TStream32* OutStream = nullptr;   // eoStream
  TStream32* OutStream2 = nullptr;  // eoStream2
  std::string AppendFileName;       // eoAppendFile: written at its end
  uint8_t* OutMemory = nullptr;     // eoMemory: the write position advances by each block
  size_t OutMemorySize = 0;

  // The password that opened the last member whose encryption header was checked ("" when
  // none was): a copy written back in its place is encrypted the same way.
  const std::string& UsedPassword() const { return usedPassword_; }

 protected:
  // The format's member loop: reads the headers from `archive` (nullptr for the types read
  // through outside decoder libraries), selects members with IsMemberSelected and calls
  // ProcessMember for each selected one. The frame's default reports 25244.
  virtual void ExtractMembers(TStream32* archive);

  // Decodes the member's data into the sink; throws E_RAISE on damaged data.
  using TDecodeFn = std::function<void(vro::ByteSink& out)>;
  // Tells whether a password fits the member's encryption header (and keys the cipher).
  using TPasswordCheck = std::function<bool(const std::string& password)>;

  // The per-member steps in their fixed order. True when the member was extracted (or
  // tested) and its check passed; the member then counts. False while its verdict is held.
  bool ProcessMember(const TMemberInfo& m, const TDecodeFn& decode,
                     const TPasswordCheck& checkPassword = {});

  TStream32* ArchiveStream() { return archive_.get(); }

  // For members decoded from a stream that is checked only at its end: from here on a
  // member that passes its own checks is written but neither put in place, counted nor
  // ended (OnEnd) until SettleHeldMembers gives the stream's verdict. A member that fails
  // its own checks fails at once, as always.
  void HoldVerdicts() { holding_ = true; }
  // Good: every held member replaces its target, counts and ends as passed. Otherwise each
  // one fails: its temporary file goes, and it ends as failed (OnEnd, or 25151 without
  // one). Cancelled: each goes with a 25443 report, as a member cancelled during its data.
  // Stops holding.
  void SettleHeldMembers(bool good);

 private:
  struct HeldMember {
    std::string Name, Temp, Target;  // Temp and Target only for eoFiles
    int64_t MTime = 0;
    uint32_t Attr = 0;
    uint32_t UnixMode = 0;
    bool Stamped = false;
  };
  int32_t Run(TExtractOutput mode);
  bool DecideOverwrite(std::string& target);
  bool ObtainPassword(const TMemberInfo& m, const TPasswordCheck& check);
  void SkipProgress(const TMemberInfo& m);
  bool WriteMember(const TMemberInfo& m, const std::string& target, const TDecodeFn& decode,
                   bool& passed);
  bool CreateMemberFolder(const std::string& target);
  // The member's verdict: OnEnd, or 25151 for a failed member when there is none.
  void EndMember(const std::string& name, bool passed);
  // Renames the proven temporary file over the target; false after a 25138 report.
  bool PlaceMember(const HeldMember& h);
  // Removes what is still held without a verdict (an operation ended by a fatal error).
  void DropHeldMembers();

  std::unique_ptr<TFileStream32> archive_;
  bool ascii_ = false;  // AsciiTranslation, honoured only for atGZip and atMsGZ
  std::string lastFolder_;  // the folder the previous member went to, known to exist
  std::string usedPassword_;
  bool holding_ = false;
  std::vector<HeldMember> held_;
};
