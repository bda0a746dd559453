/*
 * Joins the files of a split zip set into one address space and finds how many files the set has.
 * Add appends a volume and records where it begins in the whole. ReadAt maps a whole-set offset to
 * a volume through those starts and reads across volume boundaries, and TZipVolumeStream adds a
 * position on top of ReadAt. SplitZipVolumeCount reads the last volume's end record to learn the
 * disk count.
 */
#include "engine/zip/vroZipVolumes.h"

#include <algorithm>

#include "engine/core/vroBytes.h"
#include "engine/zip/vroZipRecords.h"

namespace vro {

bool TZipVolumeSet::Add(const std::string& path) {
  auto f = std::make_unique<FileAccess>();
  if (!f->Open(path)) return false;
  // Each base is the running total so far, which keeps bases_ ascending: sizes 100 and 150 give
  // bases 0 and 100 and a total of 250.
  bases_.push_back(size_);
  size_ += f->Size();
  files_.push_back(std::move(f));
  return true;
}

size_t TZipVolumeSet::ReadAt(uint64_t off, void* buf, size_t n) {
  auto* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  // Each pass reads at most to the end of one volume, then carries on from the next volume's base.
  while (done < n && off < size_) {
    // The volume holding `off`: the last one starting at or before it.
    const size_t v = static_cast<size_t>(
        std::upper_bound(bases_.begin(), bases_.end(), off) - bases_.begin() - 1);
    // With bases 0, 100, 250 and off 150, upper_bound lands on 250, and stepping back one picks
    // volume 1, where the read starts 50 bytes in.
    const uint64_t inVol = off - bases_[v];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, files_[v]->Size() - inVol));
    const size_t got = files_[v]->ReadAt(inVol, out + done, want);
    done += got;
    off += got;
    if (got < want) break;  // a volume shorter than it was when opened
  }
  return done;
}

int64_t TZipVolumeStream::DoRead(void* buf, int64_t count) {
  if (count <= 0) return 0;
  const size_t got = set_.ReadAt(pos_, buf, static_cast<size_t>(count));
  pos_ += got;
  return static_cast<int64_t>(got);
}

int64_t TZipVolumeStream::DoSeek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0
                       : origin == soCurrent ? static_cast<int64_t>(pos_)
                                             : static_cast<int64_t>(set_.Size());
  // Positions past the end are accepted; ReadAt then returns 0 because off is not below the set's
  // size.
  if (base + offset < 0) throw E_RAISE(25293);  // "Seek error"
  pos_ = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(pos_);
}

uint32_t SplitZipVolumeCount(RandomAccess& last) {
  const uint64_t size = last.Size();
  if (size < kZipEndSize) return 0;
  // An end record with the longest possible comment fits in 22 + 65535 bytes, so only that tail is
  // read.
  const size_t window = static_cast<size_t>(std::min<uint64_t>(size, kZipEndSize + kZipMaxComment));
  std::vector<uint8_t> tail(window);
  if (!last.ReadExact(size - window, tail.data(), window)) return 0;
  // Scans backward from the last place a 22-byte record fits, so the end record nearest the end of
  // the file wins.
  for (size_t i = window - kZipEndSize + 1; i-- > 0;) {
    if (Get32(&tail[i]) != kZipEndSig) continue;
    TZipEndRecord e;
    e.Parse(&tail[i], false);
    if (i + kZipEndSize + e.CommentLength > window) continue;  // its comment must fit
    // ThisDisk counts from 0 and this is the last disk, so a value of 3 means four volumes.
    if (e.ThisDisk != 0xFFFF) return e.ThisDisk + 1u;
    // The disk number overflowed into the zip64 locator just before the record.
    const uint64_t at = size - window + i;
    uint8_t b[kZip64LocatorSize];
    if (at < kZip64LocatorSize || !last.ReadExact(at - kZip64LocatorSize, b, sizeof b) ||
        Get32(b) != kZip64LocatorSig)
      return 0;
    TZip64Locator z;
    z.Parse(b);
    return z.TotalDisks;
  }
  return 0;
}

}  // namespace vro
