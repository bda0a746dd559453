// TFormNameSpaceExtension: a folder object that adds property pages to the shell's
// property sheet of its items, each page hosting a form (TPropSheetForm) made from the
// folder's page form class.
//
// References: an accepted page holds the folder until the sheet destroys the page; a
// page's form holds it while the form lives. The folder holds neither pages nor forms.
#pragma once
#include <string>

#include "shell/nse/win/NameSpaceExtension.h"
#include "shell/nse/win/PropSheetForm.h"

// The template of every page: a blank child dialog in the framework's resources.
inline constexpr int kPropertyPageTemplate = 100;

class TFormNameSpaceExtension : public TNameSpaceExtension {
 public:
  const char* ClassName() const override { return "TFormNameSpaceExtension"; }

  virtual int GetPropertyPageCount() { return 0; }
  virtual std::string GetPropertyPageTitle(int page) { return {}; }
  virtual TPropSheetFormClass GetPropertySheetClass() { return &nse::NewPropSheetForm; }

  // One page per GetPropertyPageCount, each handed to `add`; true when `add` took at
  // least one. Pages it refused are destroyed again.
  bool CreatePropertyPage(LPFNSVADDPROPSHEETPAGE add, LPARAM param) override;

  // Pages made by this library and not yet destroyed (all folders together).
  static long LivePages();

 protected:
  TFormNameSpaceExtension() = default;
  ~TFormNameSpaceExtension() override = default;

 private:
  // Makes page `index` and offers it to `add`: true when taken.
  bool AddPage(int index, LPFNSVADDPROPSHEETPAGE add, LPARAM param);
};
