// A small folder application on the namespace framework: a root holding a.txt, B.txt,
// readme.md, the folder sub (holding inner.txt) and the folder outer (holding only the
// empty folder hollow), with a small task pane at the root. The Windows tests drive it
// through CoCreateInstance as Explorer would; items it was asked to delete are reported
// through NseTestTakeDeleted.
#include <cstring>
#include <stdexcept>
#include <string>

#include "shell/nse/win/FormNameSpaceExtension.h"
#include "shell/nse/win/NSEServer.h"
#include "shell/nse/win/NamespaceApp.h"
#include "shell/nse/win/ShellUIObject.h"
#include "tests/win/nse/NseTestIds.h"

namespace {

struct Entry {
  const char* path;  // the folder holding it ("" for the root)
  const char* title;
  bool folder;
  uint32_t size;
};
constexpr Entry kEntries[] = {
    {"", "a.txt", false, 10},    {"", "sub", true, 0},          {"", "B.txt", false, 20},
    {"", "readme.md", false, 5}, {"sub", "inner.txt", false, 7}, {"", "outer", true, 0},
    {"outer", "hollow", true, 0},
};
constexpr uintptr_t kCount = sizeof(kEntries) / sizeof(kEntries[0]);

std::string gDeleted;  // titles of deleted items, ";"-separated, until taken
int gHookRuns = 0;     // how often the application's one-time hook ran

// The application object of the test server: one format of its own, and a hook that
// counts its runs.
class TTestApp final : public TNameSpaceApp {
 public:
  TTestApp() { AddFormat(L"OrvNseTest_Items"); }
  void OnFirstClassObject() override { ++gHookRuns; }
};
const bool kAppInstalled = [] {
  TNameSpaceApp::Install([]() -> std::unique_ptr<TNameSpaceApp> { return std::make_unique<TTestApp>(); });
  return true;
}();

// The UI object readme.md asks for when it is selected alone: its info tip tells it apart.
class TOwnUIObject final : public TShellUIObject {
 public:
  using TShellUIObject::TShellUIObject;
 protected:
  HRESULT DoGetInfoTip(WCHAR** tip) override {
    *tip = nse::TaskString(L"own UI object");
    return S_OK;
  }
};
std::string gEvents;   // commands and drops, ";"-separated, until taken

class TTestItem final : public TNameSpaceItem {
 public:
  const char* ClassName() const override { return "TTestItem"; }
  void Publish(TPropertyFiler& f) override {
    TNameSpaceItem::Publish(f);
    f.AnsiString("Path", Path);
    f.AnsiString("Title", Title);
    f.Boolean("Folder", Folder);
    f.Unsigned("Size", Size);
  }
  int16_t CompareItems(int column, const TNameSpaceItem& o) const override {
    const auto& other = static_cast<const TTestItem&>(o);
    if (Folder != other.Folder) return Folder ? -1 : 1;
    if (column == 1 && Size != other.Size) return Size < other.Size ? -1 : 1;
    const int c = std::strcmp(Title.c_str(), other.Title.c_str());
    return static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
  }
  std::string GetDisplayName(uint32_t) const override { return Title; }
  std::string GetInfoTip() const override { return "Item " + Title; }
  uint32_t GetAttributes() const override {
    return Folder ? (SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_BROWSABLE)
                  : (SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANDELETE | SFGAO_READONLY);
  }
  std::string GetItemDetail(int column) const override {
    if (column == 0) return Title;
    if (column == 1 && !Folder) return std::to_string(Size);
    return {};
  }
  bool Delete() override {
    gDeleted += Title + ";";
    return Title != "B.txt";  // one item that refuses
  }
  bool GetFindData(nse::TFindData& d) const override {
    if (Folder) return false;
    d.size = Size;
    d.writeTime = 0x01D0000000000000ull + Size;
    return true;
  }
  bool CanProvideContents() const override { return !Folder && Title != "B.txt"; }
  // Files show their size on tiles; readme.md its name and size.
  std::vector<int> GetTileColumns() const override {
    if (Folder) return {};
    return Title == "readme.md" ? std::vector<int>{0, 1} : std::vector<int>{1};
  }
  TShellUIObject* CreateUIObject(void* window) const override {
    if (Title != "readme.md" || !Parent) return nullptr;
    nse::Pidl id = Parent->CreatePidl(const_cast<TTestItem&>(*this));
    LPCITEMIDLIST ids[] = {id.get()};
    return new TOwnUIObject(static_cast<HWND>(window), Parent, 1, ids);
  }
  int GetCategory(int categorizer) const override { return categorizer == 1 ? static_cast<int>(Size / 10) : 0; }
  bool GetContents(std::string& bytes) const override {
    bytes = "contents of " + Title;
    return true;
  }
  TNameSpaceExtension* CreateFolderExtension() const override;

  std::string Path, Title;
  bool Folder = false;
  uint32_t Size = 0;
};

const bool kRegistered = [] {
  nse::RegisterItemClass("TTestItem", [] { return std::make_unique<TTestItem>(); });
  return true;
}();

// The pages' form: tells the test what the sheet asked of it. A page whose box "Stay" is
// ticked refuses to be left.
class TTestPageForm final : public TPropSheetForm {
 public:
  static constexpr WORD kTouch = 201, kStay = 202;
  using TPropSheetForm::TPropSheetForm;
  ~TTestPageForm() override { Event("free"); }
  void InitializeFromData() override { Event("init"); }
  void SaveChanges() override { Event("save"); }
  void ApplyChanges() override { Event("apply"); }
  void DiscardChanges() override { Event("discard"); }
  void ShowHelp() override { Event("help"); }
  bool Valid() override {
    const bool stay = SendMessageW(GetDlgItem(Handle(), kStay), BM_GETCHECK, 0, 0) == BST_CHECKED;
    Event(stay ? "invalid" : "valid");
    return !stay;
  }

 protected:
  void CreateControls() override {
    Control(L"Touch", kTouch, BS_PUSHBUTTON, 7);
    Control(L"Stay", kStay, BS_AUTOCHECKBOX, 25);
  }
  void OnCommand(WORD id, WORD, HWND) override { Event("command " + std::to_string(id)); }

 private:
  void Control(const wchar_t* text, WORD id, DWORD style, int y) {
    const RECT r = DialogRect(7, y, 60, 14);
    CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  void Event(const std::string& what) { gEvents += what + " " + std::to_string(PageIndex()) + ";"; }
};

class TTestFolder final : public TFormNameSpaceExtension {
 public:
  explicit TTestFolder(std::string path) : path_(std::move(path)) {}
  const char* ClassName() const override { return "TTestFolder"; }

  bool GetFirstRegularItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD) override {
    cookie = 0;
    return Find(false, item, cookie);
  }
  bool GetNextRegularItem(const TNameSpaceItem&, std::unique_ptr<TNameSpaceItem>& next, DWORD,
                          uintptr_t& cookie) override {
    return Find(false, next, cookie);
  }
  bool GetFirstFolderItem(std::unique_ptr<TNameSpaceItem>& item, uintptr_t& cookie, DWORD) override {
    cookie = 0;
    return Find(true, item, cookie);
  }
  bool GetNextFolderItem(const TNameSpaceItem&, std::unique_ptr<TNameSpaceItem>& next, DWORD,
                         uintptr_t& cookie) override {
    return Find(true, next, cookie);
  }
  std::string GetColumnTitle(int column) const override {
    return column == 0 ? "Name" : column == 1 ? "Size" : "";
  }
  int GetColumnWidth(int column) const override { return column == 1 ? 12 : 0; }
  int GetJunctionPoint() const override { return 0; }
  // Wine's default folder menu never calls back: menus come from the UI object itself.
  bool UseDefaultContextMenu(bool) override { return false; }
  std::string GetFileType() const override { return kNseTestType; }
  std::string GetFileExtension() const override { return kNseTestExtension; }
  std::string GetWebPage() const override { return {}; }
  std::string GetHelpFile() override { return "C:\\help\\nse-test.chm"; }
  // A third page that cannot be made (its title fails) is left out.
  int GetPropertyPageCount() override { return 3; }
  std::string GetPropertyPageTitle(int page) override {
    if (page == 2) throw std::runtime_error("no title for page 3");
    return page == 0 ? "First" : "Second";
  }
  TPropSheetFormClass GetPropertySheetClass() override {
    return [](TNameSpaceExtension* folder) -> std::unique_ptr<TPropSheetForm> {
      return std::make_unique<TTestPageForm>(folder);
    };
  }
  bool CanCategorizeOn(int categorizer) const override { return categorizer == 1 || categorizer == 5; }
  bool GetDefaultViewMode(FOLDERVIEWMODE& mode) override {
    mode = FVM_DETAILS;
    return true;
  }
  std::string GetMenuHelp(UINT id) override { return id == 0 ? "Runs the test command" : ""; }
  bool AddToMenu(QCMINFO& merge) override {
    InsertMenuW(merge.hmenu, merge.indexMenu, MF_BYPOSITION | MF_STRING, merge.idCmdFirst, L"Test command");
    ++merge.idCmdFirst;
    return true;
  }
  bool OnCommand(HWND, UINT id) override {
    if (id != 0) return false;
    gEvents += "command;";
    return true;
  }
  // The task pane (the root's only): two folder tasks, one extra task whose tooltip fails,
  // and one other place. Texts name the selection so that tests can see what arrived.
  std::string GetFolderTasksTitle(const Items& items) override { return path_.empty() ? "Test tasks" : ""; }
  std::string GetFolderTaskssTitleTooltip(const Items& items) override { return "Tasks for" + Titles(items); }
  std::string GetFolderTaskName(int task, const Items&) override {
    static const char* const kNames[] = {"Count selection", "Never available"};
    return path_.empty() && task >= 0 && task < 2 ? kNames[task] : "";
  }
  std::string GetFolderTaskTooltip(int task, const Items& items) override {
    return "Task " + std::to_string(task) + " on" + Titles(items);
  }
  int GetFolderTaskIcon(int task, const Items&) override { return 100 + task; }
  bool EnableFolderTask(int task, const Items&) override { return task != 1; }
  bool InvokeFolderTask(int task, const Items& items) override {
    if (task != 0) return false;
    gEvents += "task 0:" + Titles(items) + ";";
    return true;
  }
  std::string GetExtraTasksTitle(const Items&) override { return path_.empty() ? "More" : ""; }
  std::string GetExtraTaskName(int task, const Items&) override { return path_.empty() && task == 0 ? "Visit" : ""; }
  std::string GetExtraTaskTooltip(int task, const Items&) override { throw std::runtime_error("no tooltip here"); }
  std::string GetExtraTaskIconModule(int, const Items&) override { return "shell32.dll"; }
  int GetExtraTaskIcon(int, const Items&) override { return 7; }
  nse::Pidl GetRelatedPlaces(int index) override {
    PIDLIST_ABSOLUTE id = nullptr;
    if (!path_.empty() || index != 0 || FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &id))) return nullptr;
    return nse::Pidl(id);
  }
  bool RootCanAcceptItem(const TNameSpaceItem& item, DWORD) override {
    return static_cast<const TTestItem&>(item).Title != "B.txt";
  }
  bool CopyFrom(const TNameSpaceItem* source, const std::vector<std::unique_ptr<TNameSpaceItem>>& items) override {
    return Record("copy", source, items);
  }
  bool MoveFrom(const TNameSpaceItem* source, const std::vector<std::unique_ptr<TNameSpaceItem>>& items) override {
    return Record("move", source, items);
  }
  DWORD QueryDropFiles(const std::vector<std::string>& files, DWORD effect) override {
    return effect == DROPEFFECT_LINK ? DROPEFFECT_NONE : effect;
  }
  bool DropFiles(const std::vector<std::string>& files, DWORD effect) override {
    gEvents += effect == DROPEFFECT_MOVE ? "add-move" : "add";
    for (auto& f : files) gEvents += " " + f.substr(f.find_last_of("\\/") + 1);
    gEvents += ";";
    return true;
  }

 private:
  static std::string Titles(const Items& items) {
    std::string t;
    for (auto& i : items) t += " " + i->GetDisplayName(0);
    return t;
  }
  static bool Record(const char* what, const TNameSpaceItem* source,
                     const std::vector<std::unique_ptr<TNameSpaceItem>>& items) {
    gEvents += std::string(what) + " from " + (source ? source->GetDisplayName(0) : std::string("root")) + ":";
    for (auto& i : items) gEvents += " " + i->GetDisplayName(0);
    gEvents += ";";
    return true;
  }
  // The cookie is the index of the next entry to look at.
  bool Find(bool folders, std::unique_ptr<TNameSpaceItem>& out, uintptr_t& cookie) const {
    for (; cookie < kCount; ++cookie) {
      const Entry& e = kEntries[cookie];
      if (e.folder != folders || path_ != e.path) continue;
      auto item = std::make_unique<TTestItem>();
      item->Path = e.path;
      item->Title = e.title;
      item->Folder = e.folder;
      item->Size = e.size;
      out = std::move(item);
      ++cookie;
      return true;
    }
    return false;
  }

  std::string path_;
};

TNameSpaceExtension* TTestItem::CreateFolderExtension() const {
  if (!Folder) return nullptr;
  return new TTestFolder(Path.empty() ? Title : Path + "/" + Title);
}

const TNseFolderClass kClasses[] = {
    {CLSID_OrvNseTestFolder, "Orvane NSE Test", CLSID_OrvNseTestHandler, [] () -> TNameSpaceExtension* {
       return new (std::nothrow) TTestFolder("");
     }},
};

// The handler class the shell creates for a selection; its root object is the test folder.
class TTestUIObject final : public TShellUIObject {
 public:
  TTestUIObject() : TShellUIObject(nullptr, nullptr, 0, nullptr) {}
  TNameSpaceExtension* GetRootObject() override {
    TNameSpaceExtension* root = new TTestFolder("");
    root->SetClassId(CLSID_OrvNseTestFolder);
    return root;
  }
};
const TNseUIClass kUIClass = {CLSID_OrvNseTestHandler, "Orvane NSE Test - UI Object", kNseTestProgId,
                              []() -> TShellUIObject* { return new (std::nothrow) TTestUIObject(); }};
const nse::TNseServer kServer = {&kUIClass, kClasses};

}  // namespace

// Hands the deleted titles to the test and forgets them; answers the length.
extern "C" int __stdcall NseTestTakeDeleted(char* buffer, int size) {
  const int n = static_cast<int>(gDeleted.size());
  if (buffer && size > 0) {
    nse::CopyBounded(gDeleted, buffer, static_cast<UINT>(size));
    gDeleted.clear();
  }
  return n;
}

extern "C" int __stdcall NseTestTakeEvents(char* buffer, int size) {
  const int n = static_cast<int>(gEvents.size());
  if (buffer && size > 0) {
    nse::CopyBounded(gEvents, buffer, static_cast<UINT>(size));
    gEvents.clear();
  }
  return n;
}

// Pages of this library's folders that the sheets have not destroyed yet.
extern "C" long __stdcall NseTestLivePages() { return TFormNameSpaceExtension::LivePages(); }

// The application object's state: "<hook runs>|<name>=<format>;..." in table order.
extern "C" int __stdcall NseTestAppState(char* buffer, int size) {
  std::string text = std::to_string(gHookRuns) + "|";
  for (const TClipboardItem& item : TNameSpaceApp::Instance().Formats())
    text += nse::Utf8(item.Name().c_str()) + "=" + std::to_string(item.Format()) + ";";
  if (buffer && size > 0) nse::CopyBounded(text, buffer, static_cast<UINT>(size));
  return static_cast<int>(text.size());
}

// Looks a format up in the table and adds one: "<looked up>|<added>|<added again>".
extern "C" int __stdcall NseTestAppFormats(const wchar_t* lookUp, const wchar_t* add, char* buffer, int size) {
  TNameSpaceApp& app = TNameSpaceApp::Instance();
  const std::string text = std::to_string(app.GetFormat(lookUp)) + "|" + std::to_string(app.AddFormat(add)) + "|" +
                           std::to_string(app.AddFormat(add));
  if (buffer && size > 0) nse::CopyBounded(text, buffer, static_cast<UINT>(size));
  return static_cast<int>(text.size());
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) { return nse::GetClassObject(kServer, clsid, riid, ppv); }
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return nse::RegisterServer(kServer); }
STDAPI DllUnregisterServer() { return nse::UnregisterServer(kServer); }
