// The folder's side of its view: the view callback's messages, each turned into one plain
// application operation, the drop target of the view, and the pending rename of a new
// folder.
#include <climits>
#include <cstring>

#include "shell/nse/win/NSEWin.h"

#include <shellapi.h>

#include "common/ComRef.h"
#include "shell/nse/win/EnumIDList.h"
#include "shell/nse/win/NameSpaceExtension.h"
#include "shell/nse/win/ShellUIObject.h"
#include "shell/nse/win/TaskPane.h"

namespace {

// View callback messages by number (the toolchain's headers name only some of them).
enum : UINT {
  vmMergeMenu = 1, vmInvokeCommand = 2, vmGetHelpText = 3, vmGetTooltipText = 4, vmGetButtonInfo = 5,
  vmGetButtons = 6, vmInitMenuPopup = 7, vmSelectionChanged = 8, vmDrawItem = 9, vmMeasureItem = 10,
  vmExitMenuLoop = 11, vmViewRelease = 12, vmWindowCreated = 15, vmWindowDestroy = 16, vmRefresh = 17,
  vmColumnClick = 24, vmDefViewMode = 27, vmInsertItem = 29, vmDeleteItem = 30, vmUpdateStatusBar = 31,
  vmBackgroundEnum = 32, vm37 = 37, vmGetNotify = 49, vm50 = 50, vmGetZone = 58, vmGetPane = 59,
  vmGetHelpTopic = 63, vm66 = 66, vm80 = 80, vmWebViewLayout = 82, vmWebViewContent = 83, vmWebViewTasks = 84,
  vmWebViewTheme = 86,
};

// The events a folder view listens for.
constexpr LONG kNotifyEvents = SHCNE_RENAMEITEM | SHCNE_CREATE | SHCNE_DELETE | SHCNE_MKDIR | SHCNE_RMDIR |
                               SHCNE_NETSHARE | SHCNE_NETUNSHARE | SHCNE_ATTRIBUTES | SHCNE_UPDATEDIR |
                               SHCNE_UPDATEITEM | SHCNE_RENAMEFOLDER;
static_assert(kNotifyEvents == 0x23E1F);

// Copies `text` into a caller's buffer of `size` characters; false when there is no text.
bool CopyText(const std::string& text, LPARAM buffer, UINT size) {
  if (text.empty()) return false;
  if (buffer && size) nse::CopyBounded(nse::Wide(text), reinterpret_cast<wchar_t*>(buffer), size);
  return true;
}

bool SameBytes(LPCITEMIDLIST a, LPCITEMIDLIST b, UINT size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

bool nse::ReadIdListArray(IDataObject* data, nse::Pidl& parent, std::vector<nse::Pidl>& children) {
  if (!data) return false;
  FORMATETC f = {nse::ClipFormat(CFSTR_SHELLIDLIST), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  if (FAILED(data->GetData(&f, &m))) return false;
  bool ok = false;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    const SIZE_T size = GlobalSize(m.hGlobal);
    const BYTE* base = static_cast<const BYTE*>(GlobalLock(m.hGlobal));
    // A list is valid when every element and the terminator lie inside the block.
    auto list = [&](UINT offset) -> LPCITEMIDLIST {
      if (offset >= size) return nullptr;
      SIZE_T at = offset;
      for (;;) {
        if (at + sizeof(USHORT) > size) return nullptr;
        USHORT cb;
        std::memcpy(&cb, base + at, sizeof cb);
        if (cb == 0) return reinterpret_cast<LPCITEMIDLIST>(base + offset);
        if (cb < sizeof(USHORT)) return nullptr;
        at += cb;
      }
    };
    if (base && size >= sizeof(UINT) * 2) {
      UINT count;
      std::memcpy(&count, base, sizeof count);
      if (count > 0 && (static_cast<SIZE_T>(count) + 2) * sizeof(UINT) <= size) {
        std::vector<UINT> offsets(count + 1);
        std::memcpy(offsets.data(), base + sizeof(UINT), offsets.size() * sizeof(UINT));
        ok = true;
        for (size_t i = 0; ok && i < offsets.size(); ++i) {
          LPCITEMIDLIST l = list(offsets[i]);
          if (!l) ok = false;
          else if (i == 0) parent = nse::IdClone(l);
          else children.push_back(nse::IdClone(l));
        }
      }
    }
    if (base) GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);
  if (!ok) children.clear();
  return ok;
}

namespace {

// The task pane's headers (a section without a title has none) and its other-places links.
// Everything is built before the record is filled, so a failure leaves it empty.
bool WebViewContent(TNameSpaceExtension& folder, SFV_WEBVIEW_CONTENT_DATA& content) {
  content = SFV_WEBVIEW_CONTENT_DATA{};
  const TNameSpaceExtension::Items none;
  plat::ComRef<IUIElement> folderTasks, extraTasks;
  plat::ComRef<IEnumIDList> places;
  auto header = [&](TTaskSection section) {
    return plat::ComRef<IUIElement>::Attach(new TShellUIElement(&folder, section, TShellUIElement::kHeader));
  };
  if (!folder.GetFolderTasksTitle(none).empty()) folderTasks = header(kFolderTasks);
  if (!folder.GetExtraTasksTitle(none).empty()) extraTasks = header(kExtraTasks);
  if (folder.GetRelatedPlaces(0))
    places = plat::ComRef<IEnumIDList>::Attach(new TEnumIDList(&folder, 0, TEnumIDList::Mode::RelatedPlaces));
  content.folderTasksExpando = folderTasks.Detach();
  content.extraTasksExpando = extraTasks.Detach();
  content.relatedPlaces = places.Detach();
  return true;
}

// The file list of a "CF_HDROP" drop, or nothing.
std::vector<std::string> DroppedFiles(IDataObject* data) {
  std::vector<std::string> files;
  if (!data) return files;
  FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  if (FAILED(data->GetData(&f, &m))) return files;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal && GlobalSize(m.hGlobal) >= sizeof(DROPFILES)) {
    auto drop = static_cast<HDROP>(m.hGlobal);
    const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
      const UINT len = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring name(len + 1, L'\0');
      DragQueryFileW(drop, i, name.data(), len + 1);
      name.resize(len);
      if (!name.empty()) files.push_back(nse::Utf8(name.c_str()));
    }
  }
  ReleaseStgMedium(&m);
  return files;
}

}  // namespace

// ---- view callback ----

HRESULT TNameSpaceExtension::DoMessageSFVCB(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool known = true;
  const bool handled = ViewCallback(msg, wParam, lParam, known);
  if (!known) return E_NOTIMPL;
  return handled ? S_OK : E_FAIL;
}

bool TNameSpaceExtension::ViewCallback(UINT msg, WPARAM wParam, LPARAM lParam, bool& known) {
  char trace[96];
  wsprintfA(trace, "DefViewCallBack(), uMsg: %s, wParam: $%X, lParam: $%x", "", static_cast<UINT>(wParam),
            static_cast<UINT>(lParam));
  plat_trace(trace);
  known = true;
  switch (msg) {
    case vmMergeMenu:
      return lParam && AddToMenu(*reinterpret_cast<QCMINFO*>(lParam));
    case vmInvokeCommand:
      return OnCommand(viewWindow_, static_cast<UINT>(wParam));
    case vmGetHelpText:
      return CopyText(GetMenuHelp(LOWORD(wParam)), lParam, HIWORD(wParam));
    case vmGetTooltipText:
    case vm66:
      return CopyText(GetToolbarText(LOWORD(wParam)), lParam, HIWORD(wParam));
    case vmGetButtonInfo: {
      if (!lParam) return false;
      auto* info = reinterpret_cast<TBINFO*>(lParam);
      UINT buttons = 0, flags = 0;
      if (!GetToolbarInfo(buttons, flags)) return false;
      info->cbuttons = buttons;
      info->uFlags = flags;
      return true;
    }
    case vmGetButtons:
      return lParam && GetToolbarButtonInfo(LOWORD(wParam), reinterpret_cast<TBBUTTON*>(lParam));
    case vmInitMenuPopup:
      return OnInitMenuPopup(reinterpret_cast<HMENU>(lParam), HIWORD(wParam), LOWORD(wParam));
    case vmSelectionChanged:
      return OnSelChanged(viewWindow_, lParam);
    case vmDrawItem:
      return lParam && OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case vmMeasureItem:
      return lParam && OnMeasureItem(static_cast<UINT>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case vmExitMenuLoop:
      return OnExitMenuLoop();
    case vmViewRelease:
      viewOwnWindow_ = nullptr;
      return true;
    case vmWindowCreated:
      viewOwnWindow_ = reinterpret_cast<HWND>(wParam);
      return OnCreate(viewOwnWindow_);
    case vmWindowDestroy:
      return OnDestroy(reinterpret_cast<HWND>(wParam));
    case vmRefresh:
      return OnListRefreshed();
    case vmColumnClick:
      return false;  // the view sorts by itself on every supported system
    case vmDefViewMode: {
      if (!lParam) return false;
      FOLDERVIEWMODE mode = FVM_AUTO;
      if (!GetDefaultViewMode(mode)) return false;
      *reinterpret_cast<FOLDERVIEWMODE*>(lParam) = mode;
      return true;
    }
    case vmInsertItem:
    case vmDeleteItem: {
      auto item = lParam ? GetItemFromPidl(reinterpret_cast<LPCITEMIDLIST>(lParam)) : nullptr;
      if (!item) return false;
      return msg == vmInsertItem ? OnAddObject(*item) : OnRemoveObject(*item);
    }
    case vmUpdateStatusBar:
      if (renamePending_ && renameItem_ && site_) {
        renamePending_ = false;
        nse::Pidl id = CreatePidl(*renameItem_);
        IServiceProvider* sp = nullptr;
        if (SUCCEEDED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&sp))) && sp) {
          IShellBrowser* browser = nullptr;
          if (SUCCEEDED(sp->QueryService(SID_SShellBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))) &&
              browser) {
            IShellView* view = nullptr;
            if (SUCCEEDED(browser->QueryActiveShellView(&view)) && view) {
              view->SelectItem(id.get(), SVSI_SELECT | SVSI_EDIT);
              view->Release();
            }
            browser->Release();
          }
          sp->Release();
        }
      }
      return false;
    case vmBackgroundEnum:
      if (++backgroundEnums_ > 1) OnRepeatedBackgroundEnum();
      return false;  // the view enumerates in the foreground
    case vm37:
      return true;
    case vmGetNotify:
      // The view keeps the list pointer without freeing it: it gets the folder's own list,
      // which lives as long as the folder the view holds.
      if (wParam) *reinterpret_cast<LPCITEMIDLIST*>(wParam) = pidl_.get();
      if (lParam) *reinterpret_cast<LONG*>(lParam) = kNotifyEvents;
      return true;
    case vm50:
      return OnColumnClick(lParam);
    case vmGetZone: {
      DWORD zone = 0;
      if (!lParam || !GetZone(zone)) return false;
      *reinterpret_cast<DWORD*>(lParam) = zone;
      return true;
    }
    case vmGetPane: {
      DWORD value = 0;
      if (!lParam || !GetPane(static_cast<DWORD>(wParam), value)) return false;
      *reinterpret_cast<DWORD*>(lParam) = value;
      return true;
    }
    case vmGetHelpTopic:
      return CopyText(GetHelpFile(), lParam, MAX_PATH);  // the help-file field of the topic record
    case vm80:
      if (lParam) *reinterpret_cast<BYTE*>(lParam) = IsViewModeSupported(static_cast<UINT>(wParam)) ? 1 : 0;
      return true;
    case vmWebViewLayout: {
      if (!lParam) return false;
      auto* layout = reinterpret_cast<SFV_WEBVIEW_LAYOUT_DATA*>(lParam);
      layout->preview = CreatePreviewObject();
      layout->layout = layout->preview ? 0x30001 : 0x30000;
      return true;
    }
    case vmWebViewContent:
      return lParam && WebViewContent(*this, *reinterpret_cast<SFV_WEBVIEW_CONTENT_DATA*>(lParam));
    case vmWebViewTasks: {
      if (!lParam) return false;
      auto* tasks = reinterpret_cast<SFV_WEBVIEW_TASKSECTION_DATA*>(lParam);
      *tasks = SFV_WEBVIEW_TASKSECTION_DATA{};
      plat::ComRef<IEnumUICommand> extra = plat::ComRef<IEnumUICommand>::Attach(new TEnumUICommand(this, kExtraTasks));
      tasks->folderTasks = new TEnumUICommand(this, kFolderTasks);
      tasks->extraTasks = extra.Detach();
      return true;
    }
    case vmWebViewTheme: {
      const std::string theme = GetWebViewTheme();
      if (theme.empty() || !lParam) return false;
      *reinterpret_cast<LPWSTR*>(lParam) = nse::TaskString(nse::Wide(theme));
      return true;
    }
    default:
      known = false;
      return false;
  }
}

// ---- pending rename ----

bool TNameSpaceExtension::OnAddObject(const TNameSpaceItem& item) {
  if (renameItem_ && renameItem_->CompareItems(0, item) == 0) renamePending_ = true;
  return false;
}

void TNameSpaceExtension::MarkPidlForRename(TNameSpaceItem& item) {
  nse::Pidl id = CreatePidl(item);
  renameItem_ = GetItemFromPidl(id.get());
  renamePending_ = false;
}

void TNameSpaceExtension::UpdateAddedFolder(TNameSpaceItem& item, bool mark) {
  nse::Pidl id = CreatePidl(item);
  nse::Pidl full = nse::IdAppend(pidl_.get(), id.get());
  SHChangeNotify(SHCNE_MKDIR, SHCNF_IDLIST | SHCNF_FLUSH, full.get(), nullptr);
  if (mark) MarkPidlForRename(item);
}

void TNameSpaceExtension::UpdateRemovedItem(TNameSpaceItem& item) {
  nse::Pidl id = CreatePidl(item);
  nse::Pidl full = nse::IdAppend(pidl_.get(), id.get());
  SHChangeNotify(SHCNE_DELETE, SHCNF_IDLIST | SHCNF_FLUSH, full.get(), nullptr);
}

void TNameSpaceExtension::Rename() {
  if (viewWindow_) SendMessageW(viewWindow_, WM_COMMAND, 0x7012, 0);
}

// ---- drops ----

DWORD TNameSpaceExtension::GetDropEffectFromKeyState(DWORD keys) {
  if (!(keys & MK_CONTROL)) return DROPEFFECT_MOVE;
  return (keys & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY;
}

DWORD TNameSpaceExtension::QueryDrop(const std::vector<std::unique_ptr<TNameSpaceItem>>& items, DWORD keys,
                                     DWORD allowed) {
  DWORD effect = GetDropEffectFromKeyState(keys);
  if (!(allowed & effect)) effect = DROPEFFECT_COPY;
  if (!(allowed & effect)) return DROPEFFECT_NONE;
  auto self = GetThisItemInParent();
  for (const auto& item : items) {
    const bool accepted = self ? self->CanAcceptItem(*item, effect) : RootCanAcceptItem(*item, effect);
    if (!accepted) return DROPEFFECT_NONE;
  }
  return effect;
}

// Where dropped items come from: a folder of this class (found through this library's own
// folders, or through the desktop when the list lies elsewhere), its items, and whether
// the drop lands on the view the drag started from.
struct TNameSpaceExtension::DropSource {
  TNameSpaceExtension* folder = nullptr;  // counted
  std::vector<std::unique_ptr<TNameSpaceItem>> items;
  bool onSourceView = false;
  ~DropSource() {
    items.clear();
    if (folder) folder->Release();
  }
};

namespace {

// Our own folder for `absolute` when it lies beneath `root`'s list, through its parents.
TNameSpaceExtension* BindBelow(TNameSpaceExtension* root, LPCITEMIDLIST absolute) {
  LPCITEMIDLIST rootId = root->GetPidl();
  if (!rootId) return nullptr;
  const UINT rootSize = nse::IdSize(rootId) - sizeof(USHORT);
  LPCITEMIDLIST rest = absolute;
  for (UINT used = 0; used < rootSize; rest = nse::IdNext(rest)) {
    if (!rest->mkid.cb) return nullptr;
    used += rest->mkid.cb;
    if (used > rootSize) return nullptr;
  }
  if (!SameBytes(rootId, absolute, rootSize)) return nullptr;
  if (!rest->mkid.cb) {
    root->AddRef();
    return root;
  }
  IShellFolder* sf = nullptr;
  if (FAILED(root->BindToObject(rest, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sf))) || !sf) return nullptr;
  TNameSpaceExtension* f = nse::FolderOf(sf);
  if (f) f->AddRef();
  sf->Release();
  return f;
}

}  // namespace

DWORD TNameSpaceExtension::GetDropEffect(IDataObject* data, DWORD keys, DWORD allowed) {
  plat_trace("TNamespaceExtension GetDropEffect called");
  DropSource src;
  nse::Pidl parent;
  std::vector<nse::Pidl> children;
  bool ours = false;
  try {
    if (nse::ReadIdListArray(data, parent, children)) {
      src.folder = BindBelow(GetRoot(), parent.get());
      if (!src.folder) src.folder = nse::FolderAt(parent.get());
      ours = src.folder && src.folder->IsClassID(GetClassId()) == S_OK;
    }
    if (ours) {
      for (auto& c : children) {
        auto item = src.folder->GetItemFromPidl(c.get());
        if (!item) throw nse::Failure(E_FAIL, "not an item");
        src.items.push_back(std::move(item));
      }
    }
  } catch (...) {
    ours = false;  // anything unrecognisable is a drop from elsewhere
  }
  if (!ours) {
    const auto files = DroppedFiles(data);
    if (files.empty()) return DROPEFFECT_NONE;
    DWORD effect = GetDropEffectFromKeyState(keys);
    if (!(allowed & effect)) effect = DROPEFFECT_COPY;
    if (!(allowed & effect)) return DROPEFFECT_NONE;
    return QueryDropFiles(files, effect) & allowed;
  }
  if (src.folder == this && !CanCopyWithinFolder()) {
    // The items are here already: all a drop can do is place them elsewhere in the view
    // they were dragged from. The cursor shows a move; the drop reports none (OnDrop).
    src.onSourceView = DropIsOnSourceView();
    return src.onSourceView ? (allowed & DROPEFFECT_MOVE) : DROPEFFECT_NONE;
  }
  DWORD itemAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  for (const auto& item : src.items) {
    const uint32_t a = item->GetAttributes();
    itemAllowed &= (a & SFGAO_CANCOPY ? DROPEFFECT_COPY : 0) | (a & SFGAO_CANMOVE ? DROPEFFECT_MOVE : 0) |
                   (a & SFGAO_CANLINK ? DROPEFFECT_LINK : 0);
  }
  return QueryDrop(src.items, keys, itemAllowed & allowed);
}

bool TNameSpaceExtension::OnDrop(IDataObject* data, DWORD keys, DWORD allowed, DWORD& done) {
  plat_trace("TNamespaceExtension OnDrop called");
  done = DROPEFFECT_NONE;
  const DWORD effect = GetDropEffect(data, keys, allowed);
  if (!effect) return false;
  nse::Pidl parent;
  std::vector<nse::Pidl> children;
  DropSource src;
  if (nse::ReadIdListArray(data, parent, children)) {
    src.folder = BindBelow(GetRoot(), parent.get());
    if (!src.folder) src.folder = nse::FolderAt(parent.get());
  }
  if (!src.folder || src.folder->IsClassID(GetClassId()) != S_OK) {
    const auto files = DroppedFiles(data);
    if (files.empty() || !DropFiles(files, effect)) return false;
    done = effect;
    return true;
  }
  if (src.folder == this && !CanCopyWithinFolder()) {
    // Only repositioned (GetDropEffect let nothing else through): no item went anywhere,
    // so the effect stays none. A move would have the drag source delete the originals
    // it has just seen placed.
    PlaceDroppedItems(data, children);
    return true;
  }
  for (auto& c : children) {
    auto item = src.folder->GetItemFromPidl(c.get());
    if (!item) return false;
    src.items.push_back(std::move(item));
  }
  auto sourceItem = src.folder->GetThisItemInParent();
  bool ok = false;
  switch (effect) {
    case DROPEFFECT_COPY: ok = CopyFrom(sourceItem.get(), src.items); break;
    case DROPEFFECT_MOVE: ok = MoveFrom(sourceItem.get(), src.items); break;
    case DROPEFFECT_LINK: ok = CreateLink(sourceItem.get(), src.items); break;
    default: break;
  }
  if (ok) done = effect;
  return ok;
}

IShellFolderView* TNameSpaceExtension::SiteFolderView() const {
  if (!site_) return nullptr;
  IShellFolderView* view = nullptr;
  if (SUCCEEDED(site_->QueryInterface(nse::kIID_IShellFolderView, reinterpret_cast<void**>(&view))) && view)
    return view;
  view = nullptr;
  plat::ComRef<IServiceProvider> services;
  if (SUCCEEDED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.Put()))) && services &&
      SUCCEEDED(services->QueryService(SID_SFolderView, nse::kIID_IShellFolderView, reinterpret_cast<void**>(&view))) &&
      view)
    return view;
  return nullptr;
}

bool TNameSpaceExtension::DropIsOnSourceView() {
  auto view = plat::ComRef<IShellFolderView>::Attach(SiteFolderView());
  return view && view->IsDropOnSource(static_cast<IDropTarget*>(this)) == S_OK;
}

namespace {

// The points of a "Shell Object Offsets" block: the drag's anchor, then one offset per
// dragged item. Only whole points inside the block count.
std::vector<POINT> ReadOffsets(IDataObject* data) {
  std::vector<POINT> points;
  FORMATETC f = {nse::ClipFormat(CFSTR_SHELLIDLISTOFFSET), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  if (!data || FAILED(data->GetData(&f, &m))) return points;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    const SIZE_T n = GlobalSize(m.hGlobal) / sizeof(POINT);
    if (const void* p = GlobalLock(m.hGlobal)) {
      points.resize(n);
      if (n) std::memcpy(points.data(), p, n * sizeof(POINT));
      GlobalUnlock(m.hGlobal);
    }
  }
  ReleaseStgMedium(&m);
  return points;
}

// offset x scale + origin, kept inside the coordinate range (the offsets come from the
// data object, which anyone may have filled).
LONG Place(LONG offset, LONG scale, LONG origin) {
  const long long v = static_cast<long long>(offset) * scale + origin;
  return static_cast<LONG>(v < LONG_MIN ? LONG_MIN : v > LONG_MAX ? LONG_MAX : v);
}

}  // namespace

// Each item goes to its offset from the drag's anchor, measured from the point the view
// says it was dropped at (the origin when the view cannot tell). The view is both the
// source and the target, so its offsets are already in its own units: the scale is 1.
void TNameSpaceExtension::PlaceDroppedItems(IDataObject* data, const std::vector<nse::Pidl>& ids) {
  auto view = plat::ComRef<IShellFolderView>::Attach(SiteFolderView());
  if (!view || ids.empty()) return;
  constexpr LONG kScale = 1;
  const std::vector<POINT> offsets = ReadOffsets(data);
  POINT at = {0, 0};
  if (FAILED(view->GetDropPoint(&at))) at = POINT{0, 0};
  for (size_t i = 0; i < ids.size() && i + 1 < offsets.size(); ++i) {
    POINT p = {Place(offsets[i + 1].x, kScale, at.x), Place(offsets[i + 1].y, kScale, at.y)};
    view->SetItemPos(ids[i].get(), &p);
  }
  plat::ComRef<IShellView> shellView;
  if (SUCCEEDED(view->QueryInterface(IID_IShellView, reinterpret_cast<void**>(shellView.Put()))) && shellView)
    shellView->SelectItem(ids[0].get(), SVSI_SELECT | SVSI_FOCUSED);
}

DWORD TNameSpaceExtension::DoDragEnter(IDataObject* data, DWORD keys, POINTL, DWORD allowed) {
  if (data) data->AddRef();
  if (dragData_) dragData_->Release();
  dragData_ = data;
  return GetDropEffect(data, keys, allowed);
}

DWORD TNameSpaceExtension::DoDragOver(DWORD keys, POINTL, DWORD allowed) {
  return dragData_ ? GetDropEffect(dragData_, keys, allowed) : DROPEFFECT_NONE;
}

void TNameSpaceExtension::DoDragLeave() {
  if (dragData_) dragData_->Release();
  dragData_ = nullptr;
}

bool TNameSpaceExtension::DoDrop(IDataObject* data, DWORD keys, POINTL, DWORD allowed, DWORD& effect) {
  struct Forget {
    TNameSpaceExtension* f;
    ~Forget() { f->DoDragLeave(); }
  } forget{this};
  return OnDrop(data, keys, allowed, effect);
}
