// Task-pane elements and their enumerator. Every call asks the folder afresh: the
// selection changes between calls, and the application decides what a task shows for it.
#include "shell/nse/win/TaskPane.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "common/ComRef.h"

using nse::Guard;

// ---- TShellUIElement ----

TShellUIElement::TShellUIElement(TNameSpaceExtension* folder, TTaskSection section, int task)
    : folder_(folder), section_(section), task_(task) {
  // The element keeps a counted reference to the folder for its whole life and releases it in the
  // destructor; the folder is dereferenced without a check, so it must not be null.
  folder_->AddRef();
}

TShellUIElement::~TShellUIElement() { folder_->Release(); }

HRESULT TShellUIElement::QueryInterface(REFIID riid, void** ppv) {
  // IUIElement is a base of IUICommand, so the same pointer answers both; every other id is left
  // to ComObject.
  if (ppv && IsEqualGUID(riid, nse::kIID_IUIElement)) {
    *ppv = static_cast<IUIElement*>(this);
    AddRef();
    return S_OK;
  }
  return ComObject::QueryInterface(riid, ppv);
}

// The list is empty when the selection is null, is not a data object, or holds no readable ID-list
// array. Ids the folder no longer maps to an item are skipped, so the list can be shorter than the
// shell's selection.
TNameSpaceExtension::Items TShellUIElement::Selection(IUnknown* selection) const {
  TNameSpaceExtension::Items items;
  if (!selection) return items;
  plat::ComRef<IDataObject> data;
  if (FAILED(selection->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(data.Put()))) || !data) return items;
  nse::Pidl parent;
  std::vector<nse::Pidl> ids;
  if (!nse::ReadIdListArray(data.Get(), parent, ids)) return items;
  for (const auto& id : ids)
    if (auto item = folder_->GetItemFromPidl(id.get())) items.push_back(std::move(item));
  return items;
}

HRESULT TShellUIElement::get_Name(IUnknown* selection, LPWSTR* name) {
  // The out pointer is cleared before the guarded body runs, so a caller sees null even when the
  // body fails or throws.
  if (name) *name = nullptr;
  return Guard("IUIElement.get_Name", "IShellUIElement.get_Name", [&]() -> HRESULT {
    if (!name) return E_POINTER;
    const auto items = Selection(selection);
    TNameSpaceExtension& f = *folder_;
    std::string text;
    // The header number kHeader (-1) asks for the section's title rather than a task name; the
    // section picks the folder or the extra operations.
    if (task_ == kHeader)
      text = section_ == kFolderTasks ? f.GetFolderTasksTitle(items) : f.GetExtraTasksTitle(items);
    else
      text = section_ == kFolderTasks ? f.GetFolderTaskName(task_, items) : f.GetExtraTaskName(task_, items);
    *name = nse::TaskString(nse::Wide(text));
    return S_OK;
  });
}

HRESULT TShellUIElement::get_Tooltip(IUnknown* selection, LPWSTR* tip) {
  if (tip) *tip = nullptr;
  return Guard("IUIElement.get_Tooltip", "IShellUIElement.get_Tooltip", [&]() -> HRESULT {
    if (!tip) return E_POINTER;
    const auto items = Selection(selection);
    TNameSpaceExtension& f = *folder_;
    std::string text;
    if (task_ == kHeader)
      text = section_ == kFolderTasks ? f.GetFolderTaskssTitleTooltip(items) : f.GetExtraTasksTitleTooltip(items);
    else
      text = section_ == kFolderTasks ? f.GetFolderTaskTooltip(task_, items) : f.GetExtraTaskTooltip(task_, items);
    *tip = nse::TaskString(nse::Wide(text));
    return S_OK;
  });
}

// "module,-number": an icon resource of a module, as the shell's icon locations write it.
HRESULT TShellUIElement::get_Icon(IUnknown* selection, LPWSTR* icon) {
  if (icon) *icon = nullptr;
  return Guard("IUIElement.get_Icon", "IShellUIElement.get_Icon", [&]() -> HRESULT {
    if (!icon) return E_POINTER;
    const auto items = Selection(selection);
    TNameSpaceExtension& f = *folder_;
    const bool folderTasks = section_ == kFolderTasks;
    const std::string module =
        folderTasks ? f.GetFolderTaskIconModule(task_, items) : f.GetExtraTaskIconModule(task_, items);
    const int number = folderTasks ? f.GetFolderTaskIcon(task_, items) : f.GetExtraTaskIcon(task_, items);
    char tail[16];
    // The 16-byte buffer holds ",-" and any int with its terminator; for example, module "app.dll"
    // and number 4 give "app.dll,-4".
    std::snprintf(tail, sizeof tail, ",-%d", number);
    *icon = nse::TaskString(nse::Wide(module + tail));
    return S_OK;
  });
}

HRESULT TShellUIElement::get_CanonicalName(GUID*) {
  plat_trace("IUIElement.get_CanonicalName");
  // No canonical identity is offered for any task.
  return E_NOTIMPL;
}

HRESULT TShellUIElement::get_State(IUnknown* selection, BOOL, int* state) {
  return Guard("IUIElement.get_State", "IShellUIElement.get_State", [&]() -> HRESULT {
    if (!state) return E_POINTER;
    const auto items = Selection(selection);
    // Only enabled or disabled is ever reported; okToBeSlow is ignored, and kUIStateHidden is
    // never produced.
    const bool enabled = section_ == kFolderTasks ? folder_->EnableFolderTask(task_, items)
                                                  : folder_->EnableExtraTask(task_, items);
    *state = enabled ? kUIStateEnabled : kUIStateDisabled;
    return S_OK;
  });
}

HRESULT TShellUIElement::Invoke(IUnknown* selection, IBindCtx*) {
  return Guard("IUIElement.Invoke", "IShellUIElement.Invoke", [&]() -> HRESULT {
    const auto items = Selection(selection);
    const bool done = section_ == kFolderTasks ? folder_->InvokeFolderTask(task_, items)
                                               : folder_->InvokeExtraTask(task_, items);
    // A task the folder reports as not done becomes E_FAIL for the shell.
    return done ? S_OK : E_FAIL;
  });
}

// ---- TEnumUICommand ----

TEnumUICommand::TEnumUICommand(TNameSpaceExtension* folder, TTaskSection section) : folder_(folder), section_(section) {
  folder_->AddRef();
}

TEnumUICommand::~TEnumUICommand() { folder_->Release(); }

// Hands out tasks up to the first one without a name. A batch cut short by the end
// answers S_FALSE, so that the elements it did hand out are never paired with a failure
// code (a caller would drop them without releasing); nothing left answers E_FAIL.
HRESULT TEnumUICommand::Next(ULONG count, IUICommand** out, ULONG* fetched) {
  if (fetched) *fetched = 0;
  return Guard("IEnumUICommand.Next", "IEnumUICommand.Next", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;  // the COM rule for enumerators
    // Names are asked with an empty selection, so the set of tasks does not depend on what is
    // selected; a task whose name is empty without a selection ends the section there.
    const TNameSpaceExtension::Items none;
    ULONG n = 0;
    try {
      for (; n < count; ++n) {
        // Skip caps current_ at INT_MAX, so this cast stays within the int range.
        const int task = static_cast<int>(current_);
        const std::string name = section_ == kFolderTasks ? folder_->GetFolderTaskName(task, none)
                                                          : folder_->GetExtraTaskName(task, none);
        if (name.empty()) break;
        out[n] = new TShellUIElement(folder_, section_, task);
        ++current_;
      }
    } catch (...) {
      // Each element already handed out is released and its slot nulled before rethrowing, so that
      // Guard reports the failure without leaving live elements in the caller's array.
      for (ULONG i = 0; i < n; ++i) std::exchange(out[i], nullptr)->Release();
      throw;
    }
    if (fetched) *fetched = n;
    // For example, count 3 with two tasks left gives n = 2 and S_FALSE; with no task left it gives
    // 0 and E_FAIL.
    return n == count ? S_OK : n ? S_FALSE : E_FAIL;
  });
}

HRESULT TEnumUICommand::Skip(ULONG n) {
  plat_trace("IEnumUICommand.Skip");
  // Task numbers are ints: a huge skip ends the section rather than wrapping round.
  current_ = n > INT_MAX - current_ ? INT_MAX : current_ + n;
  return S_OK;
}

HRESULT TEnumUICommand::Reset() {
  plat_trace("IEnumUICommand.Reset");
  current_ = 0;
  return S_OK;
}

HRESULT TEnumUICommand::Clone(IEnumUICommand** out) {
  plat_trace("IEnumUICommand.Clone");
  // The clone starts at task 0, not at this enumerator's current position, because only the folder
  // and the section are passed on.
  return plat::CreateComObject<TEnumUICommand>(nse::kIID_IEnumUICommand, reinterpret_cast<void**>(out), folder_,
                                               section_);
}
