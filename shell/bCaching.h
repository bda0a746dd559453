// The item cache: properties of archive items keyed by their whole path (archive file,
// folder inside it, name), so that listing a folder again costs one look-up per member
// instead of a dozen plug-in calls. One cache serves every archive folder of the process.
//
// Explorer runs the folders of different windows on different threads, so every operation
// takes the cache's lock. An archive's entries hold only while the archive file keeps the
// last-write time and size it had when they were stored: a changed archive starts afresh,
// so a replaced member never shows its old size, date or CRC.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

struct TNBCachedItem {
  std::string Root;
  int32_t ImageIndex = 0;
  std::string FileName;
  std::string FileType;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  double Date = 0;
  bool FileReadOnly = false, FileHidden = false, FileArchive = false, FileSystem = false;
  std::string Comment;
  std::string Method;
  std::string Ratio;
  std::string Crc;
  int32_t Cookie = 0;  // stored for folder items only
};

class TNBCache {
 public:
  // `archive` is the archive file on disk; `wholePath` the item's key within the cache.
  bool Contains(const std::string& archive, const std::string& wholePath);
  bool Load(const std::string& archive, const std::string& wholePath, TNBCachedItem& item);
  void Store(const std::string& archive, const std::string& wholePath, const TNBCachedItem& item);
  // After a member comment was edited.
  void UpdateComment(const std::string& archive, const std::string& wholePath, const std::string& comment);
  void Clear();
  size_t Count();

 private:
  struct Stamp {
    int64_t MTime = -1;
    uint64_t Size = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Archive {
    Stamp Seen;  // the file when the entries were stored
    std::unordered_map<std::string, TNBCachedItem> Items;  // by upper-cased whole path
  };
  static Stamp StampOf(const std::string& archive);
  // The archive's entries, dropped first when the file changed since they were stored.
  // Null when the archive cannot be examined (nothing is cached for it then).
  Archive* Current(const std::string& archive);

  std::mutex lock_;
  std::unordered_map<std::string, Archive> archives_;  // by upper-cased archive path
};

// The process-wide cache.
TNBCache& NBCache();
