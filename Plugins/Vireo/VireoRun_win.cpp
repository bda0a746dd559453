// The shell starts the program for an extracted copy; the wait serves the calling thread's
// windows (the progress window's Cancel, the host's repaints) until the process ends.
#include <windows.h>
#include <shellapi.h>

#include "Plugins/Vireo/VireoRun.h"
#include "common/WinHandle_win.h"

namespace {

int ShowState(TExecState s) {
  switch (s) {
    case esMinimized: return SW_SHOWMINNOACTIVE;
    case esMaximized: return SW_SHOWMAXIMIZED;
    case esHidden: return SW_HIDE;
    case esNormal: break;
  }
  return SW_SHOWNORMAL;
}

// Serves every waiting message; false when the application is being told to quit (the
// quit message is put back for the host's own loop).
bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

class TShellStarter : public TProgramStarter {
 public:
  TStartOutcome Start(const TStartRequest& r, const std::function<bool()>& stop, int32_t& exitCode) override {
    exitCode = -1;
    const std::wstring file = plat::Wide(r.File), dir = plat::Wide(r.WorkDir);
    std::wstring program, params;
    switch (r.Method) {
      case omRegistryAssoc: program = file; break;
      case omCmdLine:
        if (r.Program.empty()) return TStartOutcome::NotStarted;
        program = plat::Wide(r.Program);
        params = (r.Params.empty() ? L"" : plat::Wide(r.Params) + L" ") + L"\"" + file + L"\"";
        break;
      case omOpenWith:
        program = L"rundll32.exe";
        params = L"shell32.dll,OpenAs_RunDLL " + file;
        break;
    }
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    sei.hwnd = GetDesktopWindow();
    sei.lpFile = program.c_str();
    sei.lpParameters = params.empty() ? nullptr : params.c_str();
    sei.lpDirectory = dir.c_str();  // the program's folder; ours stays where it is
    sei.nShow = ShowState(r.State);
    if (!ShellExecuteExW(&sei)) return TStartOutcome::NotStarted;
    if (!sei.hProcess) return TStartOutcome::HandedOver;
    plat::FileHandle process(sei.hProcess);
    if (r.Method == omOpenWith || !r.Wait) return TStartOutcome::NoWait;
    return Wait(process.get(), stop, exitCode);
  }

 private:
  static TStartOutcome Wait(HANDLE process, const std::function<bool()>& stop, int32_t& exitCode) {
    for (;;) {
      const DWORD w = MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT);
      if (w == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code)) exitCode = static_cast<int32_t>(code);
        return TStartOutcome::Ended;
      }
      if (w == WAIT_FAILED) return TStartOutcome::WaitCancelled;
      if (!PumpMessages() || (stop && stop())) return TStartOutcome::WaitCancelled;
    }
  }
};

}  // namespace

TProgramStarter& PlatformProgramStarter() {
  static TShellStarter starter;
  return starter;
}
