// A minimal in-proc server for the COM smoke test: one class implementing IBasePlugin,
// registered and served through the server kit exactly as the real libraries will be.
#include "common/BasePlugin.h"
#include "common/ComServer_win.h"
#include "tests/win/smoke/SmokeIds.h"

namespace {

void Answer(BSTR* out, const char* text) {
  if (!out) return;
  *out = plat::ToBSTR(text);  // [out]: whatever the caller passed is not ours to free
}

class SmokePlugin final : public plat::ComObject<IBasePlugin> {
 public:
  void STDMETHODCALLTYPE GetSupportedExtensions(BSTR* Extensions) override {
    Answer(Extensions, plat::kSupportedExtensions);
  }
  // The smoke server has no archive objects: it hands out none and says so by the null.
  int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR, IBaseCompressedFile** CompressedFile) override {
    if (CompressedFile) *CompressedFile = nullptr;
    return 1;
  }
  void STDMETHODCALLTYPE GetEditableExtensions(BSTR* Extensions) override {
    Answer(Extensions, plat::kEditableExtensions);
  }
  void STDMETHODCALLTYPE GetViewableExtensions(BSTR* Extensions) override {
    Answer(Extensions, plat::kViewableExtensions);
  }
};

const plat::ComClass kClasses[] = {
    {&CLSID_OrvaneSmokePlugin, kSmokeClassName, kSmokeProgID, &plat::MakeFactory<SmokePlugin>},
};
const int kTypeLibs[] = {2, 1};  // base before the library that builds on it
const plat::ComServer kServer{kClasses, kTypeLibs};

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  return plat::GetClassObject(kServer, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return plat::CanUnloadNow(); }
STDAPI DllRegisterServer() { return plat::RegisterServer(kServer); }
STDAPI DllUnregisterServer() { return plat::UnregisterServer(kServer); }
