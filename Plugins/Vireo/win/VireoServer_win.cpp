// Vireo.dll as an in-process COM server: the two coclasses of the plug-in contract, their
// class factories, registration (type libraries "base" and "Vireo", both classes with their
// ProgIDs, apartment threading) and the four exports. plugins.ini is not written here: it
// belongs to the installed layout.
#include <mutex>

#include "Plugins/Vireo/VireoCompressedFile.h"
#include "Plugins/Vireo/VireoListing.h"
#include "Plugins/Vireo/VireoPlugin.h"
#include "Plugins/Vireo/win/VireoModule_win.h"
#include "common/ComServer_win.h"
#include "common/bTracing.h"

namespace {

// The compressed-file object as the library serves it: with the library's windows.
class TVireoServedFile final : public TVireoCompressedFile {
 public:
  TVireoServedFile() : ownWindows_(NewVireoWindows()) { SetWindows(ownWindows_.get()); }

 private:
  std::unique_ptr<TVireoWindows> ownWindows_;
};

// The plug-in object as the library serves it: compressed files come from COM by their
// CLSID, as every other client would get them. A caller whose apartment cannot take our
// (unmarshallable) objects that way still gets one, made here.
class TVireoServedPlugin final : public TVireoPlugin {
 public:
  int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR, IBaseCompressedFile** CompressedFile) override {
    if (!CompressedFile) return 1;
    *CompressedFile = nullptr;
    void** out = reinterpret_cast<void**>(CompressedFile);
    if (FAILED(CoCreateInstance(CLSID_VireoCompressedFile, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseCompressedFile, out)))
      plat::CreateComObject<TVireoServedFile>(IID_IBaseCompressedFile, out);
    return 1;
  }
};

const plat::ComClass kClasses[] = {
    {&CLSID_VireoPlugin, plat::kVireoPluginClassName, plat::kVireoPluginProgID,
     &plat::MakeFactory<TVireoServedPlugin>},
    {&CLSID_VireoCompressedFile, plat::kVireoCompressedFileClassName, plat::kVireoCompressedFileProgID,
     &plat::MakeFactory<TVireoServedFile>},
};
const int kTypeLibs[] = {2, 1};  // "base" before "Vireo", which builds on it
const plat::ComServer kServer{kClasses, kTypeLibs};

// The library's start and end as the trace log sees them. The start (which also drops a
// listing cache left by an earlier run) waits for the first class request instead of
// running under the loader lock; the end is written when the library is unloaded.
class TModuleLife {
 public:
  void Start() {
    std::call_once(once_, [this] {
      run_ = plat::NewTraceRunNumber();
      started_ = true;
      plat::TraceLine(run_, "VireoCompressedFile.initialization", "START");
      try {
        TListingCache().Delete();
        plat::TraceLine(run_, "VireoCompressedFile.initialization", "STOP");
      } catch (const std::exception& e) {
        plat::TraceLine(run_, "VireoCompressedFile.initialization", std::string("ERROR:") + e.what());
      }
    });
  }
  ~TModuleLife() {
    if (!started_) return;
    plat::TraceLine(run_, "VireoCompressedFile.finalization", "START");
    plat::TraceLine(run_, "VireoCompressedFile.finalization", "STOP");
  }

 private:
  std::once_flag once_;
  bool started_ = false;
  int32_t run_ = 0;
};

TModuleLife moduleLife;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  moduleLife.Start();
  return plat::GetClassObject(kServer, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return plat::RegisterServer(kServer); }
STDAPI DllUnregisterServer() { return plat::UnregisterServer(kServer); }
