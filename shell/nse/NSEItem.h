// The base of every item a namespace folder shows. Items are never stored by the folder:
// they travel inside their identifiers (NSEItemStream.h) and are rebuilt on demand.
// Operations whose answers are Windows structures live in the Windows layer
// (shell/nse/win/); everything here is plain data so items can be tested anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/nse/NSEItemStream.h"

class TNameSpaceExtension;  // the folder object (Windows layer)
class TShellUIObject;       // the UI object of a selection (Windows layer)

namespace nse {
constexpr uint32_t kAttrFolder = 0x20000000;  // SFGAO_FOLDER
constexpr uint32_t kIconOpen = 0x1;           // GIL_OPENICON

// What a file descriptor tells about an item; times are FILETIME values (100 ns since
// 1601, UTC), 0 for unknown.
struct TFindData {
  uint32_t attributes = 0;
  uint64_t creationTime = 0, accessTime = 0, writeTime = 0;
  uint64_t size = 0;
  std::string fileName;  // UTF-8; empty: the display name serves
};
}  // namespace nse

class TNameSpaceItem {
 public:
  virtual ~TNameSpaceItem() = default;
  virtual const char* ClassName() const = 0;
  // Published properties, base class first. `Name` is never written; `Tag` only when not 0.
  virtual void Publish(TPropertyFiler& f);
  // 16-bit comparison result for a column: negative, 0 or positive. The base answers the
  // code part of E_FAIL, as items that cannot compare do.
  virtual int16_t CompareItems(int column, const TNameSpaceItem& other) const { return 0x4005; }

  // Texts are UTF-8; `flags` are the shell's SHGDN_* display-name flags.
  virtual std::string GetDisplayName(uint32_t flags) const { return {}; }
  virtual std::string GetInfoTip() const { return {}; }
  virtual uint32_t GetAttributes() const { return 0; }  // SFGAO_* bits
  virtual std::string GetItemDetail(int column) const { return {}; }
  virtual std::string GetStorageType() const { return {}; }
  virtual std::string GetFileAttributes() const { return {}; }
  // Index of the icon in GetIconModule; `iconFlags` receives the GIL_* answer flags.
  virtual int GetIconIndex(uint32_t flags, uint32_t& iconFlags) const;
  // "*" names the system image list; empty means this library.
  virtual std::string GetIconModule() const;
  virtual int GetOverlayIndex() const { return -1; }
  virtual int GetShellIconIndex(uint32_t flags) const { return -1; }
  virtual int GetCategory(int categorizer) const { return 0; }
  virtual bool Rename(const std::string& newName) { return false; }
  virtual bool Delete() { return false; }
  virtual bool HasThumbnail() const { return true; }
  virtual bool GetFindData(nse::TFindData& data) const { return false; }
  // Contents handed out through the data object ("FileContents"); read only when asked.
  // An item either names a file holding them (an extracted copy, opened read-only) or
  // gives the bytes themselves.
  virtual bool CanProvideContents() const { return false; }
  virtual bool GetContentFile(std::string& path) const { return false; }
  virtual bool GetContents(std::string& bytes) const { return false; }
  // Whether `item` may be dropped onto this item with `effect` (1 copy, 2 move, 4 link).
  virtual bool CanAcceptItem(const TNameSpaceItem& item, uint32_t effect) const { return false; }
  // The folder object that browses into this item (a new reference), or null.
  virtual TNameSpaceExtension* CreateFolderExtension() const { return nullptr; }
  // The UI object when this item alone is selected (a new reference); `window` is the
  // owner window (an HWND). Null, the default, leaves it to the parent folder's
  // CreateUIObject with this one item.
  virtual TShellUIObject* CreateUIObject(void* window) const { return nullptr; }
  // The columns the tile view shows under the item's name (column numbers of the folder).
  virtual std::vector<int> GetTileColumns() const { return {}; }
  // Valid while a folder owns the item; the folder sets it when it rebuilds the item.
  virtual bool IsValidObject() const { return Parent != nullptr; }

  std::string Name;
  int32_t Tag = 0;
  // The folder the item was rebuilt by. Not counted: an item never outlives the call of
  // the folder that rebuilt it, and a counted parent would tie folders to their items.
  TNameSpaceExtension* Parent = nullptr;
};
