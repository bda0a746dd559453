/*
 * Hosts a property page's contents as a child window of the page dialog. Create registers a
 * private window class once per library load, makes a borderless child sized to the page and
 * passes `this` through CreateWindowExW, so WndProc binds window to form at WM_NCCREATE and routes
 * later messages to Dispatch. Control commands mark the sheet changed and reach OnCommand.
 * WM_NCDESTROY unbinds the form so it can outlive its window, and the destructor unbinds and
 * destroys a window still alive. The folder reference is held from construction until
 * ReleaseFolder or destruction.
 */
#include "shell/nse/win/PropSheetForm.h"

#include <commctrl.h>
#include <prsht.h>

#include <mutex>
#include <utility>

#include "shell/nse/win/NameSpaceExtension.h"

namespace {

constexpr const wchar_t* kFormClass = L"TPropSheetForm";

// Once per load of the library. A class left behind by an earlier load of the same
// library (classes of a library outlive it) would point at code that is gone: it is
// replaced. No window of this load can exist before the first registration.
bool RegisterFormClass(WNDPROC proc) {
  static std::once_flag once;
  static bool registered = false;
  // registered is written only inside call_once, so a failed registration stays failed for the
  // whole load and every later Create answers false.
  std::call_once(once, [proc] {
    const HINSTANCE module = nse::FrameworkModule();
    UnregisterClassW(kFormClass, module);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // System colour brushes are given as the colour index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    registered = RegisterClassExW(&wc) != 0;
  });
  return registered;
}

}  // namespace

namespace nse {

HINSTANCE FrameworkModule() {
  HMODULE m = nullptr;
  // FROM_ADDRESS finds the module holding this function's own code, the library rather than the
  // host executable; with UNCHANGED_REFCOUNT no FreeLibrary is owed. On failure m stays nullptr.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&FrameworkModule), &m);
  return m;
}

std::unique_ptr<TPropSheetForm> NewPropSheetForm(TNameSpaceExtension* folder) {
  return std::make_unique<TPropSheetForm>(folder);
}

}  // namespace nse

TPropSheetForm::TPropSheetForm(TNameSpaceExtension* folder) : folder_(folder) {
  // A null folder is accepted; Folder() then answers nullptr.
  if (folder_) folder_->AddRef();
}

TPropSheetForm::~TPropSheetForm() {
  if (window_) {
    // Unbinding first sends WM_DESTROY and WM_NCDESTROY to DefWindowProcW, not to Dispatch of an
    // object being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  ReleaseFolder();
}

void TPropSheetForm::ReleaseFolder() {
  // folder_ is cleared before Release, so a later call or the destructor releases nothing twice.
  if (folder_) std::exchange(folder_, nullptr)->Release();
}

bool TPropSheetForm::Create(HWND page, int pageIndex) {
  // A form has at most one live window at a time.
  if (window_ || !page || !RegisterFormClass(&WndProc)) return false;
  page_ = page;
  pageIndex_ = pageIndex;
  RECT r{};
  GetClientRect(page, &r);
  // The window knows its form from its first message (WM_NCCREATE sets window_).
  CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0,
                  r.right - r.left, r.bottom - r.top, page, nullptr, nse::FrameworkModule(), this);
  // window_ is set only by WndProc; if creation fails after WM_NCCREATE, WM_NCDESTROY clears it
  // again.
  if (!window_) return false;
  // Controls are made before ShowWindow, so the form first appears complete.
  CreateControls();
  ShowWindow(window_, SW_SHOW);
  return true;
}

void TPropSheetForm::FitToPage() {
  if (!window_ || !page_) return;
  RECT r{};
  GetClientRect(page_, &r);
  MoveWindow(window_, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
}

HFONT TPropSheetForm::PageFont() const {
  // Null when the page uses the system font.
  return page_ ? reinterpret_cast<HFONT>(SendMessageW(page_, WM_GETFONT, 0, 0)) : nullptr;
}

RECT TPropSheetForm::DialogRect(int x, int y, int cx, int cy) const {
  RECT r{x, y, x + cx, y + cy};
  // Without a page the rectangle stays in dialog units. With a horizontal base unit of 8, cx = 50
  // maps to 50 * 8 / 4 = 100 pixels.
  if (page_) MapDialogRect(page_, &r);
  return r;
}

void TPropSheetForm::InitializeFromData() { plat_trace("TPropSheetForm.InitializeFromData"); }
void TPropSheetForm::SaveChanges() { plat_trace("TPropSheetForm.SaveChanges"); }
void TPropSheetForm::ApplyChanges() { plat_trace("TPropSheetForm.ApplyChanges"); }
void TPropSheetForm::DiscardChanges() { plat_trace("TPropSheetForm.DiscardChanges"); }
void TPropSheetForm::ShowHelp() { plat_trace("TPropSheetForm.ShowHelp"); }
// true lets the sheet leave the page.
bool TPropSheetForm::Valid() {
  plat_trace("TPropSheetForm.Valid");
  return true;
}

LRESULT CALLBACK TPropSheetForm::WndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* created = static_cast<TPropSheetForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    created->window_ = w;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* form = reinterpret_cast<TPropSheetForm*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  // Messages before WM_NCCREATE and after unbinding have no form.
  if (!form) return DefWindowProcW(w, msg, wParam, lParam);
  return form->Dispatch(w, msg, wParam, lParam);
}

LRESULT TPropSheetForm::Dispatch(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // A nonzero lParam marks a control; menu and accelerator commands fall through to
      // DefWindowProcW.
      if (lParam) {
        // Whatever a control did, the sheet offers Apply from now on.
        if (HWND sheet = GetParent(page_)) SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page_), 0);
        // No exception may unwind out of the window procedure into system code.
        try {
          OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        } catch (const std::exception& e) {
          nse::LogFailure("TPropSheetForm.OnCommand", e.what());
        } catch (...) {
          nse::LogFailure("TPropSheetForm.OnCommand", "unknown error");
        }
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // The page went first (its children go with it): the form outlives its window.
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      // Clearing window_ keeps the destructor and FitToPage off a dead handle and lets Create run
      // again.
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(w, msg, wParam, lParam);
}
