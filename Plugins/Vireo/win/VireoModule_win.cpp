#include "Plugins/Vireo/win/VireoModule_win.h"

// No Win32 windows yet: operations run without progress, passwords or questions (every
// question answered No, so nothing is overwritten).
std::unique_ptr<TVireoWindows> NewVireoWindows() { return std::make_unique<TNoWindows>(); }
