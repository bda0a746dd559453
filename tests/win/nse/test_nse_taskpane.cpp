// The task pane of the folder's web view: the view callback's content and task messages
// (called directly: Wine has no web view), the elements they hand out and their
// enumerators, against the test folder application's root tasks.
#include <cstring>

#include "common/ComRef.h"
#include "shell/nse/win/ViewInterfaces.h"
#include "tests/win/nse/NseFixture.h"

namespace {

using namespace nsetest;

// The view callback's message numbers for the web view's content record and its task sections; the
// tests send them straight to MessageSFVCB.
constexpr UINT kWebViewContent = 83, kWebViewTasks = 84;

// Strings from the elements are allocated by the callee, so each is converted and then freed here
// exactly once. A null pointer turns into "<null>", so a missing string shows up in a failed
// comparison instead of a crash.
std::string Take(LPWSTR text) {
  if (!text) return "<null>";
  std::string s = nse::Utf8(text);
  CoTaskMemFree(text);
  return s;
}

// The elements `e` hands out one at a time, until it has no more.
std::vector<plat::ComRef<IUICommand>> All(IEnumUICommand* e) {
  // Next is asked for one element at a time until it stops answering S_OK. S_FALSE and E_FAIL both
  // end the loop, so an exhausted or failing enumerator gives whatever was collected so far.
  std::vector<plat::ComRef<IUICommand>> out;
  IUICommand* c = nullptr;
  ULONG got = 0;
  while (e->Next(1, &c, &got) == S_OK) {
    EXPECT_EQ(got, 1u);
    // Attach takes over the reference Next handed out without adding one, so the vector owns each
    // element and releases it.
    out.push_back(plat::ComRef<IUICommand>::Attach(c));
  }
  return out;
}

// A null selection is the default because header names do not depend on what is selected.
std::string NameOf(IUIElement* e, IUnknown* selection = nullptr) {
  LPWSTR text = nullptr;
  EXPECT_EQ(e->get_Name(selection, &text), S_OK);
  return Take(text);
}

class NseTaskPane : public NseFolder {
 protected:
  // The view callback is fetched, and the events from setup are drained, before the task record is
  // asked for.
  void SetUp() override {
    NseFolder::SetUp();
    ASSERT_EQ(folder_->QueryInterface(nse::kIID_IShellFolderViewCB, cb_.out()), S_OK);
    TakeEvents();
    SFV_WEBVIEW_TASKSECTION_DATA tasks;
    // A non-zero fill means any pointer the callback leaves unwritten would not read as null, so
    // the null checks below really prove both enumerators were handed out.
    std::memset(&tasks, 0xCD, sizeof tasks);
    ASSERT_EQ(cb_->MessageSFVCB(kWebViewTasks, 0, reinterpret_cast<LPARAM>(&tasks)), S_OK);
    // Assigning to .p takes the references the callback returned without adding one, so teardown
    // releases each exactly once.
    folderTasks_.p = tasks.folderTasks;
    extraTasks_.p = tasks.extraTasks;
    ASSERT_NE(folderTasks_.p, nullptr);
    ASSERT_NE(extraTasks_.p, nullptr);
  }
  Ref<IShellFolderViewCB> cb_;
  Ref<IEnumUICommand> folderTasks_, extraTasks_;
};

TEST_F(NseTaskPane, ContentHoldsBothHeadersAndTheOtherPlaces) {
  SFV_WEBVIEW_CONTENT_DATA content;
  std::memset(&content, 0xCD, sizeof content);  // the callback clears what it does not fill
  ASSERT_EQ(cb_->MessageSFVCB(kWebViewContent, 0, reinterpret_cast<LPARAM>(&content)), S_OK);
  Ref<IUIElement> folderHeader, extraHeader;
  Ref<IEnumIDList> places;
  folderHeader.p = content.folderTasksExpando;
  extraHeader.p = content.extraTasksExpando;
  places.p = content.relatedPlaces;
  // These were filled with non-zero bytes, so zero here shows the callback cleared fields it has
  // no content for.
  EXPECT_EQ(content.l1, 0);
  EXPECT_EQ(content.l2, 0);
  ASSERT_NE(folderHeader.p, nullptr);
  ASSERT_NE(extraHeader.p, nullptr);
  ASSERT_NE(places.p, nullptr);
  EXPECT_EQ(NameOf(folderHeader.p), "Test tasks");
  EXPECT_EQ(NameOf(extraHeader.p), "More");
  LPWSTR tip = nullptr;
  EXPECT_EQ(folderHeader->get_Tooltip(nullptr, &tip), S_OK);
  EXPECT_EQ(Take(tip), "Tasks for");

  // The one other place of the application, then the end.
  PITEMID_CHILD id = nullptr;
  // Starting at 7 proves Next writes the count rather than leaving it.
  ULONG got = 7;
  ASSERT_EQ(places->Next(1, &id, &got), S_OK);
  EXPECT_EQ(got, 1u);
  nse::Pidl place(id);
  PIDLIST_ABSOLUTE computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  // The application's single other place is the Computer folder, compared by ID list.
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(place.get()), computer));
  CoTaskMemFree(computer);
  id = nullptr;
  // Once exhausted, a request for one item fails outright, zeroes the count and leaves the output
  // null.
  EXPECT_EQ(places->Next(1, &id, &got), E_FAIL);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(id, nullptr);
  // Asked for more than there are, the batch is cut short with what there was.
  PITEMID_CHILD batch[3] = {};
  ASSERT_EQ(places->Reset(), S_OK);
  // Reset rewinds to the single place, so a request for three returns S_FALSE with one item; only
  // batch[0] must be freed.
  EXPECT_EQ(places->Next(3, batch, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
  CoTaskMemFree(batch[0]);
  Ref<IEnumIDList> clone;
  ASSERT_EQ(places->Clone(clone.pp()), S_OK);
  EXPECT_EQ(places->Next(1, &id, &got), E_FAIL);  // the clone starts again, the original does not
  // The clone was made after the original ran dry, yet it still yields the place.
  ASSERT_EQ(clone->Next(1, &id, &got), S_OK);
  CoTaskMemFree(id);
}

// The sub folder has no tasks or places of its own, so its callback answers with an all-zero
// record.
TEST_F(NseTaskPane, AFolderWithoutTasksOrPlacesGetsAnEmptyRecord) {
  Ref<IShellFolder> sub;
  auto subId = Parse(L"sub");
  ASSERT_EQ(folder_->BindToObject(subId.get(), nullptr, IID_IShellFolder, sub.out()), S_OK);
  Ref<IShellFolderViewCB> cb;
  ASSERT_EQ(sub->QueryInterface(nse::kIID_IShellFolderViewCB, cb.out()), S_OK);
  SFV_WEBVIEW_CONTENT_DATA content;
  std::memset(&content, 0xCD, sizeof content);
  ASSERT_EQ(cb->MessageSFVCB(kWebViewContent, 0, reinterpret_cast<LPARAM>(&content)), S_OK);
  const SFV_WEBVIEW_CONTENT_DATA empty{};
  // memcmp over the whole struct shows that every byte was written, not only the pointer fields.
  EXPECT_EQ(std::memcmp(&content, &empty, sizeof content), 0);
  // A null record pointer fails for both messages instead of being dereferenced.
  EXPECT_EQ(cb->MessageSFVCB(kWebViewContent, 0, 0), E_FAIL);
  EXPECT_EQ(cb->MessageSFVCB(kWebViewTasks, 0, 0), E_FAIL);
  // Its task enumerators exist and are empty at once.
  SFV_WEBVIEW_TASKSECTION_DATA tasks{};
  // Even with nothing to show, both enumerators are handed out; they end on the first call.
  ASSERT_EQ(cb->MessageSFVCB(kWebViewTasks, 0, reinterpret_cast<LPARAM>(&tasks)), S_OK);
  Ref<IEnumUICommand> a, b;
  a.p = tasks.folderTasks;
  b.p = tasks.extraTasks;
  ASSERT_TRUE(a.p && b.p);
  EXPECT_TRUE(All(a.p).empty());
  EXPECT_TRUE(All(b.p).empty());
}

TEST_F(NseTaskPane, TaskEnumerationStopsAtTheFirstTaskWithoutAName) {
  IUICommand* batch[5] = {};
  ULONG got = 9;
  // The application's third root task has no name, so a request for five ends after two with
  // S_FALSE.
  ASSERT_EQ(folderTasks_->Next(5, batch, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(NameOf(batch[0]), "Count selection");
  EXPECT_EQ(NameOf(batch[1]), "Never available");
  // Slots past the count are left as the caller set them, here null.
  EXPECT_EQ(batch[2], nullptr);
  batch[0]->Release();
  batch[1]->Release();
  EXPECT_EQ(folderTasks_->Next(1, batch, &got), E_FAIL);
  EXPECT_EQ(got, 0u);
  // A null count pointer is refused when more than one element is wanted.
  EXPECT_EQ(folderTasks_->Next(2, batch, nullptr), E_INVALIDARG);

  struct Case {
    const char* what;
    ULONG skip;
    std::vector<std::string> names;
  } cases[] = {{"from the start", 0, {"Count selection", "Never available"}},
               {"after one", 1, {"Never available"}},
               {"past the end", 0xFFFFFFFF, {}}};
  for (const Case& c : cases) {
    ASSERT_EQ(folderTasks_->Reset(), S_OK);
    // Skip reports S_OK even when it runs past the end; with 0xFFFFFFFF nothing is left to
    // enumerate.
    ASSERT_EQ(folderTasks_->Skip(c.skip), S_OK);
    std::vector<std::string> names;
    for (auto& e : All(folderTasks_.p)) names.push_back(NameOf(e.Get()));
    EXPECT_EQ(names, c.names) << c.what;
  }
  Ref<IEnumUICommand> clone;
  ASSERT_EQ(folderTasks_->Clone(clone.pp()), S_OK);  // starts at the first task
  EXPECT_EQ(All(clone.p).size(), 2u);
  auto extra = All(extraTasks_.p);
  ASSERT_EQ(extra.size(), 1u);
  // The extra section holds a single task.
  EXPECT_EQ(NameOf(extra[0].Get()), "Visit");
}

TEST_F(NseTaskPane, ElementsAnswerForTheSelectionTheShellPasses) {
  auto tasks = All(folderTasks_.p);
  ASSERT_EQ(tasks.size(), 2u);
  Ref<IDataObject> selection;
  DataOf(folder_.p, {L"a.txt", L"B.txt"}, selection);
  LPWSTR text = nullptr;
  ASSERT_EQ(tasks[0]->get_Tooltip(selection.p, &text), S_OK);
  // With a data object as the selection, the tooltip appends each selected name after a space.
  EXPECT_EQ(Take(text), "Task 0 on a.txt B.txt");
  ASSERT_EQ(tasks[0]->get_Tooltip(nullptr, &text), S_OK);
  EXPECT_EQ(Take(text), "Task 0 on");

  // Icons are "module,-resource number"; the module defaults to the application's library.
  wchar_t library[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(GetModuleHandleW(L"orv_nse_test.dll"), library, MAX_PATH), 0u);
  ASSERT_EQ(tasks[1]->get_Icon(nullptr, &text), S_OK);
  // Task 1's icon names no module, so the application library's full path is put in front of its
  // resource number.
  EXPECT_EQ(Take(text), nse::Utf8(library) + ",-101");
  auto extra = All(extraTasks_.p);
  ASSERT_EQ(extra.size(), 1u);
  ASSERT_EQ(extra[0]->get_Icon(nullptr, &text), S_OK);
  // An icon that names its own module is passed through unchanged.
  EXPECT_EQ(Take(text), "shell32.dll,-7");

  // The value 9 matches neither state, so the checks below prove get_State wrote the result.
  int state = 9;
  ASSERT_EQ(tasks[0]->get_State(selection.p, TRUE, &state), S_OK);
  EXPECT_EQ(state, kUIStateEnabled);
  ASSERT_EQ(tasks[1]->get_State(selection.p, TRUE, &state), S_OK);
  EXPECT_EQ(state, kUIStateDisabled);

  EXPECT_EQ(tasks[0]->Invoke(selection.p, nullptr), S_OK);
  EXPECT_EQ(TakeEvents(), "task 0: a.txt B.txt;");
  // The disabled task refuses to run and records no event.
  EXPECT_EQ(tasks[1]->Invoke(selection.p, nullptr), E_FAIL);
  EXPECT_EQ(TakeEvents(), "");
  // Something that is not a data object is no selection.
  EXPECT_EQ(tasks[0]->Invoke(folder_.p, nullptr), S_OK);
  EXPECT_EQ(TakeEvents(), "task 0:;");

  GUID name = {};
  // Canonical names are not offered.
  EXPECT_EQ(tasks[0]->get_CanonicalName(&name), E_NOTIMPL);
  Ref<IUIElement> element;
  // The same object answers as IUIElement and gives the same name.
  ASSERT_EQ(tasks[0]->QueryInterface(nse::kIID_IUIElement, element.out()), S_OK);
  EXPECT_EQ(NameOf(element.p), "Count selection");
  // A null output pointer is rejected rather than written through.
  EXPECT_EQ(tasks[0]->get_Name(nullptr, nullptr), E_POINTER);
}

TEST_F(NseTaskPane, AFailingCallWritesOneErrorLogLine) {
  auto extra = All(extraTasks_.p);
  ASSERT_EQ(extra.size(), 1u);
  const size_t before = LogLines().size();
  // A non-null dummy shows that a failing call still resets the output to null.
  LPWSTR tip = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(extra[0]->get_Tooltip(nullptr, &tip), E_FAIL);
  EXPECT_EQ(tip, nullptr);
  auto lines = LogLines();
  // Exactly one line is added per failure, and it carries the interface, the method and the
  // reason.
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("IShellUIElement.get_Tooltip : no tooltip here"), std::string::npos) << lines.back();
  EXPECT_EQ(NameOf(extra[0].Get()), "Visit");  // other calls still answer, and log nothing
  EXPECT_EQ(LogLines().size(), before + 1);
}

}  // namespace
