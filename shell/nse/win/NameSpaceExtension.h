// The folder object Explorer talks to, as a chain an application derives from:
//   TNSEComObject               reference counting, interface table, class identity
//   TVirtualNameSpaceExtension  the shell interfaces, each method a guarded call of one
//                               overridable operation
//   TNameSpaceExtension         those operations on top of items, and the application
//                               operations with their defaults
// An application overrides plain operations (first item, next item, column titles) and
// never implements a shell interface itself.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "shell/nse/win/NSEWin.h"

#include <commctrl.h>

class TShellUIObject;
struct IShellFolderView;

class TNSEComObject : public IShellFolder2,
                      public IPersistFolder3,
                      public IPersistIDList,
                      public IShellDetails,
                      public IShellIcon,
                      public IObjectWithSite,
                      public IDelegateFolder,
                      public IShellFolderViewCB,
                      public INSEClassCheck,
                      public IDropTarget,
                      public ICategoryProvider,
                      public IGetNameSpaceExtensionPointer {
 public:
  TNSEComObject(const TNSEComObject&) = delete;
  TNSEComObject& operator=(const TNSEComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // A reference only while the object is alive (count above 0): a folder found in a list
  // may already be on its way out.
  bool TryAddRef();

  const CLSID& GetClassId() const { return classId_; }
  void SetClassId(const CLSID& id) { classId_ = id; }
  virtual const char* ClassName() const { return "TNSEComObject"; }

 protected:
  TNSEComObject();
  virtual ~TNSEComObject();

 private:
  std::atomic<ULONG> refs_{1};
  CLSID classId_{};
};

class TVirtualNameSpaceExtension : public TNSEComObject {
 public:
  // IShellFolder
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*, ULONG*) override;
  HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList**) override;
  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override;
  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF*) override;
  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void**) override;
  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD, SHGDNF, STRRET*) override;
  HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override;
  // IShellFolder2
  HRESULT STDMETHODCALLTYPE GetDefaultSearchGUID(GUID*) override;
  HRESULT STDMETHODCALLTYPE EnumSearches(IEnumExtraSearch**) override;
  HRESULT STDMETHODCALLTYPE GetDefaultColumn(DWORD, ULONG*, ULONG*) override;
  HRESULT STDMETHODCALLTYPE GetDefaultColumnState(UINT, SHCOLSTATEF*) override;
  HRESULT STDMETHODCALLTYPE GetDetailsEx(PCUITEMID_CHILD, const SHCOLUMNID*, VARIANT*) override;
  HRESULT STDMETHODCALLTYPE GetDetailsOf(PCUITEMID_CHILD, UINT, SHELLDETAILS*) override;
  HRESULT STDMETHODCALLTYPE MapColumnToSCID(UINT, SHCOLUMNID*) override;
  // IShellDetails (the same slot name as IShellFolder2's: one body answers both)
  HRESULT STDMETHODCALLTYPE ColumnClick(UINT) override;
  // IPersist, IPersistFolder, IPersistFolder2, IPersistFolder3, IPersistIDList
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override;
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE) override;
  HRESULT STDMETHODCALLTYPE GetCurFolder(PIDLIST_ABSOLUTE*) override;
  HRESULT STDMETHODCALLTYPE InitializeEx(IBindCtx*, PCIDLIST_ABSOLUTE, const PERSIST_FOLDER_TARGET_INFO*) override;
  HRESULT STDMETHODCALLTYPE GetFolderTargetInfo(PERSIST_FOLDER_TARGET_INFO*) override;
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override;
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override;
  // IShellIcon, IObjectWithSite, IDelegateFolder, IShellFolderViewCB
  HRESULT STDMETHODCALLTYPE GetIconOf(PCUITEMID_CHILD, UINT, int*) override;
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown*) override;
  HRESULT STDMETHODCALLTYPE GetSite(REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE SetItemAlloc(IMalloc*) override;
  HRESULT STDMETHODCALLTYPE MessageSFVCB(UINT, WPARAM, LPARAM) override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  // ICategoryProvider
  HRESULT STDMETHODCALLTYPE CanCategorizeOnSCID(const SHCOLUMNID* key) override;
  HRESULT STDMETHODCALLTYPE GetDefaultCategory(GUID* id, SHCOLUMNID* key) override;
  HRESULT STDMETHODCALLTYPE GetCategoryForSCID(const SHCOLUMNID* key, GUID* id) override;
  HRESULT STDMETHODCALLTYPE EnumCategories(IEnumGUID** out) override;
  HRESULT STDMETHODCALLTYPE GetCategoryName(const GUID* id, LPWSTR name, UINT size) override;
  HRESULT STDMETHODCALLTYPE CreateCategory(const GUID* id, REFIID riid, void** out) override;
  // INSEClassCheck, IGetNameSpaceExtensionPointer
  HRESULT STDMETHODCALLTYPE IsClassID(CLSID id) override;
  HRESULT STDMETHODCALLTYPE GetNameSpaceExtensionPointer(void** folder) override;

 protected:
  // The operations the interface methods forward to. They may throw; the wrappers catch.
  virtual HRESULT DoParseDisplayName(LPCWSTR name, ULONG* eaten, PIDLIST_RELATIVE* pidl, ULONG* attributes) = 0;
  virtual HRESULT DoEnumObjects(SHCONTF flags, IEnumIDList** out) = 0;
  virtual HRESULT DoBindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) = 0;
  virtual HRESULT DoCompareIDs(LPARAM param, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) = 0;
  virtual HRESULT DoCreateViewObject(HWND owner, REFIID riid, void** out) = 0;
  virtual HRESULT DoGetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY pidls, SFGAOF* inOut) = 0;
  virtual HRESULT DoGetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY pidls, REFIID riid, void** out) = 0;
  virtual HRESULT DoGetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, std::wstring& name) = 0;
  virtual HRESULT DoSetNameOf(HWND owner, PCUITEMID_CHILD pidl, LPCWSTR name, SHGDNF flags, PITEMID_CHILD* out) = 0;
  virtual HRESULT DoGetDetailsEx(PCUITEMID_CHILD pidl, const SHCOLUMNID& key, VARIANT* out) = 0;
  virtual HRESULT DoGetDetailsOf(PCUITEMID_CHILD pidl, UINT column, SHELLDETAILS* out) = 0;
  virtual HRESULT DoGetDefaultColumn(ULONG* sort, ULONG* display) = 0;
  virtual HRESULT DoGetDefaultColumnState(UINT column, SHCOLSTATEF* state) = 0;
  virtual HRESULT DoInitialize(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT DoGetIconOf(PCUITEMID_CHILD pidl, UINT flags, int* index) = 0;
  virtual HRESULT DoMessageSFVCB(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // `allowed` holds the effects the source allows; the answer is one of them or none.
  virtual DWORD DoDragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD allowed) = 0;
  virtual DWORD DoDragOver(DWORD keys, POINTL pt, DWORD allowed) = 0;
  virtual void DoDragLeave() = 0;
  // True when the drop was taken; `effect` is what it did to the dropped items as the
  // source must see it (none for items only placed elsewhere in their own view).
  virtual bool DoDrop(IDataObject* data, DWORD keys, POINTL pt, DWORD allowed, DWORD& effect) = 0;
};

class TNameSpaceExtension : public TVirtualNameSpaceExtension {
 public:
  const char* ClassName() const override { return "TNameSpaceExtension"; }

  // ---- application operations (defaults as a plain, empty folder) ----
  virtual int GetJunctionPoint() const { return 2; }  // 0 none, 1 My Computer, 2 Desktop ...
  virtual uint32_t GetCPCategory() const { return 0; }
  // Enumeration protocol: all regular items first, then all folder items. `cookie` is the
  // application's position; it lives in the enumerator between calls.
  virtual bool GetFirstRegularItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD flags) { return false; }
  virtual bool GetNextRegularItem(const TNameSpaceItem& current, std::unique_ptr<TNameSpaceItem>& next,
                                  DWORD flags, uintptr_t& cookie) { return false; }
  virtual bool GetFirstFolderItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD flags) { return false; }
  virtual bool GetNextFolderItem(const TNameSpaceItem& current, std::unique_ptr<TNameSpaceItem>& next,
                                 DWORD flags, uintptr_t& cookie) { return false; }
  virtual void OnCloseEnum(uintptr_t cookie) {}
  virtual std::string GetColumnTitle(int column) const { return column == 0 ? "Name" : ""; }
  virtual int GetColumnFormat(int column) const { return 0; }
  virtual int GetColumnWidth(int column) const { return 0; }
  virtual int GetIconIndex() const { return 0; }
  // Grouping: categorizer numbers are column numbers (0 to 19).
  virtual std::string GetCategorizerName(int categorizer) const { return GetColumnTitle(categorizer); }
  virtual std::string GetCategoryName(int categorizer, int category) const {
    return "Group " + std::to_string(category + 1);
  }
  virtual bool CanCategorizeOn(int categorizer) const { return false; }
  virtual int CompareCategories(int categorizer, int a, int b) const { return a < b ? -1 : a > b ? 1 : 0; }
  virtual bool GetDefaultGroupingColumn(int& column) const { return false; }
  // The picture a thumbnail is drawn from (a new bitmap the caller frees); the base draws
  // the item's large icon on the window colour.
  virtual HBITMAP CreateThumbnailBitmap(const TNameSpaceItem& item, SIZE size, DWORD depth);
  // The folder's own answers default to those of its item in the parent folder.
  virtual uint32_t GetAttributes() const;
  virtual std::string GetDisplayName(uint32_t flags) const;
  virtual std::string GetRootDisplayName(uint32_t flags) const;
  virtual std::string GetInfoTip() const;
  virtual std::string GetStorageType() const;
  virtual TNameSpaceExtension* CreateFolder(const TNameSpaceItem& item);
  virtual TNameSpaceExtension* BindToFolder(const TNameSpaceItem& item) { return CreateFolder(item); }
  // The UI object of a selection (a new reference); the base gives a TShellUIObject.
  virtual TShellUIObject* CreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner);
  // The UI object the shell gets: a single item's own (TNameSpaceItem::CreateUIObject),
  // else the folder's. Throws E_INVALIDARG for identifiers that are not this folder's.
  TShellUIObject* InternalCreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner);
  // Whether menus come from the system's default folder menu (with the UI object behind
  // its callback) rather than from the UI object alone.
  virtual bool UseDefaultContextMenu(bool background) { return true; }
  virtual bool CreatePropertyPage(LPFNSVADDPROPSHEETPAGE add, LPARAM param) { return false; }
  virtual HRESULT CreatePrivateViewObject(HWND owner, REFIID riid, void** out) { return E_NOTIMPL; }
  virtual void OnSetPidl() {}
  virtual bool GetDefaultColumnOp(ULONG& sort, ULONG& display) const { return false; }
  virtual bool GetDefaultColumnStateOp(UINT column, SHCOLSTATEF& state) const { return false; }
  virtual std::string GetWebPage() const { return {}; }
  virtual std::string GetFileType() const { return {}; }
  virtual std::string GetFileExtension() const { return {}; }
  virtual std::string GetProtocolPrefix() const { return {}; }
  virtual bool IsRooted() const { return false; }
  virtual bool UseDefaultViewTemplate() const { return true; }
  // ---- view callback operations (a false answer lets the view do its default) ----
  virtual bool AddToMenu(QCMINFO& merge) { return false; }  // moves merge.idCmdFirst past the ids used
  virtual bool OnCommand(HWND view, UINT id) { return false; }
  virtual std::string GetMenuHelp(UINT id) { return {}; }
  virtual std::string GetToolbarText(UINT id) { return {}; }
  virtual bool GetToolbarInfo(UINT& buttons, UINT& flags) { return false; }
  virtual bool GetToolbarButtonInfo(UINT firstId, TBBUTTON* buttons) { return false; }
  virtual bool OnInitMenuPopup(HMENU menu, int index, UINT firstId) { return false; }
  virtual bool OnSelChanged(HWND view, LPARAM data) { return false; }
  virtual bool OnDrawItem(UINT firstId, DRAWITEMSTRUCT* draw) { return false; }
  virtual bool OnMeasureItem(UINT firstId, MEASUREITEMSTRUCT* measure) { return false; }
  virtual bool OnExitMenuLoop() { return false; }
  virtual bool OnCreate(HWND view) { return false; }
  virtual bool OnDestroy(HWND view) { return false; }
  virtual bool OnListRefreshed() { return false; }
  virtual bool OnColumnClick(LPARAM column) { return false; }
  virtual bool OnAddObject(const TNameSpaceItem& item);
  virtual bool OnRemoveObject(const TNameSpaceItem& item) { return false; }
  virtual void OnRepeatedBackgroundEnum() {}
  virtual bool GetDefaultViewMode(FOLDERVIEWMODE& mode) {
    mode = FVM_TILE;
    return true;
  }
  virtual bool GetZone(DWORD& zone) { return false; }
  virtual bool GetPane(DWORD pane, DWORD& value) {
    if (pane != 1) return false;
    value = 2;
    return true;
  }
  virtual std::string GetHelpFile() { return {}; }
  virtual bool IsViewModeSupported(UINT mode) { return mode != 7; }
  virtual std::string GetWebViewTheme() { return {}; }
  virtual IUnknown* CreatePreviewObject() { return nullptr; }  // a new reference, or null
  // ---- task pane (XP web view): two sections of tasks, each with a titled header. A
  // section holds the tasks numbered from 0 up to the first with an empty name; `items`
  // is the selection (empty when none). Task -1 stands for the section's header. ----
  using Items = std::vector<std::unique_ptr<TNameSpaceItem>>;
  virtual std::string GetFolderTasksTitle(const Items& items) { return {}; }
  virtual std::string GetFolderTaskssTitleTooltip(const Items& items) { return {}; }
  virtual std::string GetFolderTaskName(int task, const Items& items) { return {}; }
  virtual std::string GetFolderTaskTooltip(int task, const Items& items) { return {}; }
  virtual int GetFolderTaskIcon(int task, const Items& items) { return 0; }  // a resource number
  virtual bool EnableFolderTask(int task, const Items& items) { return true; }
  virtual bool InvokeFolderTask(int task, const Items& items) { return false; }
  virtual std::string GetFolderTaskIconModule(int task, const Items& items) { return nse::ModulePathUtf8(); }
  virtual std::string GetExtraTasksTitle(const Items& items) { return {}; }
  virtual std::string GetExtraTasksTitleTooltip(const Items& items) { return {}; }
  virtual std::string GetExtraTaskName(int task, const Items& items) { return {}; }
  virtual std::string GetExtraTaskTooltip(int task, const Items& items) { return {}; }
  virtual int GetExtraTaskIcon(int task, const Items& items) { return 0; }
  virtual bool EnableExtraTask(int task, const Items& items) { return true; }
  virtual bool InvokeExtraTask(int task, const Items& items) { return false; }
  virtual std::string GetExtraTaskIconModule(int task, const Items& items) { return nse::ModulePathUtf8(); }
  // The pane's other-places links: the absolute ID list of link `index` (0, 1, ... up to
  // the first null).
  virtual nse::Pidl GetRelatedPlaces(int index) { return nullptr; }
  // The dispatcher of the view callback: true when the message was handled.
  virtual bool ViewCallback(UINT msg, WPARAM wParam, LPARAM lParam, bool& known);

  // ---- drops ----
  virtual bool CanCopyWithinFolder() const { return false; }
  // Items of another folder of this class dropped here; `source` is that folder's item.
  virtual bool CopyFrom(const TNameSpaceItem* source, const std::vector<std::unique_ptr<TNameSpaceItem>>& items) { return false; }
  virtual bool MoveFrom(const TNameSpaceItem* source, const std::vector<std::unique_ptr<TNameSpaceItem>>& items) { return false; }
  virtual bool CreateLink(const TNameSpaceItem* source, const std::vector<std::unique_ptr<TNameSpaceItem>>& items) { return false; }
  virtual bool RootCanAcceptItem(const TNameSpaceItem& item, DWORD effect) { return false; }
  // Files from elsewhere (the dropped file list, "CF_HDROP"): the effect they would get
  // (one of `effect`'s bits or 0), and the drop itself (true when done).
  virtual DWORD QueryDropFiles(const std::vector<std::string>& files, DWORD effect) { return DROPEFFECT_NONE; }
  virtual bool DropFiles(const std::vector<std::string>& files, DWORD effect) { return false; }
  // The effect the key state asks for: no Ctrl move, Ctrl copy, Ctrl+Shift link.
  static DWORD GetDropEffectFromKeyState(DWORD keys);
  // The effect a drop of `items` gets from `keys`, narrowed to `allowed`, then checked
  // item by item (CanAcceptItem of this folder's own item, or RootCanAcceptItem).
  DWORD QueryDrop(const std::vector<std::unique_ptr<TNameSpaceItem>>& items, DWORD keys, DWORD allowed);

  // Pending rename: announces a new folder and has the view edit its name once it shows it.
  void UpdateAddedFolder(TNameSpaceItem& item, bool mark);
  void UpdateRemovedItem(TNameSpaceItem& item);
  void MarkPidlForRename(TNameSpaceItem& item);
  void Rename();
  HWND ViewWindow() const { return viewWindow_; }

  // ---- helpers ----
  TNameSpaceExtension* GetParent() const { return parent_; }
  // Takes a counted reference to the parent and joins its children list.
  void SetParent(TNameSpaceExtension* parent);
  LPCITEMIDLIST GetPidl() const { return pidl_.get(); }
  TNameSpaceExtension* GetRoot();
  std::unique_ptr<TNameSpaceItem> GetThisItemInParent() const;
  // The item's identifier as this folder hands it out: through the shell's item allocator
  // when it gave one (delegate form), else in the ordinary form.
  nse::Pidl CreatePidl(TNameSpaceItem& item) const { return nse::CreatePidl(item, allocator_); }
  IMalloc* GetIEAllocater() const { return allocator_; }
  // The item of the first element of `pidl`, tied to this folder; null when not ours.
  std::unique_ptr<TNameSpaceItem> GetItemFromPidl(LPCITEMIDLIST pidl) const;
  // The open child folder showing `item` (a new reference), else a new initialised one.
  IShellFolder* GetFolder(const TNameSpaceItem& item);
  std::string GetClassIdAsString() const { return nse::GuidText(GetClassId()); }
  // The first item whose parsing name matches `name` (letters a-z without case).
  std::unique_ptr<TNameSpaceItem> ParseItemName(const std::string& name);
  std::string GetFullPath() const;
  // Set while the background menu of a child folder is built on this folder's items.
  bool MenuForBackground() const { return menuFlag_; }

 protected:
  TNameSpaceExtension() = default;
  ~TNameSpaceExtension() override;

  HRESULT DoParseDisplayName(LPCWSTR name, ULONG* eaten, PIDLIST_RELATIVE* pidl, ULONG* attributes) override;
  HRESULT DoEnumObjects(SHCONTF flags, IEnumIDList** out) override;
  HRESULT DoBindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* bc, REFIID riid, void** out) override;
  HRESULT DoCompareIDs(LPARAM param, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override;
  HRESULT DoCreateViewObject(HWND owner, REFIID riid, void** out) override;
  HRESULT DoGetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY pidls, SFGAOF* inOut) override;
  HRESULT DoGetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY pidls, REFIID riid, void** out) override;
  HRESULT DoGetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, std::wstring& name) override;
  HRESULT DoSetNameOf(HWND owner, PCUITEMID_CHILD pidl, LPCWSTR name, SHGDNF flags, PITEMID_CHILD* out) override;
  HRESULT DoGetDetailsEx(PCUITEMID_CHILD pidl, const SHCOLUMNID& key, VARIANT* out) override;
  HRESULT DoGetDetailsOf(PCUITEMID_CHILD pidl, UINT column, SHELLDETAILS* out) override;
  HRESULT DoGetDefaultColumn(ULONG* sort, ULONG* display) override;
  HRESULT DoGetDefaultColumnState(UINT column, SHCOLSTATEF* state) override;
  HRESULT DoInitialize(PCIDLIST_ABSOLUTE pidl) override;
  HRESULT DoGetIconOf(PCUITEMID_CHILD pidl, UINT flags, int* index) override;
  HRESULT DoMessageSFVCB(UINT msg, WPARAM wParam, LPARAM lParam) override;
  DWORD DoDragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD allowed) override;
  DWORD DoDragOver(DWORD keys, POINTL pt, DWORD allowed) override;
  void DoDragLeave() override;
  bool DoDrop(IDataObject* data, DWORD keys, POINTL pt, DWORD allowed, DWORD& effect) override;

 private:
  friend class TVirtualNameSpaceExtension;
  // Initialises `folder` with own ID list + `element` (when this folder has one).
  void InitializeChild(TNameSpaceExtension* folder, LPCITEMIDLIST element) const;

  TNameSpaceExtension* parent_ = nullptr;  // counted
  nse::Pidl pidl_;
  nse::Pidl target_;
  IUnknown* site_ = nullptr;      // counted
  IMalloc* allocator_ = nullptr;  // counted
  std::mutex childLock_;
  std::vector<TNameSpaceExtension*> children_;  // not counted: each removes itself when it dies
  bool menuFlag_ = false;
  // View state.
  HWND viewWindow_ = nullptr;      // the owner given to CreateViewObject
  HWND viewOwnWindow_ = nullptr;   // the view's own window (between created and released)
  IDataObject* dragData_ = nullptr;  // counted, during a drag only
  std::unique_ptr<TNameSpaceItem> renameItem_;
  bool renamePending_ = false;
  int backgroundEnums_ = 0;

  struct DropSource;
  DWORD GetDropEffect(IDataObject* data, DWORD keys, DWORD allowed);
  bool OnDrop(IDataObject* data, DWORD keys, DWORD allowed, DWORD& effect);
  // The view this folder's drop target serves, when the site offers it (a new reference).
  IShellFolderView* SiteFolderView() const;
  bool DropIsOnSourceView();
  void PlaceDroppedItems(IDataObject* data, const std::vector<nse::Pidl>& ids);
};

namespace nse {
// The folder object of this library behind an absolute ID list (a new reference), or null.
TNameSpaceExtension* FolderAt(LPCITEMIDLIST absolute);
// The folder object of this library behind an interface, or null (no reference added).
TNameSpaceExtension* FolderOf(IUnknown* unknown);
}  // namespace nse

// The framework column keys: format {E47C193C-9E51-4FD9-A973-CF0AB51C8D71}, pid = column.
extern const GUID kNseColumnFormat;

// The application's folder class, for the class factory and registration.
struct TNseFolderClass {
  CLSID clsid;
  const char* description;
  CLSID handler;                      // the UI object class (ShellEx keys)
  TNameSpaceExtension* (*create)();   // a new root folder object (one reference)
};
