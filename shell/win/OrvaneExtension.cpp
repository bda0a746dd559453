/*
 * Implements the folder object for an archive and for each folder inside it. Folders of one
 * archive share a single orv::TOrvaneArchive: a folder takes its parent's or root's through
 * AdoptParentArchive and opens its own only when it finds none. Listing runs in passes: StartPass
 * opens the archive and takes its tree, then NextItem steps through this folder's files or
 * subfolders using the cookie as an index. Child folders get the archive name and the shared
 * archive from CreateFolder, and drops add files and then refresh the view. The current extension
 * is one value for all instances, guarded by a mutex.
 */
#include "shell/win/OrvaneExtension.h"

#include <mutex>

#include "common/Utils.h"
#include "common/bTracing.h"
#include "shell/PluginManager.h"
#include "shell/OrvaneTree.h"
#include "shell/win/OV_PropSheetForm.h"
#include "shell/win/OrvaneUIObject.h"

namespace {

// SFGAO_HASSUBFOLDER, FILESYSTEM, FOLDER, BROWSABLE, DROPTARGET, HASPROPSHEET, CANRENAME, CANLINK
constexpr uint32_t kTopLevelAttributes = 0xE8000154;
// Sent to the view window's parent, which answers with its IShellBrowser pointer; RefreshView
// relies on it.
constexpr UINT kGetShellBrowser = WM_USER + 7;  // CWM_GETISHELLBROWSER

// Serialises reads and writes of currentExtension, the one value that every folder object reports.
std::mutex extensionLock;
std::string currentExtension;

// The decimal address, used only in trace lines; a null pointer gives "0".
std::string ObjectNumber(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TOrvaneExtension::TOrvaneExtension(std::string folderPath) : folderPath_(std::move(folderPath)) {
  RegisterOrvaneItemClasses();
}

TOrvaneExtension::~TOrvaneExtension() = default;

void TOrvaneExtension::SetCurrentExtension(const std::string& ext) {
  std::lock_guard<std::mutex> lock(extensionLock);
  currentExtension = ext;
}

std::string TOrvaneExtension::CurrentExtension() {
  std::lock_guard<std::mutex> lock(extensionLock);
  return currentExtension;
}

namespace {

// A failing shell call gives an empty Pidl, which GetRelatedPlaces passes on as "no place".
nse::Pidl SpecialPlace(int csidl) {
  PIDLIST_ABSOLUTE id = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &id))) return nullptr;
  return nse::Pidl(id);
}

// "Orvane.exe" in this library's folder as the desktop parses it; a launcher that is not
// there (or cannot be parsed) leaves the network place in its slot.
nse::Pidl LauncherPlace() {
  std::wstring path = nse::Wide(nse::ModulePathUtf8());
  // With no separator, find_last_of returns npos and npos + 1 wraps to 0, so the whole path is
  // erased and only "Orvane.exe" remains.
  path.erase(path.find_last_of(L"\\/") + 1);
  path += L"Orvane.exe";
  IShellFolder* desktop = nullptr;
  PIDLIST_RELATIVE id = nullptr;
  if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop) {
    // A failed parse resets id, so the network place is returned in its place.
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &id, nullptr))) id = nullptr;
    desktop->Release();
  }
  return id ? nse::Pidl(id) : SpecialPlace(CSIDL_NETWORK);
}

}  // namespace

// Indexes 0 to 3 give the four places; any other index gives an empty Pidl.
nse::Pidl TOrvaneExtension::GetRelatedPlaces(int index) {
  switch (index) {
    case 0: return SpecialPlace(CSIDL_PERSONAL);
    case 1: return SpecialPlace(CSIDL_DRIVES);
    case 2: return SpecialPlace(CSIDL_NETWORK);
    case 3: return LauncherPlace();
    default: return nullptr;
  }
}

// For example, a current extension of "zip" gives ".zip"; an empty one gives ".".
std::string TOrvaneExtension::GetFileExtension() const {
  std::string ext(".");
  ext += CurrentExtension();
  return ext;
}

// ---- the archive ------------------------------------------------------------------------

void TOrvaneExtension::AdoptParentArchive(TNameSpaceExtension* folder) {
  // Adopts only when this folder has no archive yet. If the direct parent holds none, its root is
  // tried. A null folder or one that is not a TOrvaneExtension leaves archive_ empty, and the
  // trace then shows 0.
  if (!archive_) {
    auto* parent = dynamic_cast<TOrvaneExtension*>(folder);
    if (parent && !parent->archive_) parent = dynamic_cast<TOrvaneExtension*>(parent->GetRoot());
    if (parent) archive_ = parent->archive_;
  }
  plat::TraceObject("Found CompFile " + ObjectNumber(archive_ ? archive_->File() : nullptr), this);
}

// When an archive is already shared, load false does nothing, and load true reloads the listing
// into that shared archive under the normalised name instead of opening a second one.
void TOrvaneExtension::OpenArchiveFile(bool load) {
  if (archive_) {
    if (!load) return;
    archiveFile_ = orv::NormaliseArchiveFileName(archiveFile_);
    orv::LoadOrvaneArchive(*archive_, archiveFile_);
    plat::TraceObject("SetFilename for CompFile " + ObjectNumber(archive_->File()), this);
    return;
  }
  archiveFile_ = orv::NormaliseArchiveFileName(archiveFile_);
  archive_ = orv::OpenOrvaneArchive(archiveFile_, load);  // logs "forcePlugComp : " and throws
  plat::TraceObject("Created CompFile " + ObjectNumber(archive_ ? archive_->File() : nullptr), this);
}

IBaseCompressedFile* TOrvaneExtension::FolderCompressedFile() { return archive_ ? archive_->File() : nullptr; }
IBasePlugin* TOrvaneExtension::FolderPlugin() { return archive_ ? archive_->Plugin() : nullptr; }

// With no archive this returns an empty string; otherwise the expansion runs through Use on the
// compressed file.
std::string TOrvaneExtension::ExpandFolderMembers(const std::string& path) {
  if (!archive_) return {};
  return archive_->Use([&](IBaseCompressedFile& f) { return orv::ExpandFolderMembers(f, path); });
}

// The owner window, the parent's archive and the display name are all recorded before the UI
// object is built for this folder.
TShellUIObject* TOrvaneExtension::CreateUIObject(UINT count, PCUITEMID_CHILD_ARRAY ids, HWND owner) {
  uiWindow_ = owner;
  AdoptParentArchive(GetParent());
  displayPath_ = GetDisplayName(0);
  return new TOrvaneUIObject(owner, this, count, ids);
}

void TOrvaneExtension::OnSetPidl() {
  // A folder inside the archive has a file-system path only where the shell resolves our
  // items' parsing names; elsewhere it keeps the archive name its parent gave it.
  const std::string path = GetFullPath();
  if (!path.empty()) archiveFile_ = path;
  // Only finds the archive here; the listing is read at the start of a regular-item pass.
  OpenArchiveFile(false);
}

// ---- listing ----------------------------------------------------------------------------

bool TOrvaneExtension::StartPass(bool folders, std::unique_ptr<TNameSpaceItem>& out, uintptr_t& cookie) {
  // Each pass restarts at index 0. Only the file pass (folders false) reads the listing; the
  // folder pass uses whatever is already loaded. tree_ holds the tree for the NextItem calls that
  // follow.
  cookie = 0;
  AdoptParentArchive(GetParent());
  OpenArchiveFile(!folders);
  tree_ = archive_ ? archive_->Tree() : nullptr;
  return NextItem(folders, out, cookie);
}

bool TOrvaneExtension::GetFirstRegularItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD) {
  return StartPass(false, item, cookie);
}

bool TOrvaneExtension::GetNextRegularItem(const TNameSpaceItem&, std::unique_ptr<TNameSpaceItem>& next, DWORD,
                                          uintptr_t& cookie) {
  return NextItem(false, next, cookie);
}

bool TOrvaneExtension::GetFirstFolderItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD) {
  return StartPass(true, item, cookie);
}

bool TOrvaneExtension::GetNextFolderItem(const TNameSpaceItem&, std::unique_ptr<TNameSpaceItem>& next, DWORD,
                                         uintptr_t& cookie) {
  return NextItem(true, next, cookie);
}

// The cookie is the position in this folder's files or subfolders of the archive's tree.
bool TOrvaneExtension::NextItem(bool folders, std::unique_ptr<TNameSpaceItem>& out, uintptr_t& cookie) {
  // No tree, or no entry for folderPath_, ends the enumeration at once.
  const TOrvaneFolderTree::Folder* folder = tree_ ? tree_->Find(folderPath_) : nullptr;
  if (!folder) return false;
  const auto& entries = folders ? folder->SubFolders : folder->Files;
  // With three entries, cookies 0, 1 and 2 give items and the cookie moves on after each; at 3 the
  // pass ends.
  if (cookie >= entries.size()) return false;
  const TOrvaneFolderTree::Entry& e = entries[cookie++];
  std::unique_ptr<TOrvaneItem> item;
  if (folders)
    item = std::make_unique<TOrvaneFolderItem>();
  else
    item = std::make_unique<TOrvaneFileItem>();
  item->SetFolder(this);
  item->LoadFromArchive(e.Index, e.Name, folderPath_);
  // In a ".gz" archive, each listing of a file member ending in ".tar" asks the user. A yes views
  // that member through the compressed file, and the item is returned either way.
  if (!folders && archiveFile_.ends_with(".gz") && e.Name.ends_with(".tar") &&
      MessageBoxW(viewWindow_, L"Compressed file is a .tar archive.\r\rDecompress the .tar archive?", L"Orvane",
                  MB_YESNO | MB_ICONQUESTION) == IDYES) {
    plat::BStr member(plat::IncludeBackslash(folderPath_) + e.Name);
    archive_->Use([&](IBaseCompressedFile& f) { return f.ViewFile(member.get()); });
  }
  out = std::move(item);
  return true;
}

// ---- the folder's own answers -----------------------------------------------------------

bool TOrvaneExtension::GetDefaultColumnStateOp(UINT column, SHCOLSTATEF& state) const {
  // Always succeeds; the state comes from orv::OrvaneColumnState for any column number.
  state = orv::OrvaneColumnState(static_cast<int>(column));
  return true;
}

uint32_t TOrvaneExtension::GetAttributes() const {
  // Only the top-level folder, which has no parent, reports the fixed attribute set; nested
  // folders take the base class's.
  return GetParent() ? TNameSpaceExtension::GetAttributes() : kTopLevelAttributes;
}

std::string TOrvaneExtension::GetDisplayName(uint32_t flags) const {
  // At the top level the display name is the archive's full path.
  return GetParent() ? TNameSpaceExtension::GetDisplayName(flags) : GetFullPath();
}

std::string TOrvaneExtension::GetHelpFile() {
  const std::string module = plat::ModuleFileName();
  // As in LauncherPlace, a name with no separator keeps none of it and gives just "Orvane.chm".
  return module.substr(0, module.find_last_of("\\/") + 1) + "Orvane.chm";
}

TPropSheetFormClass TOrvaneExtension::GetPropertySheetClass() { return &TOV_PropSheetForm::New; }

TNameSpaceExtension* TOrvaneExtension::CreateFolder(const TNameSpaceItem& item) {
  // A null result or a folder of another class is returned unchanged. An Orvane child inherits the
  // archive file name and this folder's archive, so it does not open the file again.
  TNameSpaceExtension* folder = TNameSpaceExtension::CreateFolder(item);
  if (auto* child = dynamic_cast<TOrvaneExtension*>(folder)) {
    child->archiveFile_ = archiveFile_;
    child->AdoptParentArchive(this);
  }
  return folder;
}

TNameSpaceExtension* TOrvaneExtension::BindToFolder(const TNameSpaceItem& item) {
  plat::Trace("TNamespaceExtension BindToFolder called");
  return CreateFolder(item);
}

bool TOrvaneExtension::OnCreate(HWND view) {
  // The view window is later the owner of the .tar question and the starting point for
  // RefreshView.
  viewWindow_ = view;
  return true;
}

bool TOrvaneExtension::OnDestroy(HWND) {
  // This folder lets go of the archive; it is closed once no other folder shares it.
  viewWindow_ = nullptr;
  tree_.reset();
  archive_.reset();
  return false;
}

// ---- drops ------------------------------------------------------------------------------

bool TOrvaneExtension::CanAcceptDrop(size_t fileCount) const {
  // Zero files are refused, and so are archives whose file extension names a read-only type.
  return fileCount > 0 && !IsReadOnlyArchiveType(orv::FileExtension(archiveFile_));
}

bool TOrvaneExtension::DropFiles(const std::vector<std::string>& names) {
  // Order matters: the drop is checked, the shared archive is found without reading the listing,
  // and the files are added. The archive is then invalidated and the view refreshed even when
  // adding fails, and the result of the add is returned.
  if (!CanAcceptDrop(names.size())) return false;
  AdoptParentArchive(GetParent());
  OpenArchiveFile(false);
  if (!archive_) return false;
  const bool added = archive_->Use([&](IBaseCompressedFile& f) {
    return orv::AddDroppedFiles(f, archiveFile_, folderPath_, names);
  });
  archive_->Invalidate();
  RefreshView();
  return added;
}

void TOrvaneExtension::RefreshView() {
  // Without a view window, for example after OnDestroy, nothing is refreshed.
  if (!viewWindow_) return;
  auto* browser = reinterpret_cast<IShellBrowser*>(SendMessageW(::GetParent(viewWindow_), kGetShellBrowser, 0, 0));
  if (!browser) return;  // the browser's pointer is not counted
  IShellView* view = nullptr;
  // The browser pointer is not released, but the active view is released after its Refresh.
  if (SUCCEEDED(browser->QueryActiveShellView(&view)) && view) {
    view->Refresh();
    view->Release();
  }
}

// ---- folder items open archive folders ----------------------------------------------------

namespace {
const bool kCreatorInstalled = [] {
  // Each archive folder item opens a new TOrvaneExtension rooted at item.Root; with nothrow, a
  // failed allocation gives null instead of throwing.
  SetOrvaneFolderCreator([](const TOrvaneFolderItem& item) -> TNameSpaceExtension* {
    return new (std::nothrow) TOrvaneExtension(item.Root);
  });
  return true;
}();
}  // namespace
