// TPropSheetForm: the contents of one property page a folder adds to a shell property
// sheet. The framework's page (a blank child dialog) hosts the form as a borderless child
// filling it and forwards the sheet's notifications to the form's operations.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

class TNameSpaceExtension;

class TPropSheetForm {
 public:
  // Takes a counted reference to `folder` for the form's lifetime.
  explicit TPropSheetForm(TNameSpaceExtension* folder);
  virtual ~TPropSheetForm();
  TPropSheetForm(const TPropSheetForm&) = delete;
  TPropSheetForm& operator=(const TPropSheetForm&) = delete;

  // Makes the window as a borderless child filling `page`'s client area and shows it;
  // false when the window could not be made.
  bool Create(HWND page, int pageIndex);
  HWND Handle() const { return window_; }
  HWND Page() const { return page_; }
  int PageIndex() const { return pageIndex_; }
  TNameSpaceExtension* Folder() const { return folder_; }
  // Lets go of the folder before the form itself goes (the sheet was cancelled).
  void ReleaseFolder();
  // Follows the page's size.
  void FitToPage();

  // ---- the sheet's requests ----
  virtual void InitializeFromData();  // the page becomes the current one
  virtual void SaveChanges();         // OK: the sheet closes with the changes kept
  virtual void ApplyChanges();        // Apply: the sheet stays open
  virtual void DiscardChanges();      // Cancel was asked for
  virtual void ShowHelp();
  virtual bool Valid();               // false keeps the page current

 protected:
  // The form's controls, made once the window exists (children of Handle()).
  virtual void CreateControls() {}
  // A command from one of the form's controls (the sheet has been told the page changed).
  virtual void OnCommand(WORD id, WORD code, HWND control) {}
  // The page's font, for the controls (not owned).
  HFONT PageFont() const;
  // Dialog units of the page to pixels.
  RECT DialogRect(int x, int y, int cx, int cy) const;

 private:
  static LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);

  TNameSpaceExtension* folder_;  // counted until ReleaseFolder
  HWND page_ = nullptr;
  HWND window_ = nullptr;
  int pageIndex_ = 0;
};

// How a folder names the form class of its pages: makes one form for `folder`.
using TPropSheetFormClass = std::unique_ptr<TPropSheetForm> (*)(TNameSpaceExtension* folder);

namespace nse {
// The library this framework is linked into: it holds the page template and the form's
// window class.
HINSTANCE FrameworkModule();
// The framework's own page form class (a plain TPropSheetForm).
std::unique_ptr<TPropSheetForm> NewPropSheetForm(TNameSpaceExtension* folder);
}  // namespace nse
