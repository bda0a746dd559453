/*
 * A sample property-sheet page that adds one push button; a click only sets a flag, and the next
 * time the page initialises from its data it shows a message box for that flag.
 */
#include "shell/win/OV_PropSheetForm.h"

std::unique_ptr<TPropSheetForm> TOV_PropSheetForm::New(TNameSpaceExtension* folder) {
  return std::make_unique<TOV_PropSheetForm>(folder);
}

void TOV_PropSheetForm::CreateControls() {
  const RECT r = DialogRect(7, 7, 50, 14);
  HWND button = CreateWindowExW(0, L"BUTTON", L"BOO!", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r.left,
                                r.top, r.right - r.left, r.bottom - r.top, Handle(),
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBooButton)), nse::FrameworkModule(),
                                nullptr);
  // The button gets the page's font, so that it matches the rest of the page; FALSE asks for no
  // immediate redraw.
  if (button) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(PageFont()), FALSE);
}

void TOV_PropSheetForm::OnCommand(WORD id, WORD code, HWND) {
  // A click shows nothing here; it only sets the flag that InitializeFromData reads.
  if (id == kBooButton && code == BN_CLICKED) ShowMessageFlag = true;
}

void TOV_PropSheetForm::InitializeFromData() {
  // The base initialisation runs first, and the message box comes after it.
  TPropSheetForm::InitializeFromData();
  if (ShowMessageFlag) MessageBoxW(Handle(), L"It Works", L"Information", MB_OK | MB_ICONINFORMATION);
}
