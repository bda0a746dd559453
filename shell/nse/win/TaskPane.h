// The task pane of the XP web view: one element per section header or task, asking the
// folder's task operations with the shell's current selection, and the enumerator of a
// section's tasks.
#pragma once
#include "shell/nse/win/NameSpaceExtension.h"
#include "shell/nse/win/ViewInterfaces.h"

enum TTaskSection : int { kFolderTasks = 0, kExtraTasks = 1 };

class TShellUIElement final : public plat::ComObject<IUICommand> {
 public:
  static constexpr int kHeader = -1;  // the task number of a section's header
  TShellUIElement(TNameSpaceExtension* folder, TTaskSection section, int task);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;  // IUIElement too
  HRESULT STDMETHODCALLTYPE get_Name(IUnknown* selection, LPWSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_Icon(IUnknown* selection, LPWSTR* icon) override;
  HRESULT STDMETHODCALLTYPE get_Tooltip(IUnknown* selection, LPWSTR* tip) override;
  HRESULT STDMETHODCALLTYPE get_CanonicalName(GUID* name) override;
  HRESULT STDMETHODCALLTYPE get_State(IUnknown* selection, BOOL okToBeSlow, int* state) override;
  HRESULT STDMETHODCALLTYPE Invoke(IUnknown* selection, IBindCtx* context) override;

 private:
  ~TShellUIElement() override;
  // The selected items of the shell's data object, rebuilt through the folder.
  TNameSpaceExtension::Items Selection(IUnknown* selection) const;

  TNameSpaceExtension* folder_;  // counted
  TTaskSection section_;
  int task_;
};

class TEnumUICommand final : public plat::ComObject<IEnumUICommand> {
 public:
  TEnumUICommand(TNameSpaceExtension* folder, TTaskSection section);
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IUICommand** out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumUICommand** out) override;

 private:
  ~TEnumUICommand() override;
  TNameSpaceExtension* folder_;  // counted
  TTaskSection section_;
  ULONG current_ = 0;
};
