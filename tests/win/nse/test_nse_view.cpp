// The folder's view callback (called directly: Wine's view never calls it) and its drop
// target, against the test folder application.
#include <cstring>
#include <map>

#include "tests/win/nse/NseFixture.h"
#include "tests/win/nse/DropData.h"

namespace {

using namespace nsetest;

class NseView : public NseFolder {
 protected:
  void SetUp() override {
    NseFolder::SetUp();
    ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellFolderViewCB, cb_.out()), S_OK);
    ASSERT_EQ(folder_->QueryInterface(IID_IDropTarget, drop_.out()), S_OK);
    TakeEvents();
  }
  DWORD Enter(IDropTarget* target, IDataObject* data, DWORD keys, DWORD allowed) {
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
  ASSERT_EQ(cb_->MessageSFVCB(SFVM_GETNOTIFY, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&events)), S_OK);
  EXPECT_EQ(events, 0x23E1F);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(nse::IdSize(id), nse::IdSize(root_));
  EXPECT_EQ(std::memcmp(id, root_, nse::IdSize(root_)), 0);

  struct Pane {
    WPARAM pane;
    HRESULT hr;
    DWORD value;
  } panes[] = {{1, S_OK, 2}, {2, E_FAIL, 77}};
  for (const Pane& p : panes) {
    DWORD v = 77;
    EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETPANE, p.pane, reinterpret_cast<LPARAM>(&v)), p.hr);
    EXPECT_EQ(v, p.value);
  }
  struct Mode {
    WPARAM mode;
    BYTE supported;
  } modes[] = {{FVM_DETAILS, 1}, {7, 0}};
  for (const Mode& m : modes) {
    BYTE b = 9;
    EXPECT_EQ(cb_->MessageSFVCB(80, m.mode, reinterpret_cast<LPARAM>(&b)), S_OK);
    EXPECT_EQ(b, m.supported);
  }
  FOLDERVIEWMODE mode = FVM_ICON;
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_DEFVIEWMODE, 0, reinterpret_cast<LPARAM>(&mode)), S_OK);
  EXPECT_EQ(mode, FVM_DETAILS);
  EXPECT_EQ(cb_->MessageSFVCB(37, 0, 0), S_OK);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_BACKGROUNDENUM, 0, 0), E_FAIL);  // enumerated in the foreground
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_COLUMNCLICK, 1, 0), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETZONE, 0, 0), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(12, 0, 0), S_OK);  // view release
  EXPECT_EQ(cb_->MessageSFVCB(12345, 0, 0), E_NOTIMPL);
}

TEST_F(NseView, CallbackMergesMenusAndRunsTheirCommands) {
  HMENU menu = CreatePopupMenu();
  QCMINFO q = {menu, 0, 40, 80, nullptr};
  ASSERT_EQ(cb_->MessageSFVCB(SFVM_MERGEMENU, 0, reinterpret_cast<LPARAM>(&q)), S_OK);
  EXPECT_EQ(q.idCmdFirst, 41u);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), 40u);
  DestroyMenu(menu);

  EXPECT_EQ(cb_->MessageSFVCB(SFVM_INVOKECOMMAND, 0, 0), S_OK);
  EXPECT_EQ(TakeEvents(), "command;");
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_INVOKECOMMAND, 5, 0), E_FAIL);
  EXPECT_EQ(TakeEvents(), "");

  // Help texts go into the caller's buffer, whose size is the high word.
  wchar_t buf[64];
  std::fill(std::begin(buf), std::end(buf), L'x');
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(0, 64), reinterpret_cast<LPARAM>(buf)), S_OK);
  EXPECT_STREQ(buf, L"Runs the test command");
  std::fill(std::begin(buf), std::end(buf), L'x');
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(0, 5), reinterpret_cast<LPARAM>(buf)), S_OK);
  EXPECT_STREQ(buf, L"Runs");
  EXPECT_EQ(buf[5], L'x');
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETHELPTEXT, MAKEWPARAM(3, 64), reinterpret_cast<LPARAM>(buf)), E_FAIL);
  EXPECT_EQ(cb_->MessageSFVCB(SFVM_GETTOOLTIPTEXT, MAKEWPARAM(0, 64), reinterpret_cast<LPARAM>(buf)), E_FAIL);
}

TEST_F(NseView, ItemsOfAnotherFolderGetTheEffectTheKeysAndSourceAllow) {
  Ref<IShellFolder> sub;
  auto subId = Parse(L"sub");
  ASSERT_EQ(folder_->BindToObject(subId.get(), nullptr, IID_IShellFolder, sub.out()), S_OK);
  Ref<IDataObject> inner;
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
  for (const Case& c : cases) {
    EXPECT_EQ(Enter(drop_.p, inner.p, c.keys, c.allowed), c.effect) << c.keys << " " << c.allowed;
    DWORD over = c.allowed;
    DWORD e = c.allowed;
    ASSERT_EQ(drop_->DragEnter(inner.p, 0, POINTL{}, &e), S_OK);
    EXPECT_EQ(drop_->DragOver(c.keys, POINTL{}, &over), S_OK);
    EXPECT_EQ(over, c.effect);
    drop_->DragLeave();
  }
  DWORD effect = all;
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
  EXPECT_EQ(Enter(drop_.p, a.p, MK_CONTROL, all), DWORD(DROPEFFECT_NONE));
  effect = all;
  EXPECT_EQ(drop_->Drop(a.p, 0, POINTL{}, &effect), E_FAIL);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_EQ(drop_->DragEnter(a.p, 0, POINTL{}, nullptr), E_INVALIDARG);
}

TEST_F(NseView, FilesFromElsewhereReachTheApplicationAsAList) {
  auto* files = new TestData;
  files->blocks[CF_HDROP] = HDrop({L"C:\\in\\one.txt", L"two.bin"});
  Ref<IDataObject> data;
  data.p = files;
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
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

TEST_F(NseView, DamagedIdListArraysAreForeignAndHarmless) {
  const CLIPFORMAT cida = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST));
  const std::vector<std::vector<BYTE>> blocks = {
      {5, 0, 0, 0, 12, 0, 0, 0},                                    // five items, no offsets
      {1, 0, 0, 0, 12, 0, 0, 0, 200, 0, 0, 0, 0, 0},                // an offset beyond the block
      {1, 0, 0, 0, 12, 0, 0, 0, 14, 0, 0, 0, 0, 0, 50, 0, 1, 2},    // an item running past the end
      {},
  };
  for (const auto& b : blocks) {
    auto* d = new TestData;
    d->blocks[cida] = b;
    Ref<IDataObject> data;
    data.p = d;
    EXPECT_EQ(Enter(drop_.p, data.p, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE), DWORD(DROPEFFECT_NONE)) << b.size();
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(drop_->Drop(data.p, 0, POINTL{}, &effect), E_FAIL);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  }
  EXPECT_EQ(TakeEvents(), "");
}

}  // namespace
