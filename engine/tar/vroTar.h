// TUnTar: extraction of tar archives through the extraction driver. Entries that are not
// plain files or folders (links, devices, fifos, volume labels, sparse files) are skipped
// and reported with 26800 "Skipped File" and their kind, so nothing is ever written
// through a link and no device node is made.
#pragma once
#include <string>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroExtract.h"
#include "engine/tar/vroTarHeader.h"

class TUnTar : public TCustomDClass {
 public:
  TUnTar() = default;

 protected:
  void ExtractMembers(TStream32* archive) override;
  // The member loop over a tar stream; also runs on a tar read straight out of a gzip.
  void ExtractTarStream(vro::ByteSource& src);
  // The member name of an entry: "\" separators, a folder ending in "\", names that are
  // not UTF-8 read as OEM text when TranslateOemChar is set.
  std::string MemberName(const vro::TarEntry& e) const;
};
