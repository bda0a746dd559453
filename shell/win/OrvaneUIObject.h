// TOrvaneUIObject: the UI object of a selection in an archive folder, and the archive
// folder class's context-menu and property-sheet handler (created by the shell and given
// its selection through IShellExtInit). For now it offers the framework's standard menu.
#pragma once
#include "shell/nse/win/ShellUIObject.h"

class TOrvaneUIObject final : public TShellUIObject {
 public:
  // Without a folder: the shell creates it and initialises it through IShellExtInit.
  TOrvaneUIObject() : TShellUIObject(nullptr, nullptr, 0, nullptr) {}
  TOrvaneUIObject(HWND owner, TNameSpaceExtension* folder, UINT count, PCUITEMID_CHILD_ARRAY ids)
      : TShellUIObject(owner, folder, count, ids) {}

  // A top-level archive folder object, for selections the shell cannot bind itself.
  TNameSpaceExtension* GetRootObject() override;
};
