// Reads what Wine's explorer.exe shows: waits for an explorer window whose list view holds
// items, then prints the window's place, the view mode, the column titles and every row's
// texts (UTF-8), or closes that window. The list view lives in explorer's process, so its
// texts are read through a buffer allocated there.
//   orvane_shot_probe wait SECONDS [fit]  exit 0 once a filled list view was found and printed;
//                                        `fit` first sizes every column to its texts (as a
//                                        double click on each border would) and widens the
//                                        window so that all of them show
//   orvane_shot_probe close               closes the window with the list view (its process
//                                        is ended if it does not go within 5 s)
// Wine's folder view makes each column SHELLDETAILS.cxChar * 8 pixels wide; the widths line
// shows what the folder's answers gave, before `fit` changes anything.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Found {
  HWND top = nullptr;
  HWND list = nullptr;
};

BOOL CALLBACK FindList(HWND w, LPARAM param) {
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  if (lstrcmpW(cls, WC_LISTVIEWW) != 0 || !IsWindowVisible(w)) return TRUE;
  if (SendMessageW(w, LVM_GETITEMCOUNT, 0, 0) <= 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = w;
  return FALSE;
}

BOOL CALLBACK FindTop(HWND w, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  if (lstrcmpW(cls, L"ExplorerWClass") != 0 || !IsWindowVisible(w)) return TRUE;
  HWND list = nullptr;
  EnumChildWindows(w, FindList, reinterpret_cast<LPARAM>(&list));
  if (!list) return TRUE;
  *found = {w, list};
  return FALSE;
}

Found FindExplorerList() {
  Found found;
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// A block of memory inside the list view's process: a request structure, then its text.
class RemoteBuffer {
 public:
  static constexpr size_t kText = 1024;  // characters
  explicit RemoteBuffer(HWND owner) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
      base_ = static_cast<char*>(
          VirtualAllocEx(process_, nullptr, kRequest + kText * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  }
  ~RemoteBuffer() {
    if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  bool Ok() const { return base_ != nullptr; }
  wchar_t* Text() const { return reinterpret_cast<wchar_t*>(base_ + kRequest); }
  void* Request() const { return base_; }

  // Sends `message` with the request copied there first; returns the text it left behind.
  template <class T>
  std::string Ask(HWND w, UINT message, WPARAM wParam, const T& request) {
    wchar_t clear = 0;
    WriteProcessMemory(process_, Text(), &clear, sizeof clear, nullptr);
    WriteProcessMemory(process_, base_, &request, sizeof request, nullptr);
    SendMessageW(w, message, wParam, reinterpret_cast<LPARAM>(base_));
    std::vector<wchar_t> text(kText + 1, L'\0');
    ReadProcessMemory(process_, Text(), text.data(), kText * sizeof(wchar_t), nullptr);
    return Utf8(text.data());
  }

 private:
  static constexpr size_t kRequest = 256;
  HANDLE process_ = nullptr;
  char* base_ = nullptr;
};

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string Place(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
         std::to_string(r.bottom - r.top);
}

// The wider of the column's texts and its title. (Sized by its title, the last column
// would take all the room left.)
void FitColumn(HWND list, int c, bool last) {
  const auto column = static_cast<WPARAM>(c);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE);
  const LRESULT texts = SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0);
  if (last) return;
  SendMessageW(list, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE_USEHEADER);
  if (SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0) < texts) SendMessageW(list, LVM_SETCOLUMNWIDTH, column, texts);
}

// Prints the columns' widths as the view made them. With `fit`, sizes each to its texts
// and widens the window (within the screen) until every column shows.
void Widths(const Found& f, int columns, bool fit) {
  std::string line = "widths";
  int total = 0;
  for (int c = 0; c < columns; ++c) {
    const auto column = static_cast<WPARAM>(c);
    const LRESULT width = SendMessageW(f.list, LVM_GETCOLUMNWIDTH, column, 0);
    line += ' ';
    line += std::to_string(width);
    if (fit) FitColumn(f.list, c, c + 1 == columns);
    total += static_cast<int>(SendMessageW(f.list, LVM_GETCOLUMNWIDTH, column, 0));
  }
  Print(line);
  if (!fit) return;
  RECT top{}, list{};
  GetWindowRect(f.top, &top);
  GetWindowRect(f.list, &list);
  const int frame = (top.right - top.left) - (list.right - list.left);
  const int wanted = frame + total + GetSystemMetrics(SM_CXVSCROLL);
  const int width = std::min(std::max<int>(wanted, top.right - top.left), GetSystemMetrics(SM_CXSCREEN));
  SetWindowPos(f.top, nullptr, 0, 0, width, top.bottom - top.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateWindow(f.top);
  Sleep(500);
}

// Asks the window to close and waits for its process; one that stays is ended.
int Close() {
  const Found f = FindExplorerList();
  if (!f.top) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(f.top, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  PostMessageW(f.top, WM_CLOSE, 0, 0);
  if (!process) return 0;
  if (WaitForSingleObject(process, 5000) == WAIT_TIMEOUT) {
    Print("the window's process did not end: terminated");
    TerminateProcess(process, 1);
  }
  CloseHandle(process);
  return 0;
}

int Report(const Found& f, bool fit) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(f.list, LVM_GETHEADER, 0, 0));
  const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  Widths(f, columns, fit);
  Print("rect " + Place(f.top));
  Print("list " + Place(f.list));
  Print("view " + std::to_string(SendMessageW(f.list, LVM_GETVIEW, 0, 0)));
  RemoteBuffer remote(f.list);
  if (!remote.Ok()) {
    Print("error: no memory in the list view's process");
    return 1;
  }
  for (int c = 0; c < columns; ++c) {
    HDITEMW h{};
    h.mask = HDI_TEXT;
    h.pszText = remote.Text();
    h.cchTextMax = RemoteBuffer::kText;
    Print("column " + remote.Ask(header, HDM_GETITEMW, static_cast<WPARAM>(c), h));
  }
  const int rows = static_cast<int>(SendMessageW(f.list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < rows; ++i) {
    std::string line = "item ";
    for (int c = 0; c < (columns > 0 ? columns : 1); ++c) {
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = remote.Text();
      item.cchTextMax = RemoteBuffer::kText;
      if (c) line += '\t';
      line += remote.Ask(f.list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), item);
    }
    Print(line);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"close") return Close();
  if (mode != L"wait") {
    std::fputs("usage: orvane_shot_probe wait SECONDS [fit] | close\n", stderr);
    return 2;
  }
  const int seconds = argc > 2 ? _wtoi(argv[2]) : 20;
  const bool fit = argc > 3 && std::wstring(argv[3]) == L"fit";
  for (int waited = 0; waited < seconds * 10; ++waited) {
    const Found f = FindExplorerList();
    if (f.list) {
      Sleep(1000);  // the rest of the rows and the painting follow the first row
      return Report(FindExplorerList(), fit);
    }
    Sleep(100);
  }
  Print("error: no list view with items appeared");
  return 1;
}
