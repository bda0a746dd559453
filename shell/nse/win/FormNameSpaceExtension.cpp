#include "shell/nse/win/FormNameSpaceExtension.h"

#include <commctrl.h>
#include <prsht.h>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<long> livePages{0};

// What the sheet keeps of each page for us until it destroys the page.
struct PageRecord {
  TFormNameSpaceExtension* folder;  // counted once the sheet has accepted the page
  int index;
  bool held = false;
};

PageRecord* RecordOf(const PROPSHEETPAGEW* psp) { return psp ? reinterpret_cast<PageRecord*>(psp->lParam) : nullptr; }

TPropSheetForm* FormOf(HWND page) { return reinterpret_cast<TPropSheetForm*>(GetWindowLongPtrW(page, DWLP_USER)); }

void FreeForm(HWND page) {
  delete FormOf(page);
  SetWindowLongPtrW(page, DWLP_USER, 0);
}

// The page is made by the sheet: the record goes with it, and with the record the folder
// reference the accepted page took.
UINT CALLBACK PageCallback(HWND, UINT msg, LPPROPSHEETPAGEW psp) {
  if (msg == PSPCB_CREATE) return 1;
  if (msg != PSPCB_RELEASE) return 0;
  if (PageRecord* record = RecordOf(psp)) {
    if (record->held) record->folder->Release();
    delete record;
    --livePages;
  }
  return 0;
}

void MakeForm(HWND page, const PageRecord& record) {
  TPropSheetFormClass make = record.folder->GetPropertySheetClass();
  std::unique_ptr<TPropSheetForm> form = make ? make(record.folder) : nullptr;
  if (!form || !form->Create(page, record.index)) return;
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(form.release()));
}

// The sheet's notification to the page: the answer goes in the dialog result.
LONG_PTR Notify(HWND page, const NMHDR& n) {
  TPropSheetForm* form = FormOf(page);
  if (!form) return 0;
  switch (n.code) {
    case PSN_SETACTIVE:
      form->InitializeFromData();
      return 0;
    case PSN_KILLACTIVE:
      return form->Valid() ? FALSE : TRUE;  // TRUE keeps the page current
    case PSN_APPLY:
      if (reinterpret_cast<const PSHNOTIFY&>(n).lParam) {  // the sheet closes (OK)
        form->SaveChanges();
        FreeForm(page);
      } else {
        form->ApplyChanges();
      }
      return PSNRET_NOERROR;
    case PSN_RESET:
      form->ReleaseFolder();
      FreeForm(page);
      return 0;
    case PSN_HELP:
      form->ShowHelp();
      return 0;
    case PSN_QUERYCANCEL:
      form->DiscardChanges();
      return FALSE;  // the sheet may close
    default:
      return 0;
  }
}

INT_PTR PageDialog(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      if (PageRecord* record = RecordOf(reinterpret_cast<const PROPSHEETPAGEW*>(lParam))) MakeForm(page, *record);
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Notify(page, *reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_SIZE:
      if (TPropSheetForm* form = FormOf(page)) form->FitToPage();
      return FALSE;
    case WM_DESTROY:
      // A sheet that goes without OK or Cancel (destroyed by its owner) still frees the form.
      FreeForm(page);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK PageDialogProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    return PageDialog(page, msg, wParam, lParam);
  } catch (const std::exception& e) {
    nse::LogFailure("TFormNameSpaceExtension.PageDialogProc", e.what());
  } catch (...) {
    nse::LogFailure("TFormNameSpaceExtension.PageDialogProc", "unknown error");
  }
  return FALSE;
}

}  // namespace

long TFormNameSpaceExtension::LivePages() { return livePages; }

bool TFormNameSpaceExtension::CreatePropertyPage(LPFNSVADDPROPSHEETPAGE add, LPARAM param) {
  const int count = GetPropertyPageCount();
  if (count <= 0 || !add) return false;
  bool accepted = false;
  for (int i = 0; i < count; ++i) {
    // A page that cannot be made is left out; the others are still offered.
    try {
      accepted |= AddPage(i, add, param);
    } catch (const std::exception& e) {
      nse::LogFailure("TFormNameSpaceExtension.CreatePropertyPage", e.what());
    }
  }
  return accepted;
}

bool TFormNameSpaceExtension::AddPage(int index, LPFNSVADDPROPSHEETPAGE add, LPARAM param) {
  const std::wstring title = nse::Wide(GetPropertyPageTitle(index));  // the sheet copies it
  auto record = std::make_unique<PageRecord>(PageRecord{this, index});
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.dwFlags = PSP_USETITLE | PSP_USECALLBACK;
  psp.hInstance = nse::FrameworkModule();
  psp.pszTemplate = MAKEINTRESOURCEW(kPropertyPageTemplate);
  psp.pszTitle = title.c_str();
  psp.pfnDlgProc = &PageDialogProc;
  psp.pfnCallback = &PageCallback;
  psp.lParam = reinterpret_cast<LPARAM>(record.get());
  HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
  if (!page) throw std::runtime_error("the page " + std::to_string(index) + " could not be made");
  ++livePages;
  PageRecord* kept = record.release();  // the page's from now on
  if (!add(page, param)) {
    DestroyPropertySheetPage(page);
    return false;
  }
  AddRef();
  kept->held = true;
  return true;
}
