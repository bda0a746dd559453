// COM smoke test: the smoke server registered by regsvr32 (the fixture set up by CTest) is
// created through COM by CLSID and by ProgID and called through the plug-in contract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/BasePlugin.h"
#include "common/ComServer_win.h"
#include "tests/win/smoke/SmokeIds.h"

namespace {

// One COM apartment per test, as an Explorer thread has.
class ComSmoke : public ::testing::Test {
 protected:
  // The result is kept so TearDown balances only a successful call; S_FALSE, for a thread already
  // initialised, also counts as success and also needs CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(init_ = CoInitialize(nullptr))); }
  void TearDown() override {
    if (SUCCEEDED(init_)) CoUninitialize();
  }
  // E_FAIL as the start value keeps TearDown from uninitialising when SetUp never reached
  // CoInitialize.
  HRESULT init_ = E_FAIL;
};

// Releases an interface at the end of a scope.
template <class I>
struct Ref {
  // Ref owns exactly one reference, which its destructor releases; copying a Ref would release the
  // same pointer twice.
  I* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  // Hands the slot to a creating call; p must be null first, because out() does not release what
  // it held.
  void** out() { return reinterpret_cast<void**>(&p); }
};

// Byte-for-byte widening, right only for ASCII text such as the ProgID and the class name.
std::wstring Wide(const char* s) { return std::wstring(s, s + strlen(s)); }

// Calls one of the three extension getters through a member pointer; the callee allocates the BSTR
// and this helper frees it after converting it.
std::string Call(IBasePlugin* plugin, void (STDMETHODCALLTYPE IBasePlugin::*method)(BSTR*)) {
  BSTR text = nullptr;
  (plugin->*method)(&text);
  const std::string out = plat::FromBSTR(text);
  EXPECT_EQ(SysStringLen(text), out.size()) << "the BSTR's length prefix must match its text";
  SysFreeString(text);
  return out;
}

std::wstring ReadDefault(const std::wstring& key, const wchar_t* name = nullptr) {
  wchar_t buf[1024] = {};
  DWORD bytes = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return buf;
}

TEST_F(ComSmoke, CreatedByClsidAnswersThroughTheContract) {
  Ref<IBasePlugin> plugin;
  ASSERT_EQ(CoCreateInstance(CLSID_OrvaneSmokePlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IBasePlugin,
                             plugin.out()),
            S_OK);
  // Each list must match the kit's constants exactly, so the text survives the BSTR round trip
  // across the module boundary.
  EXPECT_EQ(Call(plugin.p, &IBasePlugin::GetSupportedExtensions), plat::kSupportedExtensions);
  EXPECT_EQ(Call(plugin.p, &IBasePlugin::GetEditableExtensions), plat::kEditableExtensions);
  EXPECT_EQ(Call(plugin.p, &IBasePlugin::GetViewableExtensions), plat::kViewableExtensions);
  const std::string supported = Call(plugin.p, &IBasePlugin::GetSupportedExtensions);
  // The last entry is followed by CR LF as well, so the list ends with ".zip" and the two line-end
  // characters.
  EXPECT_EQ(supported.substr(supported.size() - 6), ".zip\r\n");
}

TEST_F(ComSmoke, CreatedByProgID) {
  CLSID clsid{};
  // The lookup goes through the ProgID keys that DllRegisterServer wrote.
  ASSERT_EQ(CLSIDFromProgID(Wide(kSmokeProgID).c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_OrvaneSmokePlugin));
  // plugins.ini hands its value to CLSIDFromString, which takes a ProgID as well.
  CLSID viaString{};
  ASSERT_EQ(CLSIDFromString(Wide(kSmokeProgID).c_str(), &viaString), S_OK);
  EXPECT_TRUE(IsEqualGUID(viaString, CLSID_OrvaneSmokePlugin));

  Ref<IUnknown> unk;
  // Created as IUnknown and queried afterwards, so the object's own QueryInterface is tested apart
  // from CoCreateInstance.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.out()), S_OK);
  Ref<IBasePlugin> plugin;
  ASSERT_EQ(unk.p->QueryInterface(IID_IBasePlugin, plugin.out()), S_OK);
  EXPECT_EQ(Call(plugin.p, &IBasePlugin::GetSupportedExtensions), plat::kSupportedExtensions);
  Ref<IBaseCompressedFile> none;
  // The smoke class implements only IBasePlugin; on E_NOINTERFACE the Ref stays null and releases
  // nothing.
  EXPECT_EQ(unk.p->QueryInterface(IID_IBaseCompressedFile, none.out()), E_NOINTERFACE);
}

TEST_F(ComSmoke, RegistrationKeys) {
  // GuidToString gives narrow text; widened, it is the form the registry stores.
  const std::wstring clsid = Wide(plat::GuidToString(CLSID_OrvaneSmokePlugin).c_str());
  const std::wstring key = L"CLSID\\" + clsid;
  EXPECT_EQ(ReadDefault(key), Wide(kSmokeClassName));
  EXPECT_EQ(ReadDefault(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(ReadDefault(key + L"\\ProgID"), Wide(kSmokeProgID));
  EXPECT_EQ(ReadDefault(Wide(kSmokeProgID) + L"\\CLSID"), clsid);
  // The server path is the DLL that registered itself.
  const std::wstring server = ReadDefault(key + L"\\InprocServer32");
  // 17 is the length of "orv_com_smoke.dll"; the guard keeps substr in range.
  ASSERT_GE(server.size(), 17u);
  EXPECT_EQ(_wcsicmp(server.substr(server.size() - 17).c_str(), L"orv_com_smoke.dll"), 0) << server.c_str();
  // The registered path must name a file that exists, not merely end in the right name.
  EXPECT_NE(GetFileAttributesW(server.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ComSmoke, FactoryRefusesAggregationAndUnknownClasses) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_OrvaneSmokePlugin, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.out()),
            S_OK);
  Ref<IUnknown> outer;
  // An ordinary instance, used below as the would-be outer object of an aggregation.
  ASSERT_EQ(factory.p->CreateInstance(nullptr, IID_IUnknown, outer.out()), S_OK);
  // A non-null start value, so the check below proves the factory clears the out pointer when it
  // refuses aggregation.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory.p->CreateInstance(outer.p, IID_IUnknown, &obj), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj, nullptr);
  // A new object per request.
  Ref<IUnknown> second;
  ASSERT_EQ(factory.p->CreateInstance(nullptr, IID_IUnknown, second.out()), S_OK);
  // A second request gives a second object, so the factory keeps no shared instance.
  EXPECT_NE(second.p, outer.p);

  // The smoke CLSID with its last byte changed, a class that is not registered.
  const CLSID unknown = {0x7CA6970D, 0xE6C4, 0x4EB4, {0x99, 0xE2, 0xB5, 0x63, 0x26, 0x05, 0x11, 0xA9}};
  Ref<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, none.out()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComSmoke, UnloadsOnlyWhenNothingLives) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_OrvaneSmokePlugin, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.out()),
            S_OK);
  // CoGetClassObject has already loaded the library, so its handle can be found by name without
  // loading it again.
  HMODULE dll = GetModuleHandleW(L"orv_com_smoke.dll");
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  // The detour through void* converts the FARPROC that GetProcAddress returns into the exact
  // signature of the export.
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);

  EXPECT_EQ(canUnload(), S_FALSE) << "a held factory keeps the module";
  IUnknown* obj = nullptr;
  ASSERT_EQ(factory.p->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
  // The lock is taken before the factory is released, so after the object goes the lock alone is
  // what keeps the module.
  ASSERT_EQ(factory.p->LockServer(TRUE), S_OK);
  // Released by hand and set to null so the Ref destructor does not release the factory a second
  // time.
  factory.p->Release();
  factory.p = nullptr;
  EXPECT_EQ(canUnload(), S_FALSE) << "a live object and a server lock keep the module";
  obj->Release();
  EXPECT_EQ(canUnload(), S_FALSE) << "the server lock keeps the module";

  // The lock is released through a fresh factory, as a client would.
  Ref<IClassFactory> again;
  // The lock belongs to the module, not to the factory that took it, so a fresh factory can
  // release it.
  ASSERT_EQ(CoGetClassObject(CLSID_OrvaneSmokePlugin, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             again.out()),
            S_OK);
  ASSERT_EQ(again.p->LockServer(FALSE), S_OK);
  again.p->Release();
  again.p = nullptr;
  // With no object, factory or lock left, the module reports that it can unload.
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
