/*
 * Implements the plug-in's user-facing windows on Win32: a modeless progress dialog that can
 * cancel the running engine component, a modeless test-result list that turns modal when closed,
 * and modal password, overwrite and message boxes. TWin32VireoWindows holds at most one progress
 * window and one test window. BeginOperation picks an owner and disables it when either window
 * opens, and EndOperation enables it again only once both are gone. Every dialog is created while
 * a ThemeContext::Scope has the module's manifest context active. The modeless windows respond to
 * clicks only because progress updates and new rows pump the thread's messages.
 */
#include "Plugins/Vireo/win/VireoWindows_win.h"

#include <commctrl.h>

#include "Plugins/Vireo/win/VireoDialogIds.h"
#include "common/WinHandle_win.h"
#include "engine/core/vroBase.h"

namespace vireo_win {

namespace {

// The texts come with lone CRs (the operations' line breaks); controls want CR LF.
std::wstring DialogText(const std::string& utf8) {
  // A CR already followed by LF is kept as it is. For example "a\rb" becomes "a\r\nb", "a\r\nb" is
  // unchanged, and a trailing "\r" becomes "\r\n".
  const std::wstring w = plat::Wide(utf8);
  std::wstring out;
  for (size_t i = 0; i < w.size(); ++i) {
    out += w[i];
    if (w[i] == L'\r' && (i + 1 == w.size() || w[i + 1] != L'\n')) out += L'\n';
  }
  return out;
}

std::wstring WindowString(HWND w) {
  // One extra slot for the terminator GetWindowTextW writes. The string is then cut to the count
  // actually copied, so an empty control gives an empty string.
  std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}

std::string FileNamePart(const std::string& path) {
  // Both separators count. "dir\\sub/a.txt" gives "a.txt", a name without a separator comes back
  // whole, and a trailing separator gives an empty string.
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Serves the thread's waiting messages once; `dialog` gets its keyboard handling. False
// when the application is told to quit (the quit message is put back).
bool PumpOnce(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // WM_QUIT is posted again so the caller's own message loop still sees it and ends.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    // Keyboard messages for the dialog (Tab, Esc, Enter) go to the dialog manager and are not
    // dispatched a second time.
    if (dialog && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void InitControls() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_ANIMATE_CLASS |
                                           ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
}

// The shell's file-copy animation.
constexpr int kFileCopyAnimation = 161;

}  // namespace

HINSTANCE ResourceModule() {
  HMODULE m = nullptr;
  // Looks up the module containing this function, so the resources come from this DLL and not the
  // host EXE. The reference count is not raised, so nothing has to free the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ResourceModule), &m);
  return m;
}

// Each window holds the themed context for its lifetime and makes its controls inside it.
ThemeContext::ThemeContext() {
  wchar_t path[MAX_PATH];
  // If the path cannot be read, ctx_ stays INVALID_HANDLE_VALUE, which is also what CreateActCtxW
  // returns on failure. One check in the destructor and in Scope covers both cases.
  if (!GetModuleFileNameW(ResourceModule(), path, MAX_PATH)) return;
  ACTCTXW act{};
  act.cbSize = sizeof act;
  act.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  act.lpSource = path;
  act.hModule = ResourceModule();
  act.lpResourceName = MAKEINTRESOURCEW(IDR_VIREO_THEME_MANIFEST);
  ctx_ = CreateActCtxW(&act);
}

ThemeContext::~ThemeContext() {
  if (ctx_ != INVALID_HANDLE_VALUE) ReleaseActCtx(ctx_);
}

ThemeContext::Scope::Scope(const ThemeContext& t) {
  // The cookie is recorded only when activation succeeds, so the destructor deactivates exactly
  // what was activated.
  if (t.ctx_ != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(t.ctx_, &cookie_) != FALSE;
  // Runs even without an active context, so the control classes are registered in either case.
  InitControls();  // the control classes of the active context
}

ThemeContext::Scope::~Scope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

// ---- TfrmProgress ----------------------------------------------------------------------------

class TfrmProgress {
 public:
  TfrmProgress(HWND owner, const std::string& label) {
    // The scope must outlive CreateDialogParamW: the dialog's controls are created inside that
    // call and take their classes from the active context.
    ThemeContext::Scope themed(theme_);
    // `this` arrives in WM_INITDIALOG as lParam and is stored in DWLP_USER. Messages sent before
    // that find a null pointer, and Proc leaves them to the dialog manager.
    hwnd_ = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_VIREO_PROGRESS), owner, Proc,
                               reinterpret_cast<LPARAM>(this));
    if (!hwnd_) return;
    SetDlgItemTextW(hwnd_, IDC_PROGRESS_LABFILE, DialogText(label).c_str());
    // Range 0..100, so SetProgress takes a percentage directly.
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    HWND anim = GetDlgItem(hwnd_, IDC_PROGRESS_ANIMATION);
    // Playback starts only if the animation opened. A count of -1 repeats forever, and
    // MAKELPARAM(0, 20) plays frames 0 through 20.
    if (SendMessageW(anim, ACM_OPENW, reinterpret_cast<WPARAM>(GetModuleHandleW(L"shell32.dll")),
                     reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kFileCopyAnimation))))
      SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 20));
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
  }
  ~TfrmProgress() {
    if (!hwnd_) return;
    // The animation is stopped before the window that owns it is destroyed.
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS_ANIMATION, ACM_STOP, 0, 0);
    DestroyWindow(hwnd_);
  }
  TfrmProgress(const TfrmProgress&) = delete;
  TfrmProgress& operator=(const TfrmProgress&) = delete;

  HWND Handle() const { return hwnd_; }
  void SetComponent(TZipCommon* c) { component_ = c; }
  void SetProgress(const std::string& member, int percent) {
    if (!hwnd_) return;
    SetDlgItemTextW(hwnd_, IDC_PROGRESS_LBLFNAME, plat::Wide(member).c_str());
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    UpdateWindow(GetDlgItem(hwnd_, IDC_PROGRESS_BAR));
    // Pumping here is what lets the Cancel button be clicked during an operation. A quit request
    // is treated like Cancel.
    if (!PumpOnce(hwnd_)) CancelComponent();
  }

 private:
  // Cancel stops the recorded component: the engine component of an operation, or the
  // viewing run (its extraction, then the wait for the program).
  void CancelComponent() {
    // With no recorded component, Cancel does nothing. The window also stays open, because closing
    // it is left to CloseProgress.
    if (component_) component_->SetCancel(true);
  }
  static INT_PTR CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrW(w, DWLP_USER, lp);
      return TRUE;
    }
    auto* self = reinterpret_cast<TfrmProgress*>(GetWindowLongPtrW(w, DWLP_USER));
    if (!self) return FALSE;
    // The Cancel button, Esc (IDCANCEL) and the close box all cancel the component. None of them
    // destroys the window.
    if ((msg == WM_COMMAND && (LOWORD(wp) == IDC_PROGRESS_CANCEL || LOWORD(wp) == IDCANCEL)) || msg == WM_CLOSE) {
      self->CancelComponent();
      return TRUE;
    }
    return FALSE;
  }

  ThemeContext theme_;
  HWND hwnd_ = nullptr;
  TZipCommon* component_ = nullptr;
};

// ---- TfrmGetPassword -------------------------------------------------------------------------

namespace {

struct PasswordData {
  std::wstring archive, file, password;
  // Created in WM_INITDIALOG from the dialog's own font and deleted in WM_DESTROY.
  HFONT bold = nullptr;
};

INT_PTR CALLBACK PasswordProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG stores lp.
  auto* d = reinterpret_cast<PasswordData*>(GetWindowLongPtrW(w, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(w, DWLP_USER, lp);
      d = reinterpret_cast<PasswordData*>(lp);
      LOGFONTW lf{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof lf, &lf);
      lf.lfWeight = FW_BOLD;
      d->bold = CreateFontIndirectW(&lf);
      for (int id : {IDC_PASSWORD_ANAME, IDC_PASSWORD_FNAME})
        SendDlgItemMessageW(w, id, WM_SETFONT, reinterpret_cast<WPARAM>(d->bold), FALSE);
      SetDlgItemTextW(w, IDC_PASSWORD_ANAME, d->archive.c_str());
      SetDlgItemTextW(w, IDC_PASSWORD_FNAME, d->file.c_str());
      SendDlgItemMessageW(w, IDC_PASSWORD_EDIT, EM_SETPASSWORDCHAR, L'*', 0);
      SetDlgItemTextW(w, IDC_PASSWORD_EDIT, d->password.c_str());
      // The whole prefilled password is selected, so typing replaces it.
      SendDlgItemMessageW(w, IDC_PASSWORD_EDIT, EM_SETSEL, 0, -1);
      SetFocus(GetDlgItem(w, IDC_PASSWORD_EDIT));
      SetForegroundWindow(w);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        // Read before EndDialog, while the edit control still exists. On Cancel, d->password keeps
        // the text it was given.
        d->password = WindowString(GetDlgItem(w, IDC_PASSWORD_EDIT));
        EndDialog(w, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(w, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (d && d->bold) DeleteObject(d->bold);
      if (d) d->bold = nullptr;
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK OverwriteProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // lp is the caller's string. It stays valid because DialogBoxParamW does not return until
      // the dialog ends.
      SetDlgItemTextW(w, IDC_OVERWRITE_TEXT, reinterpret_cast<const wchar_t*>(lp));
      SendDlgItemMessageW(w, IDC_OVERWRITE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
      SetForegroundWindow(w);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDYES: case IDNO: case IDCANCEL: case IDC_OVERWRITE_NOTOALL: case IDC_OVERWRITE_YESTOALL:
          // The button ID is the dialog's result, and AskOverwrite maps it to an answer.
          EndDialog(w, LOWORD(wp));
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// ---- TfrmTestStatus --------------------------------------------------------------------------

class TfrmTestStatus {
 public:
  explicit TfrmTestStatus(HWND owner) : owner_(owner) {
    ThemeContext::Scope themed(theme_);
    hwnd_ = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_VIREO_TESTSTATUS), owner, Proc,
                               reinterpret_cast<LPARAM>(this));
    if (!hwnd_) return;
    HWND list = GetDlgItem(hwnd_, IDC_TEST_FILES);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    AddColumn(list, 0, L"File Name", 450);
    AddColumn(list, 1, L"Status", 72);
    Layout();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
  }
  ~TfrmTestStatus() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  TfrmTestStatus(const TfrmTestStatus&) = delete;
  TfrmTestStatus& operator=(const TfrmTestStatus&) = delete;

  HWND Handle() const { return hwnd_; }

  void AddRow(const std::string& member, bool ok) {
    if (!hwnd_) return;
    HWND list = GetDlgItem(hwnd_, IDC_TEST_FILES);
    std::wstring name = plat::Wide(member), status = ok ? L"OK" : L"Failed";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // Inserting at the current item count appends the row. LVM_INSERTITEMW returns the index
    // actually used, or -1 on failure.
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = name.data();
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) return;
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = status.data();
    // LVM_SETITEMTEXTW takes the row in wParam, so only iSubItem and the text are filled in.
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(at), FALSE);
    // Rows are added during the test, so the list needs a pump to repaint and to take Close
    // clicks.
    PumpOnce(hwnd_);  // the row appears at once
  }

  // Shown again, modally, until the user closes it.
  void RunModal() {
    if (!hwnd_) return;
    closed_ = false;
    // The owner is disabled only if it was enabled, and only then enabled again, so a window that
    // was already disabled is left as it was.
    const bool disable = owner_ && IsWindowEnabled(owner_);
    if (disable) EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    MSG msg;
    while (!closed_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      // GetMessageW returns 0 for WM_QUIT, which is reposted for the outer loop, and -1 on error.
      // Either way the loop ends.
      if (got == 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      if (IsDialogMessageW(hwnd_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (disable) EnableWindow(owner_, TRUE);
    // The window is hidden, not destroyed; CloseTestStatus destroys it right after.
    ShowWindow(hwnd_, SW_HIDE);
  }

 private:
  static void AddColumn(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // LVCOLUMNW wants a non-const pointer, but inserting a column only reads the text.
    c.pszText = const_cast<wchar_t*>(title);
    c.cx = width;
    c.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
  }
  // The list fills the window above the button row: Help on the left, Close on the right.
  void Layout() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    const int border = 8, buttonW = 88, buttonH = 25;
    // Example: a 500x300 client area gives buttonsTop 267. The list is placed at (8,8) with size
    // 484x251, Help at (8,267) and Close at (404,267), each button 88x25.
    const int buttonsTop = rc.bottom - border - buttonH;
    MoveWindow(GetDlgItem(hwnd_, IDC_TEST_FILES), border, border, rc.right - 2 * border,
               buttonsTop - 2 * border, TRUE);
    MoveWindow(GetDlgItem(hwnd_, IDC_TEST_HELP), border, buttonsTop, buttonW, buttonH, TRUE);
    MoveWindow(GetDlgItem(hwnd_, IDC_TEST_CLOSE), rc.right - border - buttonW, buttonsTop, buttonW, buttonH, TRUE);
  }
  static void ShowHelp() {
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(ResourceModule(), path, MAX_PATH)) return;
    std::wstring topic = path;
    // The topic path is the help file in the module's folder. If the path has no separator, npos +
    // 1 wraps to 0 and only the file name remains.
    topic.resize(topic.find_last_of(L"\\/") + 1);
    topic += L"Orvane.chm::How_to_Test_an_Archive_.htm";
    using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
    // Loaded once on first use and kept for the process. If loading fails, no help is shown.
    static HMODULE hh = LoadLibraryW(L"hhctrl.ocx");
    auto fn = hh ? reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(hh, "HtmlHelpW"))) : nullptr;
    if (fn) fn(GetDesktopWindow(), topic.c_str(), 0 /* HH_DISPLAY_TOPIC */, 0);
  }
  static INT_PTR CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrW(w, DWLP_USER, lp);
      return TRUE;
    }
    auto* self = reinterpret_cast<TfrmTestStatus*>(GetWindowLongPtrW(w, DWLP_USER));
    if (!self) return FALSE;
    switch (msg) {
      case WM_SIZE:
        self->Layout();
        return TRUE;
      case WM_GETMINMAXINFO:
        // Keeps the window at least 300x200 while it is resized, so Layout never gets a negative
        // list height.
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {300, 200};
        return TRUE;
      case WM_CLOSE:
        // Closing only ends RunModal's loop. During the test itself, before RunModal, the flag has
        // no effect.
        self->closed_ = true;
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wp) == IDC_TEST_CLOSE || LOWORD(wp) == IDCANCEL) {
          self->closed_ = true;
          return TRUE;
        }
        if (LOWORD(wp) == IDC_TEST_HELP) {
          ShowHelp();
          return TRUE;
        }
        return FALSE;
    }
    return FALSE;
  }

  ThemeContext theme_;
  HWND owner_;
  HWND hwnd_ = nullptr;
  bool closed_ = false;
};

}  // namespace vireo_win

using vireo_win::TfrmProgress;
using vireo_win::TfrmTestStatus;

TWin32VireoWindows::TWin32VireoWindows(HWND owner) : fixedOwner_(owner) {}

TWin32VireoWindows::~TWin32VireoWindows() {
  // The windows are released first. Otherwise EndOperation would return early and leave the owner
  // disabled.
  progress_.reset();
  test_.reset();
  EndOperation();
}

HWND TWin32VireoWindows::ProgressWindow() const { return progress_ ? progress_->Handle() : nullptr; }
HWND TWin32VireoWindows::TestStatusWindow() const { return test_ ? test_->Handle() : nullptr; }

HWND TWin32VireoWindows::Owner() const {
  // Modal questions stack on the visible operation window (progress first, then test results),
  // then on the operation's owner. With no operation running they use the fixed owner or, failing
  // that, the active window.
  if (progress_ && progress_->Handle()) return progress_->Handle();
  if (test_ && test_->Handle()) return test_->Handle();
  if (owner_) return owner_;
  return fixedOwner_ ? fixedOwner_ : GetActiveWindow();
}

// The caller's window is disabled for as long as an operation shows its windows: the user
// cannot start a second operation on the same object from it meanwhile.
void TWin32VireoWindows::BeginOperation() {
  // An operation already in progress keeps its owner. For example, progress shown during a test
  // does not pick the owner again.
  if (owner_) return;
  owner_ = fixedOwner_ ? fixedOwner_ : GetActiveWindow();
  // Only an owner this code disabled is later enabled again by EndOperation.
  ownerDisabled_ = owner_ && IsWindowEnabled(owner_);
  if (ownerDisabled_) EnableWindow(owner_, FALSE);
}

void TWin32VireoWindows::EndOperation() {
  // While any window remains, the owner stays disabled. Closing the progress window in the middle
  // of a test leaves it to CloseTestStatus.
  if (progress_ || test_) return;
  if (ownerDisabled_ && owner_) EnableWindow(owner_, TRUE);
  ownerDisabled_ = false;
  owner_ = nullptr;
}

void TWin32VireoWindows::ShowProgress(const std::string& label) {
  BeginOperation();
  // The old dialog is destroyed before the new one is created. Any component recorded for it is
  // dropped along with it.
  progress_.reset();
  progress_ = std::make_unique<TfrmProgress>(owner_, label);
}

void TWin32VireoWindows::SetProgressComponent(TZipCommon* component) {
  if (progress_) progress_->SetComponent(component);
}

void TWin32VireoWindows::SetProgress(const std::string& member, int percent) {
  if (progress_) progress_->SetProgress(member, percent);
}

void TWin32VireoWindows::CloseProgress() {
  progress_.reset();
  EndOperation();
}

bool TWin32VireoWindows::GetPassword(const std::string& archive, const std::string& member, std::string& password) {
  vireo_win::ThemeContext theme;
  vireo_win::ThemeContext::Scope themed(theme);
  vireo_win::PasswordData d;
  d.archive = plat::Wide(archive);
  d.file = plat::Wide(vireo_win::FileNamePart(member));
  d.password = plat::Wide(password);
  // Returns false for Cancel, for the close box, and when the dialog cannot be created (-1). In
  // each of those cases `password` is left untouched.
  const INT_PTR r = DialogBoxParamW(vireo_win::ResourceModule(), MAKEINTRESOURCEW(IDD_VIREO_PASSWORD), Owner(),
                                    vireo_win::PasswordProc, reinterpret_cast<LPARAM>(&d));
  if (r != IDOK) return false;
  password = plat::Narrow(d.password);
  // Wipes the dialog's wide copy before `d` is destroyed.
  SecureZeroMemory(d.password.data(), d.password.size() * sizeof(wchar_t));
  return true;
}

TOverwriteAnswer TWin32VireoWindows::AskOverwrite(const TOverwriteQuestion& q) {
  vireo_win::ThemeContext theme;
  vireo_win::ThemeContext::Scope themed(theme);
  // Kept in a local so the pointer handed to OverwriteProc stays valid for the whole modal call.
  const std::wstring text = vireo_win::DialogText(q.Text);
  const INT_PTR r = DialogBoxParamW(vireo_win::ResourceModule(), MAKEINTRESOURCEW(IDD_VIREO_OVERWRITE), Owner(),
                                    vireo_win::OverwriteProc, reinterpret_cast<LPARAM>(text.c_str()));
  switch (r) {
    case IDYES: return TOverwriteAnswer::Yes;
    case IDNO: return TOverwriteAnswer::No;
    case IDC_OVERWRITE_NOTOALL: return TOverwriteAnswer::NoToAll;
    case IDC_OVERWRITE_YESTOALL: return TOverwriteAnswer::YesToAll;
    default: return TOverwriteAnswer::Cancel;  // Cancel, closed, or no window at all
  }
}

TConfirmAnswer TWin32VireoWindows::Confirm(const std::string& text, bool withCancel) {
  vireo_win::ThemeContext theme;
  vireo_win::ThemeContext::Scope themed(theme);
  const int r = MessageBoxW(Owner(), vireo_win::DialogText(text).c_str(), L"Confirm",
                            MB_ICONQUESTION | (withCancel ? MB_YESNOCANCEL : MB_YESNO));
  // Any result other than Yes or No, including 0 when the box cannot be shown, counts as Cancel.
  return r == IDYES ? TConfirmAnswer::Yes : r == IDNO ? TConfirmAnswer::No : TConfirmAnswer::Cancel;
}

void TWin32VireoWindows::Inform(const std::string& text) {
  vireo_win::ThemeContext theme;
  vireo_win::ThemeContext::Scope themed(theme);
  MessageBoxW(Owner(), vireo_win::DialogText(text).c_str(), L"Information", MB_ICONINFORMATION | MB_OK);
}

void TWin32VireoWindows::OpenTestStatus() {
  BeginOperation();
  test_.reset();
  test_ = std::make_unique<TfrmTestStatus>(owner_);
}

void TWin32VireoWindows::AddTestRow(const std::string& member, bool ok) {
  if (test_) test_->AddRow(member, ok);
}

void TWin32VireoWindows::CloseTestStatus() {
  // The list the test filled is shown modally so the user can read it. It is then destroyed, and
  // the owner is enabled again if no progress window remains.
  if (test_) test_->RunModal();
  test_.reset();
  EndOperation();
}
