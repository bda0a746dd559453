// What the archive folder object answers without Windows: its columns and category names,
// the archive behind a folder's path, the member list under a folder, the add operation a
// drop of files becomes, and the compressed file that the folders of one archive share.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/BasePlugin.h"
#include "common/ComRef.h"
#include "shell/OrvaneTree.h"

namespace orv {

constexpr int kOrvaneColumnCount = 10;
// "Name", "Type" ... "Crc"; "" past the last column (which is how the view counts them).
std::string OrvaneColumnTitle(int column);
// 16 (shown) for the first six columns, 128 (offered in the column chooser) for the rest.
uint32_t OrvaneColumnState(int column);
// Starting widths in characters. A view that is told nothing (Wine's) makes its columns
// 0 pixels wide, which shows an empty list.
int OrvaneColumnWidth(int column);
bool OrvaneCanCategorizeOn(int categorizer);
// The group title of category `number` (as the items number them) of a categorizer.
std::string OrvaneCategoryName(int categorizer, int number);

// A folder inside an archive ("...\x.zip\docs\img") names its archive ("...\x.zip"): drop
// components while the name has no extension and dropping still changes it.
std::string NormaliseArchiveFileName(std::string name);

// Every member name starting with `path` (exact, case included), each followed by CR LF,
// in member order.
std::string ExpandFolderMembers(IBaseCompressedFile& file, const std::string& path);

// Files dropped onto an archive folder: one folder is added with AddFolder, one file with
// AddFiles, several names with one AddItems of the names joined by ";". False (nothing
// asked) when no name was dropped.
bool AddDroppedFiles(IBaseCompressedFile& file, const std::string& archiveFile,
                     const std::string& archiveFolder, const std::vector<std::string>& names);

// The plug-in and compressed file of one archive, shared by the folder objects browsing it.
// The archive is closed when the last of them lets go (a child folder may still be
// listing when its parent's view goes away), and never while one of its calls runs:
// every call on the compressed file goes through Use, which also keeps the folders of
// different Explorer windows (threads) from calling it at the same time.
class TOrvaneArchive {
 public:
  TOrvaneArchive(plat::ComRef<IBasePlugin> plugin, plat::ComRef<IBaseCompressedFile> file);
  ~TOrvaneArchive();
  TOrvaneArchive(const TOrvaneArchive&) = delete;
  TOrvaneArchive& operator=(const TOrvaneArchive&) = delete;

  // Runs f(IBaseCompressedFile&) alone; a call made from inside another on the same
  // thread (a window's message loop) gets through and is the plug-in's to refuse.
  template <class F>
  auto Use(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return f(*file_.Get());
  }
  IBasePlugin* Plugin() const { return plugin_.Get(); }
  // The folder tree of the current listing: built once per load (or after Invalidate, or
  // when the member count moved), shared by every folder of the archive.
  std::shared_ptr<const TOrvaneFolderTree> Tree();
  // The archive changed: the next Tree() reads the member list again.
  void Invalidate();
  // Not counted, for calls that go through Use anyway or only identify the object.
  IBaseCompressedFile* File() const { return file_.Get(); }

 private:
  std::recursive_mutex mutex_;
  std::shared_ptr<const TOrvaneFolderTree> tree_;
  int32_t treeCount_ = -1;
  plat::ComRef<IBasePlugin> plugin_;
  plat::ComRef<IBaseCompressedFile> file_;
};

// The archive of `archiveFile` (already normalised) through the plug-in for its extension,
// loaded (OpenArchive) when `load` is set. Null when the name has no extension or no
// plug-in handles it. A plug-in manager failure is logged as "forcePlugComp : <text>" and
// passed on.
std::shared_ptr<TOrvaneArchive> OpenOrvaneArchive(const std::string& archiveFile, bool load);
// Loads an archive that was opened without loading, or whose listing was closed.
void LoadOrvaneArchive(TOrvaneArchive& archive, const std::string& archiveFile);

}  // namespace orv
