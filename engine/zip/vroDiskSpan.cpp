/*
 * Writes a split zip archive as a series of temporary volume files beside the archive. Call Begin
 * first. Reserve or WriteWhole place a record that must not straddle volumes, WriteSplit copies
 * data across as many volumes as it needs, and Install renames the temporary files to their final
 * names. The first volume may hold less than the others (leaveOnFirst). Anything not installed is
 * removed by Discard or the destructor.
 */
#include "engine/zip/vroDiskSpan.h"

#include <algorithm>

#include "engine/core/vroBytes.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroVolumes.h"
#include "engine/zip/vroZipRecords.h"

namespace {

constexpr int32_t kSizeTooSmall = 25298;  // "Size to small"
constexpr int32_t kTooManyVolumes = 25251;  // "Maximum volumes 999"

// Includes the trailing separator; a path without one gives an empty string.
std::string FolderPart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace

TDiskSpanObj::TDiskSpanObj(std::string archive, uint64_t volumeSize, uint64_t leaveOnFirst,
                           bool* cancel)
    : archive_(std::move(archive)), volumeSize_(volumeSize), leaveOnFirst_(leaveOnFirst),
      cancel_(cancel) {}

TDiskSpanObj::~TDiskSpanObj() { Discard(); }

void TDiskSpanObj::Discard() {
  for (TVolume& v : volumes_) {
    v.Stream.reset();  // a volume not installed goes with its stream
    // Only volumes installed by an Install that did not finish are on disk under final names, so
    // this undoes a partial set.
    if (v.Installed) vro::RemoveFile(v.Final);
  }
  volumes_.clear();
}

uint64_t TDiskSpanObj::Capacity(size_t disk) const {
  if (disk > 0) return volumeSize_;
  // With volumeSize 1000 and leaveOnFirst 300 the first volume takes 700; leaving as much as a
  // whole volume or more gives 0.
  return volumeSize_ > leaveOnFirst_ ? volumeSize_ - leaveOnFirst_ : 0;
}

uint64_t TDiskSpanObj::Room() const {
  // With no volume yet the room is 0, so the first writer opens one.
  if (volumes_.empty()) return 0;
  const uint64_t cap = Capacity(volumes_.size() - 1);
  const uint64_t used = volumes_.back().Size;
  return cap > used ? cap - used : 0;
}

void TDiskSpanObj::NextVolume() {
  if (cancel_ && *cancel_) throw E_RAISE(E_CANCELED);
  // The volume count is capped at kMaxVolumes.
  if (volumes_.size() >= static_cast<size_t>(vro::kMaxVolumes)) throw E_RAISE(kTooManyVolumes);
  TVolume v;
  const std::string folder = FolderPart(archive_);
  // The temporary file goes in the archive's folder, or "." when the path has none; the archive is
  // passed along as the second argument.
  v.Stream = std::make_unique<TTempFileStream>(folder.empty() ? std::string(".") : folder, archive_);
  v.Stream->SetCancelFlag(cancel_);
  volumes_.push_back(std::move(v));
}

void TDiskSpanObj::Begin(uint64_t wholeSize) {
  Discard();
  NextVolume();
  // The split-archive marker is written only when the data cannot fit on the first volume.
  if (wholeSize > Capacity(0)) {
    uint8_t marker[4];
    vro::Put32(marker, vro::kZipDescriptorSig);
    Write(marker, sizeof marker);
  }
}

TDiskSpanObj::TPlace TDiskSpanObj::Reserve(uint64_t n) {
  // A record larger than a whole volume can never be placed.
  if (n > volumeSize_) throw E_RAISE(kSizeTooSmall);
  if (Room() < n) NextVolume();
  // After one new volume the room can still be short only when that volume is the first, whose
  // capacity is reduced.
  if (Room() < n) throw E_RAISE(kSizeTooSmall);
  // The place is the disk index and the offset inside that volume where the record will start.
  return {static_cast<uint32_t>(volumes_.size() - 1), volumes_.back().Size};
}

void TDiskSpanObj::Write(const void* data, uint64_t n) {
  // No room check: callers reserve first, except for Begin's marker.
  TVolume& v = volumes_.back();
  v.Stream->WriteBuffer(data, static_cast<int64_t>(n));
  v.Size += n;
}

TDiskSpanObj::TPlace TDiskSpanObj::WriteWhole(const void* data, uint64_t n) {
  const TPlace at = Reserve(n);
  Write(data, n);
  return at;
}

void TDiskSpanObj::WriteSplit(TStream32& from, uint64_t n) {
  while (n > 0) {
    if (Room() == 0) NextVolume();
    // Each pass fills the current volume up to its capacity, e.g. 2500 bytes with 1000 per volume
    // and 400 left go 400, 1000, 1000, 100.
    const uint64_t part = std::min(n, Room());
    TVolume& v = volumes_.back();
    // A short copy means the source ended early.
    if (v.Stream->CopyFrom(from, static_cast<int64_t>(part)) != static_cast<int64_t>(part))
      throw E_RAISE(E_UNEXPECTEDEOF);
    v.Size += part;
    n -= part;
  }
}

std::string TDiskSpanObj::VolumeName(uint32_t disk) const {
  // The last disk takes the archive's own name; with three volumes, disks 0 and 1 get split names
  // 1 and 2.
  if (disk + 1 >= Volumes()) return archive_;
  return vro::SplitZipVolumeName(archive_, static_cast<int>(disk + 1));
}

bool TDiskSpanObj::Install(const std::function<bool(const std::string& name)>& mayReplace) {
  // If mayReplace refuses an existing file, Install returns false before anything is renamed, and
  // the temporary files stay for Discard.
  for (uint32_t d = 0; d < Volumes(); ++d) volumes_[d].Final = VolumeName(d);
  for (const TVolume& v : volumes_)
    if (v.Final != archive_ && vro::PathExists(v.Final) && !mayReplace(v.Final)) return false;
  // Every volume is on disk before the first is renamed.
  for (TVolume& v : volumes_) v.Stream->Flush();
  // The archive's own name comes last: until then an old archive is still there.
  for (TVolume& v : volumes_) {
    // Cancelling between renames throws; the volumes already marked Installed are removed later by
    // Discard.
    if (cancel_ && *cancel_) throw E_RAISE(E_CANCELED);
    v.Stream->CommitAs(v.Final);
    v.Stream.reset();
    v.Installed = true;
  }
  // Clearing the marks before the list is emptied keeps any later Discard from deleting the
  // finished set.
  for (TVolume& v : volumes_) v.Installed = false;  // the set is complete: it stays
  volumes_.clear();
  return true;
}
