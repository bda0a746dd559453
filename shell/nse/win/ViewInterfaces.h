// Interfaces and records of the XP web view's task pane that the toolchain's headers
// lack: elements, commands and their enumerator, and the records of the view callback's
// web-view messages.
#pragma once
#include "shell/nse/win/NSEWin.h"

// The shell hands task-pane elements its selection as a data object (an item array on
// later systems); both arrive as an IUnknown, which keeps the slots binary-compatible.
enum TUIState : int { kUIStateEnabled = 0, kUIStateDisabled = 1, kUIStateHidden = 2 };

struct IUIElement : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(IUnknown* selection, LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Icon(IUnknown* selection, LPWSTR* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Tooltip(IUnknown* selection, LPWSTR* tip) = 0;
};

struct IUICommand : public IUIElement {
  virtual HRESULT STDMETHODCALLTYPE get_CanonicalName(GUID* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(IUnknown* selection, BOOL okToBeSlow, int* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* selection, IBindCtx* context) = 0;
};

struct IEnumUICommand : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IUICommand** out, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG n) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumUICommand** out) = 0;
};

// Message 82: the layout of the web view and its preview object.
struct SFV_WEBVIEW_LAYOUT_DATA {
  DWORD layout;
  IUnknown* preview;
};

// Message 83: the pane's two section headers and its other-places links. Two longs and
// three pointers: 20 bytes in a 32-bit process; the pointers widen it to 32 in a 64-bit
// one, so it is always written through its fields, never as a fixed byte count.
struct SFV_WEBVIEW_CONTENT_DATA {
  LONG l1;
  LONG l2;
  IUIElement* extraTasksExpando;   // the section with the dark title
  IUIElement* folderTasksExpando;
  IEnumIDList* relatedPlaces;
};
static_assert(sizeof(SFV_WEBVIEW_CONTENT_DATA) == 2 * sizeof(LONG) + 3 * sizeof(void*));

// Message 84: the tasks of both sections.
struct SFV_WEBVIEW_TASKSECTION_DATA {
  IEnumUICommand* extraTasks;
  IEnumUICommand* folderTasks;
};

namespace nse {
inline constexpr IID kIID_IUIElement = {0xEC6FE84F, 0xDC14, 0x4FBB, {0x88, 0x9F, 0xEA, 0x50, 0xFE, 0x27, 0xFE, 0x0F}};
inline constexpr IID kIID_IUICommand = {0x4026DFB9, 0x7691, 0x4142, {0xB7, 0x1C, 0xDC, 0xF0, 0x8E, 0xA4, 0xDD, 0x9C}};
inline constexpr IID kIID_IEnumUICommand = {0x869447DA, 0x9F84, 0x4E2A, {0xB9, 0x2D, 0x00, 0x64, 0x2D, 0xCC, 0xA9, 0x11}};
// The headers declare the view's item-level interface, but not its identity.
inline constexpr IID kIID_IShellFolderView = {0x37A378C0, 0xF82D, 0x11CE, {0xAE, 0x65, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62}};
}  // namespace nse

namespace plat {
template <> struct InterfaceId<IUIElement> {
  static const IID& get() { return nse::kIID_IUIElement; }
};
template <> struct InterfaceId<IUICommand> {
  static const IID& get() { return nse::kIID_IUICommand; }
};
template <> struct InterfaceId<IEnumUICommand> {
  static const IID& get() { return nse::kIID_IEnumUICommand; }
};
template <> struct InterfaceId<IShellFolderView> {
  static const IID& get() { return nse::kIID_IShellFolderView; }
};
}  // namespace plat
