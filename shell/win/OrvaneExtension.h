// TOrvaneExtension: the folder object Explorer gets for an archive file and for every
// folder inside it. The folders of one archive share one compressed file (TOrvaneArchive),
// opened by the first of them and closed when the last lets go.
#pragma once
#include <memory>
#include <string>

#include "shell/OrvaneFolder.h"
#include "shell/OrvaneItem.h"
#include "shell/nse/win/FormNameSpaceExtension.h"

class TOrvaneExtension final : public TFormNameSpaceExtension, public IOrvaneFolder {
 public:
  // A folder `folderPath` inside the archive ("" for the archive's top level).
  explicit TOrvaneExtension(std::string folderPath = {});
  const char* ClassName() const override { return "TOrvaneExtension"; }

  // The extension every archive folder object reports as its file type (without dot);
  // the class factories set it while they collect their registration data.
  static void SetCurrentExtension(const std::string& ext);
  static std::string CurrentExtension();

  // ---- application operations ----
  bool GetFirstRegularItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD flags) override;
  bool GetNextRegularItem(const TNameSpaceItem& current, std::unique_ptr<TNameSpaceItem>& next, DWORD flags,
                          uintptr_t& cookie) override;
  bool GetFirstFolderItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD flags) override;
  bool GetNextFolderItem(const TNameSpaceItem& current, std::unique_ptr<TNameSpaceItem>& next, DWORD flags,
                         uintptr_t& cookie) override;
  std::string GetColumnTitle(int column) const override { return orv::OrvaneColumnTitle(column); }
  int GetColumnWidth(int column) const override { return orv::OrvaneColumnWidth(column); }
  bool GetDefaultColumnStateOp(UINT column, SHCOLSTATEF& state) const override;
  uint32_t GetAttributes() const override;
  std::string GetDisplayName(uint32_t flags) const override;
  int GetJunctionPoint() const override { return 0; }
  int GetIconIndex() const override { return 0; }
  std::string GetFileType() const override { return CurrentExtension(); }
  std::string GetFileExtension() const override;
  std::string GetWebPage() const override { return "folder.htt"; }
  std::string GetHelpFile() override;  // "Orvane.chm" beside the library
  // One trial page, "Test It" (TOV_PropSheetForm).
  int GetPropertyPageCount() override { return 1; }
  std::string GetPropertyPageTitle(int) override { return "Test It"; }
  TPropSheetFormClass GetPropertySheetClass() override;
  // The task pane's other places: My Documents, My Computer, My Network Places and the
  // launcher program beside this library.
  nse::Pidl GetRelatedPlaces(int index) override;
  void OnSetPidl() override;
  TNameSpaceExtension* CreateFolder(const TNameSpaceItem& item) override;
  TNameSpaceExtension* BindToFolder(const TNameSpaceItem& item) override;
  // The archive's UI object for a selection of this folder (TOrvaneUIObject).
  TShellUIObject* CreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner) override;
  bool OnCreate(HWND view) override;
  bool OnDestroy(HWND view) override;

  // Category titles for the framework's categorizers.
  bool CanCategorizeOn(int categorizer) const override { return orv::OrvaneCanCategorizeOn(categorizer); }
  std::string GetCategoryName(int categorizer, int number) const override {
    return orv::OrvaneCategoryName(categorizer, number);
  }

  // Files dropped from outside: whether the drop can copy them in, and the drop itself
  // (one add operation, then the view is refreshed). Read-only archive types refuse.
  bool CanAcceptDrop(size_t fileCount) const;
  bool DropFiles(const std::vector<std::string>& names);
  // The folder's drop target hands such files over here: they are added as copies.
  DWORD QueryDropFiles(const std::vector<std::string>& files, DWORD effect) override {
    return CanAcceptDrop(files.size()) && effect != DROPEFFECT_LINK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  bool DropFiles(const std::vector<std::string>& files, DWORD) override { return DropFiles(files); }

  // ---- IOrvaneFolder ----
  IBaseCompressedFile* FolderCompressedFile() override;
  IBasePlugin* FolderPlugin() override;
  std::string ArchiveFileName() const override { return archiveFile_; }
  std::string ArchiveFolderPath() const override { return folderPath_; }

  // The archive shared with the folder's parent or root (when this folder holds none).
  void AdoptParentArchive(TNameSpaceExtension* folder);
  // Finds the plug-in and compressed file; `load` also reads the archive's listing.
  void OpenArchiveFile(bool load);
  std::string ExpandFolderMembers(const std::string& path);

 private:
  ~TOrvaneExtension() override;
  bool NextItem(bool folders, std::unique_ptr<TNameSpaceItem>& out, uintptr_t& cookie);
  bool StartPass(bool folders, std::unique_ptr<TNameSpaceItem>& out, uintptr_t& cookie);
  void RefreshView();

  std::string archiveFile_;
  std::string folderPath_;
  std::shared_ptr<orv::TOrvaneArchive> archive_;
  std::shared_ptr<const TOrvaneFolderTree> tree_;  // of the current pass
  HWND viewWindow_ = nullptr;
  HWND uiWindow_ = nullptr;   // the owner of the last UI object
  std::string displayPath_;   // the folder's display name when that UI object was made
};
