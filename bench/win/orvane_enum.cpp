// Enumerates an archive through Orvane.dll as Explorer would (the root, then every folder
// bound from its identifier) and prints the item count and the time taken. Run under Wine
// by bench/orvane_enum.sh with Orvane.dll and Vireo.dll registered.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

// {3AEEA5E5-1604-4C19-A91C-C049919C82EF}
constexpr CLSID kFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};

// items counts every enumerated entry at all depths; folders counts only the subfolders that
// bound.
struct Counts {
  long items = 0, folders = 0;
};

// Depth first: each subfolder is walked before the next sibling. A folder whose EnumObjects does
// not return S_OK, S_FALSE included, adds nothing.
void Walk(IShellFolder* folder, Counts& counts) {
  IEnumIDList* e = nullptr;
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &e) != S_OK) return;
  LPITEMIDLIST item = nullptr;
  while (e->Next(1, &item, nullptr) == S_OK) {
    ++counts.items;
    // In-out mask: asks GetAttributesOf for the folder bit only.
    SFGAOF attrs = SFGAO_FOLDER;
    PCUITEMID_CHILD child = item;
    folder->GetAttributesOf(1, &child, &attrs);
    if (attrs & SFGAO_FOLDER) {
      IShellFolder* sub = nullptr;
      if (SUCCEEDED(folder->BindToObject(item, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub)))) {
        ++counts.folders;
        Walk(sub, counts);
        sub->Release();
      }
    }
    // Each child ID that Next returns is the caller's to free.
    CoTaskMemFree(item);
  }
  e->Release();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_enum ARCHIVE\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LARGE_INTEGER freq, start, stop;
  QueryPerformanceFrequency(&freq);
  // Timing starts before CoCreateInstance, so loading and initializing the handler count too.
  QueryPerformanceCounter(&start);
  IPersistFolder* persist = nullptr;
  if (FAILED(CoCreateInstance(kFolderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFolder,
                              reinterpret_cast<void**>(&persist)))) {
    std::fprintf(stderr, "Orvane.dll is not registered\n");
    return 1;
  }
  PIDLIST_ABSOLUTE pidl = ILCreateFromPathW(argv[1]);
  persist->Initialize(pidl);
  ILFree(pidl);
  IShellFolder* root = nullptr;
  // If this fails, root stays null, nothing is walked and the exit code is 1.
  persist->QueryInterface(IID_IShellFolder, reinterpret_cast<void**>(&root));
  Counts counts;
  if (root) Walk(root, counts);
  QueryPerformanceCounter(&stop);
  if (root) root->Release();
  persist->Release();
  // Ticks to milliseconds: for example, 2,500,000 ticks at 10,000,000 per second give 250 ms.
  const double ms = 1000.0 * static_cast<double>(stop.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
  std::printf("items %ld folders %ld ms %.0f\n", counts.items, counts.folders, ms);
  CoUninitialize();
  return counts.items > 0 ? 0 : 1;
}
