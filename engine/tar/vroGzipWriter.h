// TGZip: compresses every selected file into a gzip file of its own (RFC 1952: the name
// stored, the modification time, raw Deflate at the level of DeflateType). A target is
// written aside and renamed into place, so a failure leaves no half file and never harms
// an existing one; a target that would be the source itself is refused.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/vroUpdate.h"

enum TGZipExt : uint8_t { exNone, exAppendGZ, exUnderScore };

class TGZip : public TCustomCClass {
 public:
  TGZip();
  TGZipExt Extension = exAppendGZ;
  // Where the gzip files go; empty: the archive's folder, else the current folder.
  std::string OutputDir;

  // The gzip file's name for a source file name (no folder) under Extension.
  std::string TargetName(const std::string& sourceName) const;

 protected:
  int32_t RunOperation() override;

 private:
  std::string OutputFolder() const;
  bool CompressOne(const TFoundFile& f, const std::string& folder);
  // Settles an existing target through OnFileExists; false to skip the file.
  bool SettleExisting(std::string& target, const std::string& source);
};
