/*
 * Keeps the module's atomic count of live COM objects and server locks.
 */
#include "common/ComObject.h"

namespace plat {
namespace {
std::atomic<long> g_moduleCount{0};
}
void ComModuleLock() { ++g_moduleCount; }
void ComModuleUnlock() { --g_moduleCount; }
long ComModuleCount() { return g_moduleCount.load(); }
}  // namespace plat
