// TUUDecode: extraction of uuencoded, xxencoded and Base64 (MIME or "begin-base64")
// attachments, every file of the text in turn. A multi-volume set (mode "999") goes on in
// the volumes that follow, named by NextVolumeName and offered to OnNextVolume.
#pragma once
#include <cstdint>
#include <string>

#include "engine/codec/UUDecode.h"
#include "engine/core/vroExtract.h"

class TUUDecode : public TCustomDClass {
 public:
  TUUDecode() = default;
  TDecodeMethod Algorithm = uudecode;  // used when a file's lines fit uu and xx alike
  int32_t MaxHeaderLines = 100;
  TNextVolumeName NextVolumeName = nvChangeExt;
  int32_t VolumeStartNum = 0;  // number of the first volume when its name carries none (at most 10)
  bool VolumeLongFilenames = false;

 protected:
  void ExtractMembers(TStream32* archive) override;
};

namespace vro {
// The volume after `current` in a multi-volume set. Digits that end the extension
// (nvChangeExt) or the name before it (nvChangeFilename) count up, keeping their width
// ("x.uu1" -> "x.uu2", "part09.uue" -> "part10.uue"); without such digits the volume's
// number (startNum + index, index 1 for the second volume) takes their place: the whole
// extension as three digits, or digits appended to the name, which is cut to keep eight
// characters unless longNames is set.
std::string UUNextVolumeName(const std::string& current, TNextVolumeName how, int startNum, int index,
                             bool longNames);
}  // namespace vro
