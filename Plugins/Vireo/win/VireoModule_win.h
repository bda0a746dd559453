// What Vireo.dll gives each compressed-file object it serves: the windows through which
// the object talks to the user. One creation point, so the library's windows are chosen
// in one place.
#pragma once
#include <memory>

#include "Plugins/Vireo/VireoWindows.h"

// A new set of windows for one compressed-file object (owned by that object).
std::unique_ptr<TVireoWindows> NewVireoWindows();
