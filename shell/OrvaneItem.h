// Archive members as namespace items: files and folders of one archive folder. Their
// published properties travel in item identifiers; their plug-in and compressed file come
// from the folder object that made them (or, rebuilt elsewhere, from the archive itself).
#pragma once
#include <cstdint>
#include <string>

#include "common/BasePlugin.h"
#include "common/ComRef.h"
#include "shell/nse/NSEItem.h"

// What an item needs from its archive folder object.
class IOrvaneFolder {
 public:
  virtual ~IOrvaneFolder() = default;
  // Not counted; null when the folder holds none.
  virtual IBaseCompressedFile* FolderCompressedFile() = 0;
  virtual IBasePlugin* FolderPlugin() = 0;
  virtual std::string ArchiveFileName() const = 0;
  // This folder's path inside the archive, without leading or trailing "\".
  virtual std::string ArchiveFolderPath() const = 0;
};

// True for the archive types that are never modified (".arc", ".ace", ".arj", ".gz",
// ".rar", ".zoo"; `ext` with its dot, any case).
bool IsReadOnlyArchiveType(const std::string& ext);

class TOrvaneItem : public TNameSpaceItem {
 public:
  TOrvaneItem() = default;
  ~TOrvaneItem() override;
  TOrvaneItem(const TOrvaneItem&) = delete;
  TOrvaneItem& operator=(const TOrvaneItem&) = delete;

  void Publish(TPropertyFiler& f) override;
  int16_t CompareItems(int column, const TNameSpaceItem& other) const override;
  std::string GetDisplayName(uint32_t) const override { return FileName; }
  std::string GetInfoTip() const override { return FileName; }
  std::string GetItemDetail(int column) const override;
  int GetIconIndex(uint32_t, uint32_t& iconFlags) const override;
  std::string GetIconModule() const override { return "*"; }
  int GetShellIconIndex(uint32_t) const override { return ImageIndex; }
  int GetCategory(int categorizer) const override;
  std::string GetFileAttributes() const override { return {}; }
  bool Delete() override { return false; }
  bool IsValidObject() const override { return ValidObject && TNameSpaceItem::IsValidObject(); }

  virtual bool IsFolder() const = 0;
  // Fills the item for member `index`, from the cache when it holds the item.
  virtual void LoadFromArchive(int32_t index, const std::string& name, const std::string& root) = 0;
  // The folder object the item belongs to; sets ArchiveName from its archive file.
  void SetFolder(IOrvaneFolder* folder);
  // The folder's compressed file, else the item's own (opened on first use), or none.
  IBaseCompressedFile* CompFile() const;
  IBasePlugin* Plugin() const { return folder_ ? folder_->FolderPlugin() : nullptr; }
  // Whether the archive's type can be changed (by its extension).
  bool Modifiable() const;

  // Published, in declaration order.
  bool ValidObject = true;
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
  int32_t Cookie = 0;
  std::string ArchiveName;
  std::string WholePath;

 protected:
  // The member's date, attributes, comment, method, ratio and CRC from the compressed file.
  void ReadMemberDetails(IBaseCompressedFile& file, int32_t index);
  std::string ArchiveNameOf(IBaseCompressedFile& file) const;
  // Renames in the folder's archive and reloads the item under its new name.
  bool RenameMember(const std::string& oldPath, const std::string& newPath, const std::string& newName);

  IOrvaneFolder* folder_ = nullptr;

 private:
  mutable plat::ComRef<IBasePlugin> ownPlugin_;
  mutable plat::ComRef<IBaseCompressedFile> ownFile_;
};

class TOrvaneFileItem final : public TOrvaneItem {
 public:
  const char* ClassName() const override { return "TOrvaneFileItem"; }
  bool IsFolder() const override { return false; }
  uint32_t GetAttributes() const override;
  std::string GetStorageType() const override;
  bool CanProvideContents() const override { return true; }
  bool GetContents(std::string& bytes) const override;
  bool Rename(const std::string& newName) override;
  void LoadFromArchive(int32_t index, const std::string& name, const std::string& root) override;
};

class TOrvaneFolderItem final : public TOrvaneItem {
 public:
  const char* ClassName() const override { return "TOrvaneFolderItem"; }
  bool IsFolder() const override { return true; }
  uint32_t GetAttributes() const override;
  std::string GetStorageType() const override { return "Folder"; }
  bool Rename(const std::string& newName) override;
  void LoadFromArchive(int32_t index, const std::string& name, const std::string& root) override;
  // The folder object of this folder, through the creator the Windows folder class installs.
  TNameSpaceExtension* CreateFolderExtension() const override;
};

// Makes the folder object of a folder item (its `Root` is the folder's path); the shell
// library's Windows side installs one, elsewhere folder items open nothing.
using TOrvaneFolderCreator = TNameSpaceExtension* (*)(const TOrvaneFolderItem& item);
void SetOrvaneFolderCreator(TOrvaneFolderCreator creator);

// Registers both item classes for rebuilding from identifiers (once per process).
void RegisterOrvaneItemClasses();
