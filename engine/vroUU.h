// TUUDecode: extraction of uuencoded, xxencoded and Base64 (MIME or "begin-base64")
// attachments, every file of the text in turn.
#pragma once
#include <cstdint>

#include "engine/codec/UUDecode.h"
#include "engine/vroExtract.h"

class TUUDecode : public TCustomDClass {
 public:
  TUUDecode() = default;
  TDecodeMethod Algorithm = uudecode;  // used when a file's lines fit uu and xx alike
  int32_t MaxHeaderLines = 100;
  TNextVolumeName NextVolumeName = nvChangeExt;
  int32_t VolumeStartNum = 0;
  bool VolumeLongFilenames = false;

 protected:
  void ExtractMembers(TStream32* archive) override;
};
