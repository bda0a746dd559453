// The Windows build creates plug-ins through COM: an in-process server or a local one.
#include <windows.h>

#include "shell/PluginManager.h"

orv::TCreateObject orv::DefaultObjectCreator() {
  return [](const CLSID& clsid, IUnknown** unknown) -> HRESULT {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(unknown));
  };
}
