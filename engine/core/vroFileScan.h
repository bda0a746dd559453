// TvroFileScan: finds the files on disk that a compress, update or move takes. File
// specifications become folder walks with name masks and attribute filters; every accepted
// entry goes to a callback (by default the scanner's own file list). The walk never enters
// symbolic links or junctions, is iterative with a depth limit, and a name without
// wildcards is looked for only in its own folder.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "engine/core/vroTypes.h"
#include "engine/core/vroWildcard.h"

enum TvroSortOptions : uint8_t { soUnsort, soByName, soByType, soBySize, soByTime, soByPath };
enum TfsScanOptions : uint8_t { soScanDir, soScanDrvs };

// One entry of the scanner's own list.
struct TFileObject {
  std::string FileName;  // the found name; empty for a folder
  std::string Path;      // the folder, ending in a separator (a folder: its own full path)
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;
  uint32_t Attr = 0;         // DOS/Windows attribute bits
  uint32_t DosDateTime = 0;  // local time
};

class TFilesList {
 public:
  // Unsorted lists append; otherwise the object goes before the first one that does not
  // compare below it.
  void Add(std::unique_ptr<TFileObject> obj, TvroSortOptions order);
  void Sort(TvroSortOptions order);
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }
  const TFileObject& operator[](size_t i) const { return *items_[i]; }

 private:
  std::vector<std::unique_ptr<TFileObject>> items_;
};

// The masks of one FileSpec group. A mask without wildcards names a file of the
// group's own folder only; masks with wildcards apply at every depth.
class TMultiMask {
 public:
  TMultiMask() = default;
  explicit TMultiMask(const std::vector<std::string>& masks);  // "" and "*.*" become "*"
  static TMultiMask FromMaskString(const std::string& commaSeparated);
  bool Matches(const std::string& name, bool inOwnFolder) const;
  bool AnyWildcards() const;
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
  std::vector<vro::TInternalMask> masks_;
  std::vector<bool> wild_;
};

// Adds `entry` (a name part) to a group's mask list. Only what is certainly covered already
// is dropped (a duplicate, anything beside "*", a plain name an existing mask matches):
// every other mask is kept.
void MergeGroupMask(std::vector<std::string>& masks, const std::string& entry);

namespace vro {
// The scanner's attribute filter over a Windows attribute word: taken when 0x2000 (not
// content indexed) or any attribute of `include` is present, and none of `exclude`.
bool PassesAttributeFilter(TvroFileAttributes include, TvroFileAttributes exclude, uint32_t attr);
}  // namespace vro

class TvroFileScan {
 public:
  using TScanCallback = std::function<bool(TvroFileScan& Sender, const std::string& Dir,
                                           plat::FileInfo& FindData)>;
  using TOnScanFileEvent = std::function<void(TvroFileScan& Sender, const std::string& FileName,
                                              int32_t FilesCount, int64_t FilesSize)>;
  using TOnFinishedEvent =
      std::function<void(TvroFileScan& Sender, int32_t FilesCount, int64_t FilesSize)>;
  using TOnDirEvent = std::function<void(TvroFileScan& Sender, const std::string& Dir)>;

  TvroFileScan();
  TvroFileScan(const TvroFileScan&) = delete;
  TvroFileScan& operator=(const TvroFileScan&) = delete;

  // ---- properties --------------------------------------------------------------------
  const std::vector<std::string>& FileSpec() const { return fileSpec_; }
  // Copies the list and clears the mask string: the scan is then driven by the FileSpec entries.
  void SetFileSpec(const std::vector<std::string>& specs);
  const std::string& RootDir() const { return rootDir_; }
  void SetRootDir(const std::string& dir);  // a separator is appended when missing
  // Comma-separated masks for a scan of RootDir (used while FileSpec was never assigned).
  const std::string& MaskString() const { return maskString_; }
  void SetMaskString(const std::string& masks) { maskString_ = masks; }
  TvroSortOptions Sorted() const { return sorted_; }
  // Re-sorts the list; raises OnFinished again when assigned and the list is not empty.
  void SetSorted(TvroSortOptions order);
  void SwitchAttribute(TvroFileAttribute a, bool on);

  bool RecurseDirs = true;
  bool IncludeHiddenDirs = false;
  TvroFileAttributes Attributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TvroFileAttributes AttributesEx{};
  TfsScanOptions ScanOptions = soScanDir;
  bool UpdateList = true;
  int32_t MaxDepth = 64;  // folders below this depth are reported to OnDepthLimit, not entered

  // ---- events and hooks --------------------------------------------------------------
  TOnScanFileEvent OnScanFile;
  TOnFinishedEvent OnFinished;
  TOnDirEvent OnRootDirChange;
  TOnDirEvent OnRecurseDir;
  TOnDirEvent OnDepthLimit;  // the folder that was not entered
  TOnDirEvent OnLinkSkipped;  // a symbolic link (or junction) the scan would have taken, passed over
  // Symbolic links are handed to Callback as they are (never followed or entered) instead
  // of being passed over: for writers that store links as links.
  bool IncludeLinks = false;
  // Gets each accepted entry; True counts a file. By default it fills the own list.
  TScanCallback Callback;
  std::function<void()> ProcessMessages;  // pumped after each entry of a recursive walk

  // ---- operation ---------------------------------------------------------------------
  void Execute();
  void Cancel() { *cancel_ = true; }
  bool Cancelled() const { return *cancel_; }
  // Lets a caller's cancel flag stop the walk (nullptr: the scanner's own flag again).
  void ShareCancelFlag(bool* flag) { cancel_ = flag ? flag : &ownCancel_; }
  int32_t FilesCount() const { return filesCount_; }
  int64_t FilesSize() const { return filesSize_; }
  const TFilesList& Files() const { return files_; }

  // The drive roots soScanDrvs walks ("X:" with fixed, remote, CD-ROM or RAM disks; none on
  // POSIX, which has no drives).
  static std::vector<std::string> ScanDrives();

 private:
  void ScanSpecGroups();
  void ScanFolder(const std::string& folder, const TMultiMask& masks);
  void Walk(const std::string& folder, const TMultiMask& masks);
  void WalkSpecsFlat();
  void TestEntry(const std::string& dir, plat::FileInfo& info, const TMultiMask* masks,
                 bool inOwnFolder);
  bool PassesAttributes(uint32_t attr) const;
  bool AddToOwnList(const std::string& dir, const plat::FileInfo& info);

  std::vector<std::string> fileSpec_;
  std::string rootDir_;
  std::string maskString_ = "*";
  TvroSortOptions sorted_ = soUnsort;
  bool ownCancel_ = false;
  bool* cancel_ = &ownCancel_;
  int32_t filesCount_ = 0;
  int64_t filesSize_ = 0;
  TFilesList files_;
};
