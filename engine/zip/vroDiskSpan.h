// TDiskSpanObj: writes a zip archive as a split set of numbered volumes (x.z01, x.z02 ...
// x.zip, the last volume keeping the archive's name), the layout Info-ZIP and 7-Zip read.
// Volumes are written as temporary files beside the archive (TTempFileStream) and renamed
// into place only once the whole set is complete, so a failure leaves neither a partial set nor a changed
// archive behind.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroStreams.h"

class TDiskSpanObj {
 public:
  // volumeSize: the most bytes one volume holds; leaveOnFirst: bytes kept free on the first.
  TDiskSpanObj(std::string archive, uint64_t volumeSize, uint64_t leaveOnFirst, bool* cancel);
  ~TDiskSpanObj();  // removes every volume not installed
  TDiskSpanObj(const TDiskSpanObj&) = delete;
  TDiskSpanObj& operator=(const TDiskSpanObj&) = delete;

  // Where a record lies: its disk (0-based) and its offset on that disk.
  struct TPlace {
    uint32_t Disk = 0;
    uint64_t Offset = 0;
  };

  // Starts the set. An archive of wholeSize bytes that does not fit on the first volume
  // opens with the split marker "PK" 07 08.
  void Begin(uint64_t wholeSize);
  // Makes room for a record that must not be cut (headers, end records): a new volume is
  // started when the rest of the current one is too small. Throws 25298 ("Size to small")
  // when even an empty volume cannot hold it.
  TPlace Reserve(uint64_t n);
  // Writes a record whole (Reserve, then the bytes) and answers where it lies.
  TPlace WriteWhole(const void* data, uint64_t n);
  // Member data: fills the current volume and goes on in the next ones.
  void WriteSplit(TStream32& from, uint64_t n);
  void Write(const void* data, uint64_t n);

  uint32_t Volumes() const { return static_cast<uint32_t>(volumes_.size()); }
  // The final name of volume `disk` (0-based) in a set of Volumes() volumes.
  std::string VolumeName(uint32_t disk) const;
  // Installs the set: volumes whose names are taken by existing files (other than the
  // archive itself) are offered to mayReplace first; one refused installs nothing (false).
  // The archive's own name is installed last, so an old archive stays until the rest is in
  // place; on a failure the volumes installed so far are removed again.
  bool Install(const std::function<bool(const std::string& name)>& mayReplace);

 private:
  struct TVolume {
    std::string Final;
    std::unique_ptr<TTempFileStream> Stream;
    uint64_t Size = 0;
    bool Installed = false;
  };
  uint64_t Capacity(size_t disk) const;
  uint64_t Room() const;
  void NextVolume();
  void Discard();

  std::string archive_;
  uint64_t volumeSize_;
  uint64_t leaveOnFirst_;
  bool* cancel_;
  std::vector<TVolume> volumes_;
};
