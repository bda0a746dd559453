// TUnGZip: extraction of gzip (concatenated members included) and Unix compress (".Z")
// files. When the decoded content is a tar archive and OnNestedTarFile agrees, the tar's
// members are extracted instead, read straight from the decoder.
#pragma once
#include <string>

#include "engine/tar/vroGzipHeader.h"
#include "engine/tar/vroTar.h"

class TUnGZip : public TUnTar {
 public:
  TUnGZip() = default;

  // The name the single member is extracted under: the stored original name (its last
  // component), else the archive's name without its extension, ".tgz" becoming ".tar".
  std::string GzipMemberName(const vro::GzipHeader* header) const;

 protected:
  void ExtractMembers(TStream32* archive) override;

 private:
  void ExtractGzip(TStream32& archive);
  void ExtractNestedTar(TStream32& archive);
  void ExtractCompress(TStream32& archive);
  bool WantsNestedTar(const std::string& name);
};
