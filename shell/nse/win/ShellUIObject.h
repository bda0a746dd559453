// The UI object of a selection in a namespace folder: context menu, data object (drag and
// drop, clipboard), info tip and property-sheet entry points. TVirtualShellUIObject holds
// the shell interfaces, each a guarded call of one overridable operation; TShellUIObject
// implements those operations on top of the folder's items. An application derives from
// TShellUIObject to add menus (AddMenus) and behaviour (OnDelete, OnProperties ...).
#pragma once
#include <shlwapi.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/nse/win/NameSpaceExtension.h"
#include "shell/nse/win/RegKeyArray.h"

// The framework's own menu-callback interface: the default folder menu's callback
// forwards its messages to the data object through it.
struct IDefMenuCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

namespace nse {
inline constexpr IID kIID_IDefMenuCallback = {0x094AE334, 0xF58B, 0x417F, {0x8B, 0xE8, 0x3A, 0xF4, 0xA4, 0x74, 0xC9, 0x16}};
inline constexpr IID kIID_IQueryInfo = {0x00021500, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IQueryAssociations = {0xC46CA590, 0x3C3F, 0x11D2, {0xBE, 0xE6, 0x00, 0x00, 0xF8, 0x05, 0xCA, 0x57}};

// The callback given to the system's default folder menu (CDefFolderMenu_Create2).
HRESULT CALLBACK DefMenuCallback(IShellFolder* folder, HWND owner, IDataObject* data, UINT msg, WPARAM wParam,
                                 LPARAM lParam);

// The number of a clipboard format, through the application object's table (NamespaceApp.h).
CLIPFORMAT ClipFormat(const wchar_t* name);
inline constexpr const wchar_t* kClassIdFormat = L"DUVOZI_ClassId";

// "prop:" and the tile columns as property keys of the framework's column format
// ("{E47C193C-9E51-4fd9-A973-CF0AB51C8D71} <n>"), separated by ";".
std::wstring TileInfo(const std::vector<int>& columns);

// A member name made fit for a file descriptor: no drive, no leading separator, no "." or
// ".." component, backslashes only, and at most `maxChars` characters.
std::wstring SafeDescriptorName(const std::wstring& name, size_t maxChars = MAX_PATH - 1);
}  // namespace nse

class TShellUIObject;

// A menu the UI object merges into a shell menu. Items get command ids in list order
// (relative to the menu's first id); separators take an id too, so ids stay positional.
class TContextMenu {
 public:
  struct Item {
    std::string caption;  // empty: a separator
    std::string help;
    std::string verb;
    int tag = 0;
    bool enabled = true;
    bool isDefault = false;
    std::function<void()> onClick;
  };

  explicit TContextMenu(TShellUIObject& owner, UINT flags = 0) : owner_(owner), flags_(flags) {}
  virtual ~TContextMenu() = default;
  virtual std::string Verb(UINT id) const;
  virtual std::string HelpText(UINT id) const;
  // By verb when `verb` is not null, else by relative command id; true when handled.
  virtual bool Invoke(UINT id, const char* verb) = 0;

  void AddItem(Item item) { items_.push_back(std::move(item)); }
  void AddSeparator() { items_.push_back(Item{}); }
  const std::vector<Item>& Items() const { return items_; }

 protected:
  const Item* At(UINT id) const { return id < items_.size() ? &items_[id] : nullptr; }
  TShellUIObject& owner_;
  UINT flags_;
  std::vector<Item> items_;
};

// Items with click handlers; the verb of an item is "DM_" and its command id.
class TComponentContextMenu : public TContextMenu {
 public:
  using TContextMenu::TContextMenu;
  std::string Verb(UINT id) const override;
  bool Invoke(UINT id, const char* verb) override;
};

// The standard verbs (explore, open, properties, delete, rename, copy, cut, paste, paste
// shortcut), chosen from the attributes of the selection.
class TDefaultContextMenu : public TContextMenu {
 public:
  enum Tag { tgExplore = 1, tgOpen, tgProperties, tgDelete, tgRename, tgFind, tgCopy, tgCut, tgPaste, tgPasteLink };
  using TContextMenu::TContextMenu;
  void FillMenu();
  bool Invoke(UINT id, const char* verb) override;

 private:
  void Add(Tag tag, bool enabled = true, bool isDefault = false);
  bool InvokeTag(int tag);
};

class TVirtualShellUIObject : public IDataObject,
                              public IContextMenu3,
                              public IQueryInfo,
                              public IObjectWithSite,
                              public IShellExtInit,
                              public IShellPropSheetExt,
                              public IExternalConnection,
                              public IDataObjectAsyncCapability,
                              public IQueryAssociations,
                              public IDefMenuCallback {
 public:
  TVirtualShellUIObject(const TVirtualShellUIObject&) = delete;
  TVirtualShellUIObject& operator=(const TVirtualShellUIObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // IDataObject
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override;
  // IContextMenu, IContextMenu2, IContextMenu3
  HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
  HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR id, UINT type, UINT*, CHAR* name, UINT size) override;
  HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE HandleMenuMsg2(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // IQueryInfo
  HRESULT STDMETHODCALLTYPE GetInfoTip(DWORD flags, WCHAR** tip) override;
  HRESULT STDMETHODCALLTYPE GetInfoFlags(DWORD* flags) override;
  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override;
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** out) override;
  // IShellExtInit, IShellPropSheetExt
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) override;
  HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE add, LPARAM param) override;
  HRESULT STDMETHODCALLTYPE ReplacePage(EXPPS, LPFNSVADDPROPSHEETPAGE, LPARAM) override;
  // IExternalConnection
  DWORD STDMETHODCALLTYPE AddConnection(DWORD type, DWORD) override;
  DWORD STDMETHODCALLTYPE ReleaseConnection(DWORD type, DWORD, BOOL lastReleaseCloses) override;
  // IDataObjectAsyncCapability
  HRESULT STDMETHODCALLTYPE SetAsyncMode(BOOL) override;
  HRESULT STDMETHODCALLTYPE GetAsyncMode(BOOL* async) override;
  HRESULT STDMETHODCALLTYPE StartOperation(IBindCtx*) override;
  HRESULT STDMETHODCALLTYPE InOperation(BOOL*) override;
  HRESULT STDMETHODCALLTYPE EndOperation(HRESULT, IBindCtx*, DWORD) override;
  // IQueryAssociations
  HRESULT STDMETHODCALLTYPE Init(ASSOCF, LPCWSTR, HKEY, HWND) override;
  HRESULT STDMETHODCALLTYPE GetString(ASSOCF, ASSOCSTR, LPCWSTR, LPWSTR, DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetKey(ASSOCF, ASSOCKEY, LPCWSTR, HKEY*) override;
  HRESULT STDMETHODCALLTYPE GetData(ASSOCF, ASSOCDATA, LPCWSTR, LPVOID, DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetEnum(ASSOCF, ASSOCENUM, LPCWSTR, REFIID, LPVOID*) override;
  // IDefMenuCallback
  HRESULT STDMETHODCALLTYPE DefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  TVirtualShellUIObject();
  virtual ~TVirtualShellUIObject();

  // The operations the interface methods forward to. They may throw; the wrappers catch.
  virtual HRESULT DoGetData(const FORMATETC& format, STGMEDIUM& medium) = 0;
  virtual HRESULT DoQueryGetData(const FORMATETC& format) = 0;
  virtual HRESULT DoSetData(const FORMATETC& format, STGMEDIUM& medium, BOOL release) = 0;
  virtual HRESULT DoEnumFormatEtc(IEnumFORMATETC** out) = 0;
  virtual HRESULT DoQueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) = 0;
  virtual HRESULT DoInvokeCommand(const CMINVOKECOMMANDINFO& info) = 0;
  virtual HRESULT DoGetCommandString(UINT id, UINT type, CHAR* name, UINT size) = 0;
  virtual HRESULT DoHandleMenuMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual HRESULT DoGetInfoTip(WCHAR** tip) = 0;
  virtual HRESULT DoShellExtInitialize(PCIDLIST_ABSOLUTE folder, IDataObject* data) = 0;
  virtual HRESULT DoAddPages(LPFNSVADDPROPSHEETPAGE add, LPARAM param) = 0;
  virtual HRESULT OnDefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // IQueryAssociations.GetString; the base knows no string.
  virtual HRESULT DoGetAssocString(ASSOCF flags, ASSOCSTR which, LPWSTR out, DWORD* size) { return E_NOTIMPL; }

  IUnknown* site_ = nullptr;  // counted

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<DWORD> strongConnections_{0};
};

class TShellUIObject : public TVirtualShellUIObject {
 public:
  // `ids` are the selected items' identifiers relative to `folder` (copied).
  TShellUIObject(HWND owner, TNameSpaceExtension* folder, UINT count, PCUITEMID_CHILD_ARRAY ids);

  // ---- application operations ----
  // Merges the object's menus for `flags` (CMF_*); the base merges the default menu.
  virtual void AddMenus(UINT flags, bool background);
  virtual bool OnDelete();
  virtual bool OnCut();
  virtual bool OnCopy();
  virtual bool OnPaste();
  virtual bool OnPasteLinkHook() { return false; }
  virtual bool OnPasteLink();
  virtual bool OnProperties();
  virtual bool OnRename();
  virtual void OnSetDataNotify(CLIPFORMAT format, const STGMEDIUM& medium);
  virtual void OnPerformedDropEffect(DWORD effect);
  virtual bool MeasureMenuItem(MEASUREITEMSTRUCT&) { return false; }
  virtual bool DrawMenuItem(const DRAWITEMSTRUCT&) { return false; }
  // A new, uninitialised top-level folder object of the application (a new reference), used
  // when the shell cannot bind to the selection's folder itself; the base has none.
  virtual TNameSpaceExtension* GetRootObject() { return nullptr; }
  virtual void GetRegistryKeys(TRegKeyArray& keys);
  virtual bool InvokeDefaultCommand();

  // ---- helpers for menus and applications ----
  // Merges `menu` at the insert position with the free command ids; false (and the menu
  // dropped) when 10 menus are merged already or no id is left.
  bool MergeMenu(std::unique_ptr<TContextMenu> menu);
  UINT FreeIds() const { return nextId_ <= lastId_ ? lastId_ - nextId_ + 1 : 0; }
  size_t Count() const { return items_.size(); }
  const TNameSpaceItem& Item(size_t i) const { return *items_[i]; }
  TNameSpaceExtension* Folder() const { return folder_; }
  HWND Owner() const { return owner_; }
  bool InsideCallback() const { return inCallback_; }
  bool Background() const { return background_; }
  // The attributes of the first selected item (browsable only without a selection).
  uint32_t FirstAttributes() const;
  // Whether the view allows the clipboard and delete commands.
  bool ViewAllows() const;
  // Browses into every selected item through the site's top-level browser.
  bool Browse(bool explore);
  // Whether the clipboard's data can be dropped onto the one selected item with `effect`.
  bool CanPasteOn(DWORD effect);
  void SetExplore(bool explore) { explore_ = explore; }
  void SetBackground(bool background) { background_ = background; }

 protected:
  ~TShellUIObject() override;

  HRESULT DoGetData(const FORMATETC& format, STGMEDIUM& medium) override;
  HRESULT DoQueryGetData(const FORMATETC& format) override;
  HRESULT DoSetData(const FORMATETC& format, STGMEDIUM& medium, BOOL release) override;
  HRESULT DoEnumFormatEtc(IEnumFORMATETC** out) override;
  HRESULT DoQueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
  HRESULT DoInvokeCommand(const CMINVOKECOMMANDINFO& info) override;
  HRESULT DoGetCommandString(UINT id, UINT type, CHAR* name, UINT size) override;
  HRESULT DoHandleMenuMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT DoGetInfoTip(WCHAR** tip) override;
  HRESULT DoShellExtInitialize(PCIDLIST_ABSOLUTE folder, IDataObject* data) override;
  HRESULT DoAddPages(LPFNSVADDPROPSHEETPAGE add, LPARAM param) override;
  HRESULT OnDefMenuCallback(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The tile information (ASSOCSTR_TILEINFO) of a single item.
  HRESULT DoGetAssocString(ASSOCF flags, ASSOCSTR which, LPWSTR out, DWORD* size) override;

 private:
  struct Stored {
    FORMATETC format{};
    HGLOBAL memory = nullptr;
  };
  struct Merged {
    std::unique_ptr<TContextMenu> menu;
    UINT first = 0, last = 0;
  };
  struct Entry {
    std::unique_ptr<TNameSpaceItem> item;
    std::wstring path;  // relative folder path, empty at the top
  };

  void SetSelection(TNameSpaceExtension* folder, UINT count, PCUITEMID_CHILD_ARRAY ids);
  // The folder object of this library behind an absolute ID list (a new reference): bound
  // through the desktop, else opened from the root object at the first element that is
  // one of our items.
  TNameSpaceExtension* OpenFolder(LPCITEMIDLIST absolute);
  bool AllStream() const;
  void BuildDescriptorLists();
  void Walk(TNameSpaceExtension* folder, const std::wstring& path, bool top);
  std::vector<FORMATETC> Formats();
  std::vector<BYTE> Render(CLIPFORMAT cf);
  Merged* MenuOf(UINT absoluteId);
  bool InvokeById(UINT absoluteId);
  bool InvokeByVerb(const char* verb);
  void SetDword(CLIPFORMAT cf, DWORD value);

  HWND owner_;
  TNameSpaceExtension* folder_ = nullptr;  // counted
  nse::Pidl parentId_;
  std::vector<nse::Pidl> ids_;
  std::vector<std::unique_ptr<TNameSpaceItem>> items_;
  std::vector<Stored> stored_;  // at most kMaxStored
  std::vector<Merged> menus_;   // at most kMaxMenus
  HMENU target_ = nullptr;
  UINT insertAt_ = 0, nextId_ = 0, lastId_ = 0, baseId_ = 0;
  bool background_ = false, inCallback_ = false, pasteLink_ = false, explore_ = false;
  bool listsBuilt_ = false;
  std::vector<Entry> files_, folders_;

  static constexpr size_t kMaxStored = 10, kMaxMenus = 10;
};
