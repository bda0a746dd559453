/* Start-up, command line and the few windows of the stub.
 *
 *   program [/s] [/d <folder>] [/p <password>]
 *
 * Without /s the user picks the folder (proposed: /d, else the program's own folder) and is
 * asked for passwords; a summary closes the run. /s shows nothing: /d is then required, /p
 * is the only password, and the exit code tells the result (0 all extracted, 1 some members
 * failed, 2 no archive or a bad command line). */
#include <shlobj.h>
#include <shellapi.h>

#include "Plugins/Vireo/sfx/sfx.h"
#include "Plugins/Vireo/sfx/sfx_res.h"

#ifndef SFX_TITLE
/* The default window title, used unless the build defines SFX_TITLE. */
#define SFX_TITLE L"Orvane self-extractor"
#endif

#define PROBLEMS_MAX 20  /* members named in the summary */
/* The format allows 180 characters of name, ": ", 50 of problem and a newline, which is 233 of the
   240 per line. */
#define PROBLEM_CHARS 240

/* This may be NULL if the allocation failed; Report then only counts. */
static WCHAR* problems;  /* PROBLEMS_MAX lines, allocated by Run */
static unsigned problemCount;

/* Only the first PROBLEMS_MAX problems are written, but every one is counted, so the summary's
   warning covers them all. */
static void Report(const WCHAR* member, const WCHAR* problem) {
  if (problems && problemCount < PROBLEMS_MAX)
    wsprintfW(problems + lstrlenW(problems), L"%.180s: %.50s\n", member ? member : L"(archive)", problem);
  ++problemCount;
}

static void ReportNothing(const WCHAR* member, const WCHAR* problem) {
  (void)member;
  (void)problem;
  ++problemCount;
}

/* ---- password dialog -------------------------------------------------------------------- */

typedef struct PasswordAsk {
  const WCHAR* member;
  char* password;
  int size;
} PasswordAsk;

static INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  /* This is NULL until WM_INITDIALOG stores the pointer passed through DialogBoxParamW, and it is
     only used after that. */
  PasswordAsk* ask = (PasswordAsk*)GetWindowLongPtrW(dlg, DWLP_USER);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      ask = (PasswordAsk*)lp;
      SetWindowTextW(dlg, SFX_TITLE);
      SetDlgItemTextW(dlg, IDC_MEMBER, ask->member);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        WCHAR w[128];
        GetDlgItemTextW(dlg, IDC_PASSWORD, w, 128);
        /* Passwords are stored in the archive's bytes: the ANSI code page. */
        if (!WideCharToMultiByte(CP_ACP, 0, w, -1, ask->password, ask->size, NULL, NULL)) ask->password[0] = 0;
        SecureZeroMemory(w, sizeof w);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

static BOOL AskPassword(const WCHAR* member, char* password, int size) {
  PasswordAsk ask = {member, password, size};
  return DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_PASSWORD), NULL, PasswordProc,
                         (LPARAM)&ask) == IDOK;
}

static BOOL NeverAsk(const WCHAR* member, char* password, int size) {
  (void)member;
  (void)password;
  (void)size;
  return FALSE;
}

/* ---- folder prompt ---------------------------------------------------------------------- */

static int CALLBACK BrowseProc(HWND wnd, UINT msg, LPARAM lp, LPARAM data) {
  (void)lp;
  /* Once the dialog is up, it selects the proposed folder; `data` is the folder buffer. */
  if (msg == BFFM_INITIALIZED) SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

/* `folder` holds the proposal on entry and the chosen path on success. The function returns FALSE
   on cancel. */
static BOOL AskFolder(WCHAR* folder) {
  BROWSEINFOW bi;
  LPITEMIDLIST pidl;
  BOOL ok;
  ZeroMemory(&bi, sizeof bi);
  bi.lpszTitle = L"Extract the files to:";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.lpfn = BrowseProc;
  bi.lParam = (LPARAM)folder;
  pidl = SHBrowseForFolderW(&bi);
  if (!pidl) return FALSE;
  ok = SHGetPathFromIDListW(pidl, folder);
  CoTaskMemFree(pidl);
  return ok;
}

/* ---- start ------------------------------------------------------------------------------ */

static int Run(void) {
  WCHAR program[MAX_PATH], folder[MAX_PATH * 2];
  char password[128];
  BOOL silent = FALSE, badArgs = FALSE;
  int argc = 0, len;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  SfxUi ui;
  SfxResult result;
  folder[0] = 0;
  password[0] = 0;
  if (!GetModuleFileNameW(NULL, program, MAX_PATH)) return 2;
  for (int i = 1; argv && i < argc; ++i) {
    const WCHAR* a = argv[i];
    /* An option is exactly two characters: "/" or "-" and a letter, lowercased by | 32. Any other
       argument, including a /d or /p with no value, is a bad command line. */
    const BOOL opt = (a[0] == '/' || a[0] == '-') && a[1] && !a[2];
    const WCHAR o = opt ? (WCHAR)(a[1] | 32) : 0;
    if (o == 's') silent = TRUE;
    else if (o == 'd' && i + 1 < argc) GetFullPathNameW(argv[++i], MAX_PATH * 2, folder, NULL);
    else if (o == 'p' && i + 1 < argc) WideCharToMultiByte(CP_ACP, 0, argv[++i], -1, password, sizeof password, NULL, NULL);
    else badArgs = TRUE;
  }
  if (argv) LocalFree(argv);
  if (badArgs || (silent && !folder[0])) {
    if (!silent) MessageBoxW(NULL, L"Usage: [/s] [/d folder] [/p password]", SFX_TITLE, MB_ICONERROR);
    return 2;
  }
  if (!silent) {
    if (!folder[0]) {
      lstrcpyW(folder, program);
      /* Cuts the program's name and keeps the trailing backslash, leaving the program's own
         folder. */
      for (len = lstrlenW(folder); len > 0 && folder[len - 1] != '\\'; --len) folder[len - 1] = 0;
    }
    /* The folder dialog needs COM on this thread. */
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    /* A cancelled folder choice ends the run with exit code 1. */
    if (!AskFolder(folder)) return 1;
  }
  /* Trailing backslashes are dropped, but a length of 3 keeps a root such as "C:\". */
  for (len = lstrlenW(folder); len > 3 && folder[len - 1] == '\\'; --len) folder[len - 1] = 0;
  if (!CreateDirectoryW(folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
    if (!silent) MessageBoxW(NULL, L"The folder cannot be created.", SFX_TITLE, MB_ICONERROR);
    return 2;
  }
  /* Zeroed memory gives Report an empty string to append to. */
  problems = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (PROBLEMS_MAX * PROBLEM_CHARS + 1) * sizeof(WCHAR));
  ui.silent = silent;
  ui.askPassword = silent ? NeverAsk : AskPassword;
  ui.report = silent ? ReportNothing : Report;
  if (!SfxExtract(program, folder, password, &ui, &result)) {
    if (!silent) MessageBoxW(NULL, L"No archive was found in this program.", SFX_TITLE, MB_ICONERROR);
    return 2;
  }
  /* The password is wiped once extraction no longer needs it. */
  SecureZeroMemory(password, sizeof password);
  if (!silent) {
    WCHAR head[400];
    WCHAR* text = HeapAlloc(GetProcessHeap(), 0, (PROBLEMS_MAX * PROBLEM_CHARS + 400) * sizeof(WCHAR));
    wsprintfW(head, L"%u files extracted to %.300s.\n%s", result.files, folder,
              problemCount ? L"\nNot extracted:\n" : L"");
    if (text) {
      lstrcpyW(text, head);
      if (problems) lstrcatW(text, problems);
    }
    /* If the larger buffer could not be allocated, only the heading is shown. */
    MessageBoxW(NULL, text ? text : head, SFX_TITLE, problemCount ? MB_ICONWARNING : MB_ICONINFORMATION);
  }
  return result.failed ? 1 : 0;
}

/* The entry point: no C run-time start-up is linked in. */
void __stdcall SfxStart(void) { ExitProcess((UINT)Run()); }
