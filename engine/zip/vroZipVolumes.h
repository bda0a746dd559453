// Split zip sets (numbered files x.z01, x.z02 ... x.zip) read as one archive. Writers of
// such sets store every offset relative to the volume it lies on, so the set is presented
// as the volumes laid end to end and the directory reader turns (disk, offset) pairs into
// positions in that whole through the volumes' start positions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroError.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/core/vroStreams.h"

namespace vro {

class TZipVolumeSet final : public RandomAccess {
 public:
  // Appends the next volume; false when it cannot be opened.
  bool Add(const std::string& path);
  size_t Count() const { return files_.size(); }
  // Where each volume starts in the whole (index = disk number, from 0).
  const std::vector<uint64_t>& Bases() const { return bases_; }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  std::vector<std::unique_ptr<FileAccess>> files_;
  std::vector<uint64_t> bases_;
  uint64_t size_ = 0;
};

// A split set read as one stream (the writers copy carried-over members from it).
class TZipVolumeStream final : public TStream32 {
 public:
  explicit TZipVolumeStream(TZipVolumeSet& set) : set_(set) {}
  int64_t Size() override { return static_cast<int64_t>(set_.Size()); }
  void SetSize(int64_t) override { throw E_RAISE(E_STREAM); }

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void*, int64_t) override { throw E_RAISE(E_STREAM); }
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

 private:
  TZipVolumeSet& set_;
  uint64_t pos_ = 0;
};

// The number of volumes the last volume's end record states (its own disk number + 1, or
// the zip64 locator's disk count); 0 when no end record is found in its tail.
uint32_t SplitZipVolumeCount(RandomAccess& last);

}  // namespace vro
