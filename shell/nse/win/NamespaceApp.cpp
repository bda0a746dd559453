/*
 * Keeps a process-wide table of clipboard formats, each a registered name paired with its number,
 * inside one application object. Instance makes that object lazily, from the creator Install left
 * or as a plain TNameSpaceApp, and the constructor seeds the table with the framework's names.
 * AddFormat, GetFormat and Formats share one mutex over the table. FirstClassObject runs the
 * object's hook once and logs a std::exception instead of letting it escape.
 */
#include "shell/nse/win/NamespaceApp.h"

#include <shlobj.h>

#include "shell/nse/win/NSEWin.h"
#include "shell/nse/win/ShellUIObject.h"

void TClipboardItem::SetFormat(CLIPFORMAT format) {
  wchar_t name[256] = {};
  // The call answers the count of characters copied, or 0 for a predefined format with no
  // registered name, so name_ is then left empty.
  const int n = GetClipboardFormatNameW(format, name, 256);
  format_ = format;
  name_.assign(name, n > 0 ? static_cast<size_t>(n) : 0);
}

void TClipboardItem::SetName(const std::wstring& name) {
  name_ = name;
  // Registering the same name again in the session answers the same number; 0 means the system
  // refused it.
  format_ = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name.c_str()));
}

const wchar_t* const TNameSpaceApp::kFrameworkFormats[9] = {
    L"Shell IDList Array", L"Preferred DropEffect", L"Performed DropEffect", L"Paste Succeeded", L"FileContents",
    L"FileGroupDescriptorW", L"FileGroupDescriptor", L"Shell Object Offsets", nse::kClassIdFormat};

TNameSpaceApp::TNameSpaceApp() {
  for (const wchar_t* name : kFrameworkFormats) AddFormat(name);
}

CLIPFORMAT TNameSpaceApp::AddFormat(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(lock_);
  // The search compares names exactly, case included, in insertion order.
  for (const TClipboardItem& item : items_)
    if (item.Name() == name) return item.Format();
  TClipboardItem item;
  item.SetName(name);
  if (!item.Format()) return 0;  // the system refused the name: nothing to remember
  items_.push_back(item);
  return item.Format();
}

CLIPFORMAT TNameSpaceApp::GetFormat(const std::wstring& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const TClipboardItem& item : items_)
    if (item.Name() == name) return item.Format();
  return 0;
}

std::vector<TClipboardItem> TNameSpaceApp::Formats() const {
  std::lock_guard<std::mutex> guard(lock_);
  return items_;
}

namespace {

struct AppState {
  std::mutex lock;
  TNameSpaceApp::Creator creator = nullptr;
  std::unique_ptr<TNameSpaceApp> app;  // freed when the library unloads
};

AppState& State() {
  static AppState state;
  return state;
}

}  // namespace

void TNameSpaceApp::Install(TNameSpaceApp::Creator creator) {
  AppState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Once the instance exists, a later Install is ignored.
  if (!s.app) s.creator = creator;
}

TNameSpaceApp& TNameSpaceApp::Instance() {
  AppState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // The creator runs while s.lock is held, so a creator that called Instance would lock the same
  // std::mutex again.
  if (!s.app) s.app = s.creator ? s.creator() : std::make_unique<TNameSpaceApp>();
  return *s.app;
}

void TNameSpaceApp::FirstClassObject() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      Instance().OnFirstClassObject();
    } catch (const std::exception& e) {
      nse::LogFailure("TNameSpaceApp.OnFirstClassObject", e.what());
    }
  });
}

namespace nse {

// Names outside the table are added, so a format number is never 0 by oversight.
CLIPFORMAT ClipFormat(const wchar_t* name) { return TNameSpaceApp::Instance().AddFormat(name); }

}  // namespace nse
