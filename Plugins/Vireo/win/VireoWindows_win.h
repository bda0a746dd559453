// The plug-in's windows as Win32 dialogs (VireoDialogs.rc): TfrmProgress, TfrmGetPassword,
// TfrmTestStatus and the overwrite question, behind TVireoWindows.
//
// The windows are owned by the caller's active window (or the one given), which stays
// disabled while an operation shows its progress, so the caller cannot start a second
// operation from its own window meanwhile.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "Plugins/Vireo/VireoWindows.h"

namespace vireo_win {

// The module that holds the dialog resources: the one this code is linked into.
HINSTANCE ResourceModule();

// Themed drawing of common controls (version 6): a window holds the context for its
// lifetime and makes its controls while a Scope has it active.
class ThemeContext {
 public:
  ThemeContext();
  ~ThemeContext();
  ThemeContext(const ThemeContext&) = delete;
  ThemeContext& operator=(const ThemeContext&) = delete;

  class Scope {
   public:
    explicit Scope(const ThemeContext& t);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
  };

 private:
  HANDLE ctx_ = INVALID_HANDLE_VALUE;
};

class TfrmProgress;
class TfrmTestStatus;

}  // namespace vireo_win

class TWin32VireoWindows : public TVireoWindows {
 public:
  // owner: the window that owns the dialogs; null takes the caller's active window at the
  // start of each operation.
  explicit TWin32VireoWindows(HWND owner = nullptr);
  ~TWin32VireoWindows() override;

  void ShowProgress(const std::string& label) override;
  void SetProgressComponent(TZipCommon* component) override;
  void SetProgress(const std::string& member, int percent) override;
  void CloseProgress() override;
  bool GetPassword(const std::string& archive, const std::string& member, std::string& password) override;
  TOverwriteAnswer AskOverwrite(const TOverwriteQuestion& q) override;
  TConfirmAnswer Confirm(const std::string& text, bool withCancel) override;
  void Inform(const std::string& text) override;
  void OpenTestStatus() override;
  void AddTestRow(const std::string& member, bool ok) override;
  void CloseTestStatus() override;

  // The progress window while it is shown (for the caller's own checks), else null.
  HWND ProgressWindow() const;
  HWND TestStatusWindow() const;

 private:
  HWND Owner() const;       // owner of a new modal window
  void BeginOperation();    // takes the owner and disables it
  void EndOperation();      // enables it again when no window of ours is left

  HWND fixedOwner_;
  HWND owner_ = nullptr;
  bool ownerDisabled_ = false;
  std::unique_ptr<vireo_win::TfrmProgress> progress_;
  std::unique_ptr<vireo_win::TfrmTestStatus> test_;
};
