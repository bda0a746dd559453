// The folder's view callback (called directly: Wine's view never calls it) and its drop
// target, against the test folder application (its own view faked where a drop asks it).
#include <climits>
#include <cstring>
#include <map>
#include <utility>

#include "shell/nse/win/ViewInterfaces.h"
#include "tests/win/nse/NseFixture.h"
#include "tests/win/nse/DropData.h"

namespace {

using namespace nsetest;

// Fixture over NseFolder's test folder that fetches the folder's own view callback and drop
// target. Both must come from the folder object itself; if either QueryInterface fails, the test
// stops before any case runs.
class NseView : public NseFolder {
 protected:
  void SetUp() override {
    NseFolder::SetUp();
    ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellFolderViewCB, cb_.out()), S_OK);
    ASSERT_EQ(folder_->QueryInterface(IID_IDropTarget, drop_.out()), S_OK);
    // Drops the events recorded so far, so a test's first TakeEvents compares only what that
    // test's own calls produced.
    TakeEvents();
  }
  // Runs one DragEnter at the origin with the given key state and source-allowed effects, then
  // always calls DragLeave so no drag stays open into the next call. It returns the effect the
  // target chose. For example, no keys and all three effects give DROPEFFECT_MOVE for another
  // folder's items below.
  DWORD Enter(IDropTarget* target, IDataObject* data, DWORD keys, DWORD allowed) {
    // The same DWORD carries the source's allowed effects in and the target's chosen effect out.
    DWORD e = allowed;
    EXPECT_EQ(target->DragEnter(data, keys, POINTL{0, 0}, &e), S_OK);
    target->DragLeave();
    return e;
  }
  Ref<IShellFolderViewCB> cb_;
  Ref<IDropTarget> drop_;
};

TEST_F(NseView, CallbackAnswersNotificationsModesAndPanes) {
  LPCITEMIDLIST id = nullptr;
  LONG events = 0;
  // Both out-values start empty (null list, zero mask), so a callback that leaves either untouched
  // fails the checks that follow.
  ASSERT_EQ(cb_->MessageSFVCB(SFVM_GETNOTIFY, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&events)), S_OK);
  EXPECT_EQ(events, 0x23E1F);
  ASSERT_NE(id, nullptr);
  // The size is compared first, so the memcmp over the root's size never runs past a shorter
  // returned list.
  EXPECT_EQ(nse::IdSize(id), nse::IdSize(root_));
  EXPECT_EQ(std::memcmp(id, root_, nse::IdSize(root_)), 0);

  struct Pane {
    WPARAM pane;
    HRESULT hr;
    DWORD value;
  } panes[] = {{1, S_OK, 2}, {2, E_FAIL, 77}};
  for (const Pane& p : panes) {
    DWORD v = 77;
    // Each pane query starts from 77, so a case only passes if the callback wrote exactly the
    // expected value or nothing.
    EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETPANE, p.pane, reinterpret_cast<LPARAM>(&v)), p.hr);
    EXPECT_EQ(v, p.value);
  }
  struct Mode {
    WPARAM mode;
    BYTE supported;
  } modes[] = {{FVM_DETAILS, 1}, {7, 0}};
  for (const Mode& m : modes) {
    BYTE b = 9;
    // The byte is preset to 9, so both the 1 and the 0 prove the callback wrote it and still
    // returned S_OK.
    EXPECT_EQ(cb_->MessageSFVCB(80, m.mode, reinterpret_cast<LPARAM>(&b)), S_OK);
    EXPECT_EQ(b, m.supported);
  }
  // FVM_ICON is preset so the check proves the callback replaced it with details rather than
  // leaving the default.
  FOLDERVIEWMODE mode = FVM_ICON;
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_DEFVIEWMODE, 0, reinterpret_cast<LPARAM>(&mode)), S_OK);
  EXPECT_EQ(mode, FVM_DETAILS);
  EXPECT_EQ(cb_->MessageSFVCB(37, 0, 0), S_OK);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_BACKGROUNDENUM, 0, 0), E_FAIL);  // enumerated in the foreground
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_COLUMNCLICK, 1, 0), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETZONE, 0, 0), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(12, 0, 0), S_OK);  // view release
  // An unknown message gets E_NOTIMPL, which the view can tell apart from the E_FAIL of known
  // messages the folder declines.
  EXPECT_EQ(cb_->MessageSFVCB(12345, 0, 0), E_NOTIMPL);
}

TEST_F(NseView, CallbackMergesMenusAndRunsTheirCommands) {
  HMENU menu = CreatePopupMenu();
  // QCMINFO: merge into menu at position 0, with command ids allowed from 40 to 80.
  QCMINFO q = {menu, 0, 40, 80, nullptr};
  ASSERT_EQ(cb_->MessageSFVCB(SFVM_MERGEMENU, 0, reinterpret_cast<LPARAM>(&q)), S_OK);
  // One item was merged. It took id 40, and idCmdFirst moved just past it to 41, telling the view
  // which ids are now taken.
  EXPECT_EQ(q.idCmdFirst, 41u);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), 40u);
  DestroyMenu(menu);

  // wParam is the command's offset from the first id it was given. Offset 0 is the merged item,
  // and running it records one application event.
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_INVOKECOMMAND, 0, 0), S_OK);
  EXPECT_EQ(TakeEvents(), "command;");
  // Offset 5 names no merged command, so it fails without reaching the application.
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_INVOKECOMMAND, 5, 0), E_FAIL);
  EXPECT_EQ(TakeEvents(), "");

  // Help texts go into the caller's buffer, whose size is the high word.
  wchar_t buf[64];
  // Filling with 'x' lets the checks see exactly how far the callback wrote.
  std::fill(std::begin(buf), std::end(buf), L'x');
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(0, 64), reinterpret_cast<LPARAM>(buf)), S_OK);
  EXPECT_STREQ(buf, L"Runs the test command");
  std::fill(std::begin(buf), std::end(buf), L'x');
  // With room for 5 characters, "Runs the test command" is cut to 4 characters plus the
  // terminator. That yields "Runs" with the NUL at buf[4].
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(0, 5), reinterpret_cast<LPARAM>(buf)), S_OK);
  EXPECT_STREQ(buf, L"Runs");
  // buf[5] is untouched, so nothing was written beyond the five characters the high word allowed.
  EXPECT_EQ(buf[5], L'x');
  // An offset with no command has no help text. Tooltip text is not offered for any command.
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(3, 64), reinterpret_cast<LPARAM>(buf)), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETTOOLTIPTEXT, MAKEWPARAM(0, 64), reinterpret_cast<LPARAM>(buf)), E_FAIL);
}

// Items of the subfolder dragged onto the root: the effect comes from the key state narrowed by
// what the source allows and what the items support.
TEST_F(NseView, ItemsOfAnotherFolderGetTheEffectTheKeysAndSourceAllow) {
  Ref<IShellFolder> sub;
  auto subId = Parse(L"sub");
  ASSERT_EQ(folder_->BindToObject(subId.get(), nullptr, IID_IShellFolder, sub.out()), S_OK);
  Ref<IDataObject> inner;
  // inner now holds a data object for sub's item inner.txt, which is foreign to the root's drop
  // target.
  DataOf(sub.p, {L"inner.txt"}, inner);
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  struct Case {
    DWORD keys, allowed, effect;
  } cases[] = {
      {0, all, DROPEFFECT_MOVE},
      {MK_CONTROL, all, DROPEFFECT_COPY},
      {MK_CONTROL | MK_SHIFT, all, DROPEFFECT_COPY},  // the items cannot be linked
      {0, DROPEFFECT_COPY, DROPEFFECT_COPY},          // the source allows copying only
      {0, DROPEFFECT_LINK, DROPEFFECT_NONE},
  };
  // Each case is checked twice. First through DragEnter's answer, then by entering with no keys
  // and sending the keys only in DragOver. This shows the effect follows keys that change during
  // the drag.
  for (const Case& c : cases) {
    EXPECT_EQ(Enter(drop_.p, inner.p, c.keys, c.allowed), c.effect) << c.keys << " " << c.allowed;
    // DragOver also reads the source's allowed effects from its in/out DWORD, so it starts from
    // the case's allowed set.
    DWORD over = c.allowed;
    DWORD e = c.allowed;
    ASSERT_EQ(drop_->DragEnter(inner.p, 0, POINTL{}, &e), S_OK);
    EXPECT_EQ(drop_->DragOver(c.keys, POINTL{}, &over), S_OK);
    EXPECT_EQ(over, c.effect);
    drop_->DragLeave();
  }
  DWORD effect = all;
  // A keyless drop with every effect allowed moves, as in the first case. The application is told
  // the item and the folder it came from.
  ASSERT_EQ(drop_->Drop(inner.p, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_MOVE));
  EXPECT_EQ(TakeEvents(), "move from sub: inner.txt;");

  // The root refuses B.txt; a folder's own items dropped on itself stay where they are.
  Ref<IDataObject> b, a;
  DataOf(folder_.p, {L"B.txt"}, b);
  DataOf(folder_.p, {L"a.txt"}, a);
  Ref<IDropTarget> subTarget;
  ASSERT_EQ(sub->QueryInterface(IID_IDropTarget, subTarget.out()), S_OK);
  EXPECT_EQ(Enter(subTarget.p, a.p, MK_CONTROL, all), DWORD(DROPEFFECT_NONE));  // sub's item accepts nothing
  // Ctrl on the root's own item still gives NONE: a folder offers neither move nor copy for its
  // own items when no view is involved.
  EXPECT_EQ(Enter(drop_.p, a.p, MK_CONTROL, all), DWORD(DROPEFFECT_NONE));
  effect = all;
  // The refused drop both fails and reports NONE, so a drag source would delete nothing.
  EXPECT_EQ(drop_->Drop(a.p, 0, POINTL{}, &effect), E_FAIL);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  EXPECT_EQ(TakeEvents(), "");
  // A null effect pointer is rejected with E_INVALIDARG.
  EXPECT_EQ(drop_->DragEnter(a.p, 0, POINTL{}, nullptr), E_INVALIDARG);
}

// The system's folder view as a drop on it sees it through the folder's site: whether the
// drag started in it, where the drop landed, and where it puts and selects items.
class FakeFolderView final : public IShellFolderView, public IShellView {
 public:
  // onSource sets IsDropOnSource's answer and dropPointKnown sets whether GetDropPoint succeeds.
  // The remaining fields record what the drop target asked and did.
  bool onSource = true, dropPointKnown = true;
  POINT dropPoint = {}, dragPoint = {};
  IDropTarget* askedTarget = nullptr;
  // One entry per SetItemPos call, in call order: the item's ID bytes and the point it was given.
  std::vector<std::pair<std::vector<BYTE>, POINT>> placed;
  std::vector<BYTE> selected;
  UINT selectFlags = 0;

  // Copies an ID list's bytes, nse::IdSize of them, so it can still be compared after the caller
  // frees the list.
  static std::vector<BYTE> Bytes(LPCITEMIDLIST id) {
    const BYTE* b = reinterpret_cast<const BYTE*>(id);
    return {b, b + nse::IdSize(id)};
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown and the folder-view IID share the IShellFolderView base, while IShellView and
    // IOleWindow map to the IShellView base. All of them use the one count in refs_.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, nse::kIID_IShellFolderView))
      *ppv = static_cast<IShellFolderView*>(this);
    else if (IsEqualGUID(riid, IID_IShellView) || IsEqualGUID(riid, IID_IOleWindow))
      *ppv = static_cast<IShellView*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // refs_ starts at 1, so a new FakeFolderView is already owned by its creator. The Release that
  // brings the count to zero deletes it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  // IShellFolderView: what a drop asks.
  HRESULT STDMETHODCALLTYPE IsDropOnSource(IDropTarget* target) override {
    // Records which drop target asked, so a test can check the folder asked about its own target.
    askedTarget = target;
    return onSource ? S_OK : S_FALSE;
  }
  // Always answered. The tests set it to (-7,-7) so any placement built from it would show up in
  // the results.
  HRESULT STDMETHODCALLTYPE GetDragPoint(POINT* p) override {
    *p = dragPoint;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDropPoint(POINT* p) override {
    if (!dropPointKnown) return E_FAIL;
    *p = dropPoint;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetItemPos(PCUITEMID_CHILD id, POINT* p) override {
    placed.emplace_back(Bytes(id), *p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Rearrange(LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetArrangeParam(LPARAM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ArrangeGrid() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AutoArrange() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAutoArrange() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObject(PITEMID_CHILD*, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetObjectCount(UINT, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateObject(PUITEMID_CHILD, PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RefreshObject(PUITEMID_CHILD, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRedraw(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedObjects(PCUITEMID_CHILD**, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveIcons(IDataObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsBkDropTarget(IDropTarget*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClipboard(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPoints(IDataObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemSpacing(ITEMSPACING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCallback(IShellFolderViewCB*, IShellFolderViewCB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Select(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QuerySupport(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAutomationObject(IDispatch*) override { return E_NOTIMPL; }
  // IShellView: only the selection.
  HRESULT STDMETHODCALLTYPE SelectItem(PCUITEMID_CHILD id, SVSIF flags) override {
    selected = Bytes(id);
    selectFlags = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UIActivate(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateViewWindow(IShellView*, LPCFOLDERSETTINGS, IShellBrowser*, RECT*, HWND*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DestroyViewWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentInfo(LPFOLDERSETTINGS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPropertySheetPages(DWORD, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveViewState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemObject(UINT, REFIID, void**) override { return E_NOTIMPL; }

 private:
  // The destructor is private, so only Release can destroy the object.
  ~FakeFolderView() = default;
  ULONG refs_ = 1;
};

// The "Shell Object Offsets" of a drag: the anchor, then one offset per item.
void SetOffsets(IDataObject* data, const std::vector<POINT>& points) {
  // The points go under the registered "Shell Object Offsets" format: first the drag's anchor,
  // then one offset per item in item order.
  FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLISTOFFSET)), nullptr,
                 DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  m.tymed = TYMED_HGLOBAL;
  // Each point is copied into a movable global block of exactly points.size() POINTs.
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, points.size() * sizeof(POINT));
  std::memcpy(GlobalLock(m.hGlobal), points.data(), points.size() * sizeof(POINT));
  GlobalUnlock(m.hGlobal);
  // fRelease is TRUE, so the data object takes over the global block and the caller must not free
  // it.
  ASSERT_EQ(data->SetData(&f, &m, TRUE), S_OK);
}

// Items dropped back on the view they came from are only repositioned: never moved, copied or
// deleted.
TEST_F(NseView, OwnItemsDroppedOnTheirOwnViewArePlacedWhereDropped) {
  Ref<IDataObject> data;
  DataOf(folder_.p, {L"a.txt", L"readme.md"}, data);
  auto a = Parse(L"a.txt"), readme = Parse(L"readme.md");
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  struct Case {
    const char* what;
    bool onSource, dropPointKnown;
    DWORD keys, allowed;
    POINT second;                   // the second item's offset (the first one's is 0,0)
    std::vector<POINT> where;       // where the view was told to put a.txt and readme.md
  } cases[] = {
      {"plain drag", true, true, 0, all, {10, -20}, {{100, 200}, {110, 180}}},
      {"Ctrl copies nothing within the folder", true, true, MK_CONTROL, all, {10, -20}, {{100, 200}, {110, 180}}},
      {"no drop point: offsets alone", true, false, 0, all, {10, -20}, {{0, 0}, {10, -20}}},
      {"offsets from anyone stay in range", true, true, 0, all, {LONG_MAX, LONG_MAX},
       {{100, 200}, {LONG_MAX, LONG_MAX}}},
      {"another view of the folder", false, true, 0, all, {10, -20}, {}},
      {"the source allows no move", true, true, 0, DROPEFFECT_COPY, {10, -20}, {}},
  };
  Ref<IObjectWithSite> withSite;
  ASSERT_EQ(folder_->QueryInterface(IID_IObjectWithSite, withSite.out()), S_OK);
  for (const Case& c : cases) {
    // Anchor (500,500), then (0,0) for a.txt and the case's offset for readme.md. Placements add
    // each item's offset to the drop point (100,200), and the anchor never enters them. So the
    // plain case gives (100,200) and (110,180), while the LONG_MAX offset stops at LONG_MAX
    // instead of wrapping.
    SetOffsets(data.p, {{500, 500}, {0, 0}, c.second});
    // Each case gets a fresh view that owns its initial reference, so no recorded state leaks
    // between cases.
    auto* view = new FakeFolderView;
    view->onSource = c.onSource;
    view->dropPointKnown = c.dropPointKnown;
    view->dropPoint = {100, 200};
    view->dragPoint = {-7, -7};  // where the drag began: not where the items go
    // The folder reaches the view only through its site; it is the site that answers
    // IsDropOnSource and GetDropPoint.
    ASSERT_EQ(withSite->SetSite(static_cast<IShellFolderView*>(view)), S_OK);
    const bool placed = !c.where.empty();
    // Over its own view, even Ctrl reports MOVE. Another view of the folder, or a source that
    // forbids moving, gets NONE.
    EXPECT_EQ(Enter(drop_.p, data.p, c.keys, c.allowed), placed ? DWORD(DROPEFFECT_MOVE) : DWORD(DROPEFFECT_NONE))
        << c.what;
    // The folder must ask the view about its own drop target. Any other pointer would make the
    // view's answer meaningless.
    EXPECT_EQ(view->askedTarget, drop_.p) << c.what;
    DWORD effect = c.allowed;
    EXPECT_EQ(drop_->Drop(data.p, c.keys, POINTL{}, &effect), placed ? S_OK : E_FAIL) << c.what;
    // Nothing went anywhere: a move effect would have the drag source delete the items.
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << c.what;
    // With no placements the vectors are empty and the loop checks nothing beyond the count.
    ASSERT_EQ(view->placed.size(), c.where.size()) << c.what;
    for (size_t i = 0; i < c.where.size(); ++i) {
      // Placements follow the data object's item order: a.txt first, then readme.md.
      EXPECT_EQ(view->placed[i].first, FakeFolderView::Bytes(i == 0 ? a.get() : readme.get())) << c.what;
      EXPECT_EQ(view->placed[i].second.x, c.where[i].x) << c.what << " " << i;
      EXPECT_EQ(view->placed[i].second.y, c.where[i].y) << c.what << " " << i;
    }
    // After a placement the first item is selected, and the flags must include SVSI_SELECT.
    if (placed) {
      EXPECT_EQ(view->selected, FakeFolderView::Bytes(a.get())) << c.what;
      EXPECT_TRUE(view->selectFlags & SVSI_SELECT) << c.what;
    } else {
      EXPECT_TRUE(view->selected.empty()) << c.what;
    }
    // A repositioning never reaches the application and never deletes anything.
    EXPECT_EQ(TakeEvents(), "") << c.what;
    EXPECT_EQ(TakeDeleted(), "") << c.what;
    // The site is cleared before the test gives up its initial reference, so the next case starts
    // with only its own view set.
    withSite->SetSite(nullptr);
    view->Release();
  }
}

// A file list from outside the namespace reaches the application as one add of the files' names.
TEST_F(NseView, FilesFromElsewhereReachTheApplicationAsAList) {
  auto* files = new TestData;
  // One full path and one bare name; the recorded event holds only the file names.
  files->blocks[CF_HDROP] = HDrop({L"C:\\in\\one.txt", L"two.bin"});
  Ref<IDataObject> data;
  data.p = files;
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // Ctrl gives copy, and Ctrl+Shift (link) is refused by the application.
  EXPECT_EQ(Enter(drop_.p, data.p, MK_CONTROL, all), DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(Enter(drop_.p, data.p, MK_CONTROL | MK_SHIFT, all), DWORD(DROPEFFECT_NONE));  // refused by the application
  DWORD effect = all;
  ASSERT_EQ(drop_->Drop(data.p, MK_CONTROL, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(TakeEvents(), "add one.txt two.bin;");
  effect = DROPEFFECT_COPY;  // the source allows no move: the plain drag copies
  ASSERT_EQ(drop_->Drop(data.p, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(TakeEvents(), "add one.txt two.bin;");
}

// CIDA blocks whose counts and offsets do not fit their size are treated as foreign data: no
// effect, a failed drop and no event.
TEST_F(NseView, DamagedIdListArraysAreForeignAndHarmless) {
  const CLIPFORMAT cida = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST));
  const std::vector<std::vector<BYTE>> blocks = {
      {5, 0, 0, 0, 12, 0, 0, 0},                                    // five items, no offsets
      {1, 0, 0, 0, 12, 0, 0, 0, 200, 0, 0, 0, 0, 0},                // an offset beyond the block
      {1, 0, 0, 0, 12, 0, 0, 0, 14, 0, 0, 0, 0, 0, 50, 0, 1, 2},    // an item running past the end
      {},
  };
  // Each block gets its own data object, so every damaged layout is tried on a fresh drag.
  for (const auto& b : blocks) {
    auto* d = new TestData;
    d->blocks[cida] = b;
    Ref<IDataObject> data;
    data.p = d;
    // The block's size identifies the failing case in the message.
    EXPECT_EQ(Enter(drop_.p, data.p, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE), DWORD(DROPEFFECT_NONE)) << b.size();
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(drop_->Drop(data.p, 0, POINTL{}, &effect), E_FAIL);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  }
  // After all four blocks, not one reached the application.
  EXPECT_EQ(TakeEvents(), "");
}

}  // namespace
