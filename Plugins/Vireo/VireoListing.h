// The compressed-file object's member records and the listing cache file (Vireo.ini)
// that answers repeated opens of one archive on one thread without reading it again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One listed member (the values the contract's getters hand out).
struct TFile {
  int32_t ImageIndex = 0;
  std::string FileName;          // "\" separators, folders end with "\"
  std::string FileType;
  uint64_t CompressedSize = 0;   // the getters hand out the low 32 bits (Cardinal)
  uint64_t UncompressedSize = 0;
  double Date = 0;               // TDateTime, local
  uint16_t Attributes = 0;       // low word of the stored attributes
  std::string Method;
  std::string Ratio;             // "NN%"
  std::string Crc;               // unsigned decimal
  // Known only when the listing came from the archive (the cache file has no line for it).
  bool Encrypted = false;
};

using TListing = std::vector<TFile>;

// The cache file: line 1 the archive name as given, line 2 its last-write time (local
// TDateTime), line 3 the writing thread, line 4 the member count, then ten lines per
// member. An empty path switches the cache off.
class TListingCache {
 public:
  explicit TListingCache(std::string path = DefaultPath()) : path_(std::move(path)) {}

  // The library's own path with the extension ".ini".
  static std::string DefaultPath();
  const std::string& Path() const { return path_; }

  enum class Lookup { Miss, Loaded, OtherThread };
  // Miss: no cache, another archive, a different last-write time or an unreadable file
  // (a stale one is deleted). OtherThread: the cache was written by another thread and
  // has been deleted. Loaded: `out` holds the listing.
  Lookup Load(const std::string& archive, double lastWrite, uint32_t thread, TListing& out) const;
  // Writes the listing; names that would break the line format leave no cache at all.
  bool Save(const std::string& archive, double lastWrite, uint32_t thread, const TListing& l) const;
  void Delete() const;

 private:
  std::string path_;
};

// Last-write time of a file as a local TDateTime, sub-second part included; 0 when missing.
double FileLastWriteLocal(const std::string& path);
