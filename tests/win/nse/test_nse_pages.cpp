// Property pages hosted in forms: the pages the UI object's property-sheet extension adds,
// what a real (modeless) property sheet asks of their forms, and the folder references the
// pages and forms hold. The test application offers two pages, "First" and "Second", whose
// forms report every request as an event.
#include "tests/win/nse/NseFixture.h"

#include <commctrl.h>
#include <prsht.h>

#include "tests/win/WinTestScreen.h"

namespace {

using namespace nsetest;

constexpr int kApplyButton = 0x3021;  // the sheet's Apply button
constexpr int kTouch = 201, kStay = 202;

long LivePages() {
  using Fn = long(__stdcall*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"orv_nse_test.dll"), "NseTestLivePages")));
  return fn ? fn() : -1;
}

ULONG Refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// The add-page function of a sheet under test: keeps the first `accept` pages.
struct Collector {
  std::vector<HPROPSHEETPAGE> pages;
  size_t accept = 100;
  static BOOL CALLBACK Add(HPROPSHEETPAGE page, LPARAM param) {
    auto* self = reinterpret_cast<Collector*>(param);
    if (self->pages.size() >= self->accept) return FALSE;
    self->pages.push_back(page);
    return TRUE;
  }
  ~Collector() {
    for (HPROPSHEETPAGE p : pages) DestroyPropertySheetPage(p);
  }
};


// A modeless sheet owning the collected pages.
class Sheet {
 public:
  explicit Sheet(Collector& c) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS;
    h.pszCaption = L"Orvane NSE Test";
    h.nPages = static_cast<UINT>(c.pages.size());
    h.phpage = c.pages.data();
    hwnd_ = reinterpret_cast<HWND>(PropertySheetW(&h));
    c.pages.clear();  // the sheet's now
    wintest::PumpSheet(hwnd_);
  }
  ~Sheet() { Close(); }
  HWND Get() const { return hwnd_; }
  HWND Page() const { return PropSheet_GetCurrentPageHwnd(hwnd_); }
  HWND Form() const { return GetWindow(Page(), GW_CHILD); }
  // Closes it as a modeless sheet's owner does once OK or Cancel has ended it.
  void Close() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    wintest::PumpSheet(nullptr);
  }
  void Press(int button) {
    PropSheet_PressButton(hwnd_, button);
    wintest::PumpSheet(hwnd_);
  }
  void Click(int id) {
    SendMessageW(GetDlgItem(Form(), id), BM_CLICK, 0, 0);
    wintest::PumpSheet(hwnd_);
  }
  bool Select(int page) {
    const bool moved = PropSheet_SetCurSel(hwnd_, nullptr, page) != FALSE;
    wintest::PumpSheet(hwnd_);
    return moved;
  }
  bool ApplyEnabled() const { return IsWindowEnabled(GetDlgItem(hwnd_, kApplyButton)) != FALSE; }
  std::string Tab(int i) const {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    TabCtrl_GetItem(PropSheet_GetTabControl(hwnd_), i, &item);
    return nse::Utf8(text);
  }

 private:
  HWND hwnd_ = nullptr;
};

class NsePages : public NseFolder {
 protected:
  void SetUp() override {
    NseFolder::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    baseRefs_ = Refs(folder_.p);
    basePages_ = LivePages();
    TakeEvents();
  }
  // The pages the UI object of a.txt adds to `c`; the UI object is gone afterwards.
  HRESULT AddPages(Collector& c) {
    nse::Pidl id = Parse(L"a.txt");
    LPCITEMIDLIST raw = id.get();
    Ref<IShellPropSheetExt> ext;
    HRESULT hr = folder_->GetUIObjectOf(nullptr, 1, &raw, IID_IShellPropSheetExt, nullptr, ext.out());
    if (FAILED(hr)) return hr;
    return ext->AddPages(&Collector::Add, reinterpret_cast<LPARAM>(&c));
  }
  ULONG baseRefs_ = 0;
  long basePages_ = 0;
};

TEST_F(NsePages, EveryAcceptedPageHoldsTheFolderUntilItIsDestroyed) {
  {
    Collector c;
    ASSERT_EQ(AddPages(c), S_OK);
    EXPECT_EQ(c.pages.size(), 2u);  // the third could not be made
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("TFormNameSpaceExtension.CreatePropertyPage : no title for page 3"), std::string::npos)
        << log.back();
    EXPECT_EQ(LivePages(), basePages_ + 2);
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + 2);
  }
  EXPECT_EQ(LivePages(), basePages_);
  EXPECT_EQ(Refs(folder_.p), baseRefs_);
  EXPECT_EQ(TakeEvents(), "");  // no form without a sheet
}

TEST_F(NsePages, RefusedPagesAreDestroyedAtOnce) {
  struct Case {
    size_t accept;
    HRESULT hr;
  } cases[] = {{0, E_FAIL}, {1, S_OK}};
  for (const Case& k : cases) {
    Collector c;
    c.accept = k.accept;
    EXPECT_EQ(AddPages(c), k.hr) << k.accept;
    EXPECT_EQ(c.pages.size(), k.accept);
    EXPECT_EQ(LivePages(), basePages_ + static_cast<long>(k.accept)) << k.accept;
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + k.accept) << k.accept;
  }
  EXPECT_EQ(LivePages(), basePages_);
  EXPECT_EQ(Refs(folder_.p), baseRefs_);
}

TEST_F(NsePages, OkSavesEveryShownPageAndFreesItsForm) {
  REQUIRE_DISPLAY();
  {
    Collector c;
    ASSERT_EQ(AddPages(c), S_OK);
    Sheet sheet(c);
    ASSERT_TRUE(sheet.Get());
    EXPECT_EQ(sheet.Tab(0), "First");
    EXPECT_EQ(sheet.Tab(1), "Second");
    EXPECT_EQ(TakeEvents(), "init 0;");

    // The form is a borderless child filling its page.
    HWND form = sheet.Form();
    ASSERT_TRUE(form);
    wchar_t cls[64] = {};
    GetClassNameW(form, cls, 64);
    EXPECT_STREQ(cls, L"TPropSheetForm");
    RECT page{}, inner{};
    GetClientRect(sheet.Page(), &page);
    GetWindowRect(form, &inner);
    EXPECT_EQ(inner.right - inner.left, page.right);
    EXPECT_EQ(inner.bottom - inner.top, page.bottom);
    EXPECT_EQ(GetWindowLongW(form, GWL_STYLE) & (WS_BORDER | WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_TRUE(IsWindowVisible(form));
    // Two forms alive, one per page shown so far: each holds the folder too.
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + 2 + 1);

    EXPECT_FALSE(sheet.ApplyEnabled());
    sheet.Click(kTouch);
    EXPECT_TRUE(sheet.ApplyEnabled());
    EXPECT_EQ(TakeEvents(), "command 201 0;");

    EXPECT_TRUE(sheet.Select(1));
    EXPECT_EQ(TakeEvents(), "valid 0;init 1;");
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + 2 + 2);

    sheet.Press(PSBTN_APPLYNOW);  // the current page is made current again afterwards
    EXPECT_EQ(TakeEvents(), "valid 1;apply 0;apply 1;init 1;");
    EXPECT_FALSE(sheet.ApplyEnabled());

    sheet.Press(PSBTN_OK);
    EXPECT_EQ(TakeEvents(), "valid 1;save 0;free 0;save 1;free 1;");
    EXPECT_EQ(sheet.Page(), nullptr);  // the sheet has ended
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + 2);  // the pages still hold it
  }
  EXPECT_EQ(LivePages(), basePages_);
  EXPECT_EQ(Refs(folder_.p), baseRefs_);
}

TEST_F(NsePages, AnInvalidPageStaysCurrent) {
  REQUIRE_DISPLAY();
  Collector c;
  ASSERT_EQ(AddPages(c), S_OK);
  Sheet sheet(c);
  ASSERT_TRUE(sheet.Get());
  sheet.Click(kStay);
  TakeEvents();
  sheet.Select(1);
  EXPECT_EQ(TakeEvents(), "invalid 0;");
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.Get(), sheet.Page()), 0);
  sheet.Click(kStay);
  TakeEvents();
  sheet.Select(1);
  EXPECT_EQ(TakeEvents(), "valid 0;init 1;");
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.Get(), sheet.Page()), 1);
}

TEST_F(NsePages, CancelDiscardsAndLetsGoOfTheFolder) {
  REQUIRE_DISPLAY();
  {
    Collector c;
    ASSERT_EQ(AddPages(c), S_OK);
    Sheet sheet(c);
    ASSERT_TRUE(sheet.Get());
    sheet.Click(kTouch);
    TakeEvents();
    sheet.Press(PSBTN_CANCEL);
    EXPECT_EQ(TakeEvents(), "discard 0;free 0;");
    EXPECT_EQ(Refs(folder_.p), baseRefs_ + 2);
  }
  EXPECT_EQ(LivePages(), basePages_);
  EXPECT_EQ(Refs(folder_.p), baseRefs_);
}

TEST_F(NsePages, HelpAndADestroyedSheetReachTheForm) {
  REQUIRE_DISPLAY();
  {
    Collector c;
    ASSERT_EQ(AddPages(c), S_OK);
    Sheet sheet(c);
    ASSERT_TRUE(sheet.Get());
    TakeEvents();
    PSHNOTIFY help{};
    help.hdr = {sheet.Get(), 0, static_cast<UINT>(PSN_HELP)};
    SendMessageW(sheet.Page(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help));
    EXPECT_EQ(TakeEvents(), "help 0;");
    sheet.Close();  // neither OK nor Cancel
    EXPECT_EQ(TakeEvents(), "free 0;");
  }
  EXPECT_EQ(LivePages(), basePages_);
  EXPECT_EQ(Refs(folder_.p), baseRefs_);
}

TEST_F(NsePages, HelpTopicIsTheFoldersHelpFile) {
  Ref<IShellFolderViewCB> cb;
  ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellFolderViewCB, cb.out()), S_OK);
  SFVM_HELPTOPIC_DATA topic{};
  EXPECT_EQ(cb->MessageSFVCB(SFVM_GETHELPTOPIC, 0, reinterpret_cast<LPARAM>(&topic)), S_OK);
  EXPECT_STREQ(topic.wszHelpFile, L"C:\\help\\nse-test.chm");
}

}  // namespace
