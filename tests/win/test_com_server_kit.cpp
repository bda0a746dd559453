// The server kit's registry helpers, called directly: what they write, what they remove,
// what they leave alone, and that a failure comes back (and is undone) instead of vanishing.
#include <gtest/gtest.h>

#include <string>

#include "common/BasePlugin.h"
#include "common/ComServer_win.h"

namespace {

// Classes that exist only in these tests.
const CLSID kClsidA = {0x3F0B6D8E, 0x51A4, 0x4C1B, {0x9E, 0x55, 0x0C, 0x7A, 0x2D, 0x61, 0x90, 0x01}};
// Differs from kClsidA only in its last byte; the ProgID takeover test needs two distinct test
// classes.
const CLSID kClsidB = {0x3F0B6D8E, 0x51A4, 0x4C1B, {0x9E, 0x55, 0x0C, 0x7A, 0x2D, 0x61, 0x90, 0x02}};

// A plug-in whose getters all answer with a null BSTR; the factory tests need a concrete class to
// create, and nothing here reads its answers.
class Nothing final : public plat::ComObject<IBasePlugin> {
 public:
  void STDMETHODCALLTYPE GetSupportedExtensions(BSTR* e) override { *e = nullptr; }
  int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR, IBaseCompressedFile** f) override {
    *f = nullptr;
    return 1;
  }
  void STDMETHODCALLTYPE GetEditableExtensions(BSTR* e) override { *e = nullptr; }
  void STDMETHODCALLTYPE GetViewableExtensions(BSTR* e) override { *e = nullptr; }
};

// Widens byte for byte, which is right only for ASCII text such as GUID strings and the test
// ProgIDs.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// The HKEY_CLASSES_ROOT-relative key of a class: "CLSID\" followed by the text GuidToString gives
// for it.
std::wstring ClsidKey(const CLSID& c) { return L"CLSID\\" + W(plat::GuidToString(c)); }

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  // Opening the key for reading is enough to prove it exists; the handle is closed at once.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Reads a string value under HKEY_CLASSES_ROOT, where a null name means the key's default value;
// any failure (absent key or value, wrong type, too long) gives "<missing>", so a failed
// comparison prints something readable rather than an empty string.
std::wstring Read(const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t buf[1024] = {};
  // RegGetValueW takes the buffer size in bytes, not characters: 1024 wide characters are 2048
  // bytes.
  DWORD bytes = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return buf;
}

class ServerKit : public ::testing::Test {
 protected:
  // Runs even after a failed assertion, so no test leaves its classes behind; unregistering
  // classes that are not there reports S_OK, as the first test checks, so this is harmless when a
  // test already cleaned up.
  void TearDown() override {
    for (const auto& c : {classA_, classB_}) plat::UnregisterInprocClass(c);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"OrvaneKitTest.A");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"OrvaneKitTest.A");
  }
  plat::ComClass classA_{&kClsidA, "Kit test A", "OrvaneKitTest.A", &plat::MakeFactory<Nothing>};
  plat::ComClass classB_{&kClsidB, "Kit test B", "OrvaneKitTest.B", &plat::MakeFactory<Nothing>};
};

// The path is only recorded in the registry, never loaded, so it need not exist.
TEST_F(ServerKit, RegistersAndRemovesAnInprocClass) {
  const std::wstring path = L"C:\\somewhere\\server.dll";
  ASSERT_EQ(plat::RegisterInprocClass(classA_, path), S_OK);
  const std::wstring key = ClsidKey(kClsidA);
  EXPECT_EQ(Read(key), L"Kit test A");
  EXPECT_EQ(Read(key + L"\\InprocServer32"), path);
  EXPECT_EQ(Read(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Read(key + L"\\ProgID"), L"OrvaneKitTest.A");
  EXPECT_EQ(Read(L"OrvaneKitTest.A"), L"Kit test A");
  EXPECT_EQ(Read(L"OrvaneKitTest.A\\CLSID"), W(plat::GuidToString(kClsidA)));

  // Unregistering removes both the CLSID key and the ProgID key, and a second unregister of the
  // same class still succeeds.
  ASSERT_EQ(plat::UnregisterInprocClass(classA_), S_OK);
  EXPECT_FALSE(KeyExists(key));
  EXPECT_FALSE(KeyExists(L"OrvaneKitTest.A"));
  EXPECT_EQ(plat::UnregisterInprocClass(classA_), S_OK) << "absent keys are not a failure";
}

TEST_F(ServerKit, LeavesAProgIDThatAnotherClassTookOver) {
  ASSERT_EQ(plat::RegisterInprocClass(classA_, L"C:\\a.dll"), S_OK);
  // The thief is class B registered under class A's ProgID, so that ProgID's CLSID value now names
  // B.
  plat::ComClass thief = classB_;
  thief.progId = "OrvaneKitTest.A";
  ASSERT_EQ(plat::RegisterInprocClass(thief, L"C:\\b.dll"), S_OK);

  // A's own CLSID key goes, but the shared ProgID key stays because its CLSID value no longer
  // names A.
  ASSERT_EQ(plat::UnregisterInprocClass(classA_), S_OK);
  EXPECT_FALSE(KeyExists(ClsidKey(kClsidA)));
  EXPECT_EQ(Read(L"OrvaneKitTest.A\\CLSID"), W(plat::GuidToString(kClsidB)));
  // Unregistering the class the ProgID now names does remove the ProgID key.
  ASSERT_EQ(plat::UnregisterInprocClass(thief), S_OK);
  EXPECT_FALSE(KeyExists(L"OrvaneKitTest.A"));
}

TEST_F(ServerKit, ReturnsTheFailureItMetAndUndoesTheServer) {
  // A key name longer than the registry allows (255 characters) cannot be created.
  static const std::string longName = "OrvaneKitTest." + std::string(300, 'x');
  plat::ComClass bad = classB_;
  // longName is static, so the pointer stored in progId stays valid for the copies of bad made
  // below.
  bad.progId = longName.c_str();
  // The direct call supplies the expected failure code, so the server run below can be compared
  // against it exactly.
  const HRESULT direct = plat::RegisterInprocClass(bad, L"C:\\b.dll");
  EXPECT_TRUE(FAILED(direct));
  EXPECT_EQ(HRESULT_FACILITY(direct), FACILITY_WIN32) << std::hex << direct;
  // Clears whatever the failed direct call left before the whole-server run.
  plat::UnregisterInprocClass(bad);

  const plat::ComClass classes[] = {classA_, bad};
  // Class A registers fine before bad fails, so the checks below prove the server rolls A back and
  // returns the failure it met.
  const plat::ComServer server{classes, {}};
  EXPECT_EQ(plat::RegisterServer(server), direct);
  EXPECT_FALSE(KeyExists(ClsidKey(kClsidA))) << "a failed registration leaves nothing behind";
  EXPECT_FALSE(KeyExists(ClsidKey(kClsidB)));
  EXPECT_FALSE(KeyExists(L"OrvaneKitTest.A"));
}

TEST_F(ServerKit, TypeLibraryResourceThatIsMissingIsAFailure) {
  // This test program embeds no type library.
  EXPECT_TRUE(FAILED(plat::RegisterTypeLibResource(plat::ThisModulePath(), 1)));
  EXPECT_TRUE(FAILED(plat::UnregisterTypeLibResource(plat::ThisModulePath(), 1)));
}

TEST_F(ServerKit, ClassObjectsForKnownClassesOnly) {
  const plat::ComClass classes[] = {classA_};
  const plat::ComServer server{classes, {}};
  // The module count must come back to this value once the factory and the object are released.
  const long before = plat::ComModuleCount();
  IClassFactory* factory = nullptr;
  ASSERT_EQ(plat::GetClassObject(server, kClsidA, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(plat::CanUnloadNow(), S_FALSE);
  IBasePlugin* plugin = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBasePlugin, reinterpret_cast<void**>(&plugin)), S_OK);
  ASSERT_NE(plugin, nullptr);
  plugin->Release();
  factory->Release();
  EXPECT_EQ(plat::ComModuleCount(), before);

  // A non-null start value, so the check below proves GetClassObject clears the out pointer when
  // it fails.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(plat::GetClassObject(server, kClsidB, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is refused before any class lookup.
  EXPECT_EQ(plat::GetClassObject(server, kClsidA, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ServerKitModule, ThisModuleIsTheProgramItself) {
  // The kit is linked into the test executable here, so its module is the process image that
  // GetModuleHandleW(nullptr) names.
  EXPECT_EQ(plat::ThisModule(), GetModuleHandleW(nullptr));
  const std::wstring path = plat::ThisModulePath();
  // 12 is the length of "test_win.exe"; the guard keeps substr in range, and the name is compared
  // without regard to case.
  ASSERT_GE(path.size(), 12u);
  EXPECT_EQ(_wcsicmp(path.substr(path.size() - 12).c_str(), L"test_win.exe"), 0);
}

}  // namespace
