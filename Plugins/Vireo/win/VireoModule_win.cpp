#include "Plugins/Vireo/win/VireoModule_win.h"

#include "Plugins/Vireo/win/VireoWindows_win.h"

// The Win32 dialogs, owned by the caller's active window at the start of each operation.
std::unique_ptr<TVireoWindows> NewVireoWindows() { return std::make_unique<TWin32VireoWindows>(); }
