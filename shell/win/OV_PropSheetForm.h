// TOV_PropSheetForm: the archive folder's "Test It" page, a trial of the page machinery:
// one button "BOO!", and the "It Works" message when the page becomes current while its
// show flag is set.
#pragma once
#include "shell/nse/win/PropSheetForm.h"

class TOV_PropSheetForm : public TPropSheetForm {
 public:
  static constexpr WORD kBooButton = 101;

  using TPropSheetForm::TPropSheetForm;
  static std::unique_ptr<TPropSheetForm> New(TNameSpaceExtension* folder);

  // Off at first; "BOO!" sets it, so the page greets the user the next time it becomes
  // current.
  bool ShowMessageFlag = false;

  void InitializeFromData() override;

 protected:
  void CreateControls() override;
  void OnCommand(WORD id, WORD code, HWND control) override;
};
