// The plug-in manager over a plugins.ini of test plug-ins: order, letter case, the ".gz"
// rule, failing sections, and that every plug-in not handed out is released.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/ComObject.h"
#include "shell/PluginManager.h"

namespace fs = std::filesystem;

namespace {

// A plug-in whose extension lists are fixed strings: the supported and editable lists come from
// the constructor, and the viewable list is always empty. CreateCompressedFile hands back no file
// and returns 0.
class TTestPlugin : public plat::ComObject<IBasePlugin> {
 public:
  TTestPlugin(std::string supported, std::string editable)
      : supported_(std::move(supported)), editable_(std::move(editable)) {}
  void STDMETHODCALLTYPE GetSupportedExtensions(BSTR* e) override { *e = plat::ToBSTR(supported_); }
  int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR, IBaseCompressedFile** f) override {
    *f = nullptr;
    return 0;
  }
  void STDMETHODCALLTYPE GetEditableExtensions(BSTR* e) override { *e = plat::ToBSTR(editable_); }
  void STDMETHODCALLTYPE GetViewableExtensions(BSTR* e) override { *e = plat::ToBSTR(""); }

 private:
  std::string supported_, editable_;
};

// An object without IBasePlugin.
class TOther : public plat::ComObject<IUnknown> {};

// One plug-in class the object creator can build: its GUID text and the CR LF-separated lists its
// TTestPlugin reports.
struct TestClass {
  const char* guid;
  const char* supported;
  const char* editable;
};
constexpr TestClass kZipA{"{11111111-0000-0000-0000-000000000001}", ".zip\r\n.tar.gz\r\n", ".zip\r\n"};
// Claims .ZIP in upper case after kZipA's .zip, lists .gz on its own, and ends its supported list
// without CR LF.
constexpr TestClass kZipB{"{11111111-0000-0000-0000-000000000002}", ".ZIP\r\n.gz\r\n.lzh", ".lzh\r\n"};
constexpr char kOtherGuid[] = "{11111111-0000-0000-0000-000000000003}";
// A well-formed GUID that the object creator answers with REGDB_E_CLASSNOTREG.
constexpr char kUnregistered[] = "{11111111-0000-0000-0000-0000000000FF}";

class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One list per test: CTest runs the tests of this suite side by side.
    ini_ = fs::temp_directory_path() /
           (std::string("orv_plugins_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    orv::SetPluginsIniPath(ini_.string());
    // Counts each request under its GUID text before building anything, so failed creations are
    // counted too. kZipA and kZipB give a TTestPlugin, kOtherGuid gives a TOther, and every other
    // class fails.
    orv::SetObjectCreator([this](const CLSID& clsid, IUnknown** out) -> HRESULT {
      ++created_[plat::GuidToString(clsid)];
      for (const TestClass& c : {kZipA, kZipB}) {
        GUID g{};
        plat::GuidFromString(c.guid, g);
        if (g == clsid) {
          *out = (new TTestPlugin(c.supported, c.editable))->Unknown();
          return S_OK;
        }
      }
      GUID other{};
      plat::GuidFromString(kOtherGuid, other);
      if (other == clsid) {
        *out = (new TOther)->Unknown();
        return S_OK;
      }
      return REGDB_E_CLASSNOTREG;
    });
    // The live COM object count after setup; TearDown compares against it to catch a plug-in that
    // was created but never released.
    live_ = plat::ComModuleCount();
  }
  void TearDown() override {
    // The creator captures this, so it is cleared before the fixture is destroyed.
    orv::SetObjectCreator({});
    orv::SetPluginsIniPath({});
    fs::remove(ini_);
    EXPECT_EQ(plat::ComModuleCount(), live_) << "a plug-in was not released";
  }
  // Replaces the list with one section per GUID, numbered from 1 in the given order:
  // Write({kZipA.guid, kZipB.guid}) gives sections Plugin1 and Plugin2, each with a GUID= line
  // ending in CR LF.
  void Write(std::initializer_list<std::string> guids) {
    std::ofstream f(ini_);
    int n = 0;
    for (const std::string& g : guids) f << "[Plugin" << ++n << "]\r\nGUID=" << g << "\r\n";
  }

  fs::path ini_;
  long live_ = 0;
  std::map<std::string, int> created_;
};

TEST_F(PluginManagerTest, ExtensionsInPluginOrderWithoutDotsAndDuplicates) {
  Write({kZipA.guid, kOtherGuid, kUnregistered, "not a guid", kZipB.guid});
  // The leading dots go, the lists follow section order, and zip and ZIP both stay; the sections
  // for kOtherGuid, kUnregistered and "not a guid" add nothing.
  EXPECT_EQ(GetPluginExtensions(), (std::vector<std::string>{"zip", "tar.gz", "ZIP", "gz", "lzh"}));
}

TEST_F(PluginManagerTest, FirstSectionClaimingTheExtensionWins) {
  Write({kZipA.guid, kZipB.guid});
  struct Case {
    const char* file;
    const char* expected;  // class of the plug-in, or "" for none
  } cases[] = {
      {"C:\\data\\a.zip", kZipA.guid},
      {"ARCHIVE.ZIP", kZipA.guid},
      {"backup.tar.gz", kZipB.guid},  // ".gz": the ".tar.gz" line never matches
      {"notes.lzh", kZipB.guid},       // a last line without CR LF still counts
      {"C:\\folder.zip\\README", ""},  // the dot of a folder is not an extension
      {"noextension", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    created_.clear();
    const plat::ComRef<IBasePlugin> p = GetPluginForFile(c.file);
    // A plug-in must come back exactly when the case names a class.
    EXPECT_EQ(static_cast<bool>(p), *c.expected != 0);
    if (!p || !*c.expected) continue;
    plat::BStr ext;
    p->GetSupportedExtensions(ext.out());
    // Which class answered is checked through the supported list it reports.
    const TestClass& want = std::string(c.expected) == kZipA.guid ? kZipA : kZipB;
    EXPECT_EQ(ext.str(), want.supported);
  }
}

TEST_F(PluginManagerTest, FailingSectionsAreSkippedOnlyWhenListingExtensions) {
  // With an unregistered class in section 1, listing skips it, while the lookup and the creatable
  // list throw.
  Write({kUnregistered, kZipA.guid});
  EXPECT_EQ(GetPluginExtensions(), (std::vector<std::string>{"zip", "tar.gz"}));
  EXPECT_THROW(GetPluginForFile("a.zip"), EPluginError);  // even though section 2 matches
  EXPECT_THROW(GetCreatableExtensions(), EPluginError);
  Write({"", kZipA.guid});
  EXPECT_THROW(GetPluginForFile("a.zip"), EPluginError);
  Write({kOtherGuid, kZipA.guid, kZipB.guid});  // no IBasePlugin: skipped by every call
  // These come from the editable lists: .zip from kZipA and .lzh from kZipB.
  EXPECT_EQ(GetCreatableExtensions(), (std::vector<std::string>{"zip", "lzh"}));
  EXPECT_TRUE(GetPluginForFile("a.zip"));
}

TEST_F(PluginManagerTest, MissingListMeansNoPlugins) {
  // SetUp only sets the path; removing the file makes sure no list exists.
  fs::remove(ini_);
  EXPECT_TRUE(GetPluginExtensions().empty());
  EXPECT_TRUE(GetCreatableExtensions().empty());
  EXPECT_FALSE(GetPluginForFile("a.zip"));
}

TEST_F(PluginManagerTest, EveryCallCreatesFreshPlugins) {
  Write({kZipA.guid, kZipB.guid});
  GetPluginExtensions();
  GetPluginExtensions();
  // Two listings, each creating every listed plug-in once, give a count of 2 per class.
  EXPECT_EQ(created_[kZipA.guid], 2);
  EXPECT_EQ(created_[kZipB.guid], 2);
}

}  // namespace
