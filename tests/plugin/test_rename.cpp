// RenameFile through the contract: files and folders keep their parent, unsafe names and
// collisions are refused, and the listing is read again afterwards.
#include <algorithm>

#include "tests/plugin/PluginTestUtil.h"

namespace {

using namespace plugintest;

// Names collects every member name in listing order.
std::vector<std::string> Names(const Object& o) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < o->GetCount(); ++i) n.push_back(Name(o, i));
  return n;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// RenameFile returns nothing, so callers read the outcome from LastReport.
void Rename(const Object& o, const std::string& from, const std::string& to) {
  plat::BStr a(from), b(to);
  o->RenameFile(a.get(), b.get());
}

TEST(VireoRename, AFileKeepsItsFolder) {
  Scratch s;
  Object o(s / "Vireo.ini");
  // The rename works on a scratch copy, so the shared fixture stays untouched.
  Open(o, s.Copy("zip/zip_store.zip"));
  // The new name is bare, and the member keeps its "data\\" folder.
  Rename(o, "data\\runs.bin", "laps.bin");
  // gtest evaluates the streamed Failures[0] only when the assertion fails, so it is read only
  // when a failure exists.
  ASSERT_FALSE(o->LastReport().Fatal) << o->LastReport().Failures[0].Text;
  const auto n = Names(o);
  EXPECT_TRUE(Has(n, "data\\laps.bin"));
  EXPECT_FALSE(Has(n, "data\\runs.bin"));
  // Two archive reads are the opening read plus a fresh read after the rename.
  EXPECT_EQ(o->ArchiveReads(), 2);  // the cache went with the change: the archive was read again
  EXPECT_EQ(o->CacheReads(), 0);
}

TEST(VireoRename, AFolderKeepsItsParentAndTakesItsMembers) {
  Scratch s;
  Object o(s / "Vireo.ini");
  Open(o, s.Copy("zip/zip_store.zip"));
  const auto before = Names(o);
  // rfind(prefix, 0) == 0 is a prefix test. More than one member must sit under the folder, so the
  // rename has to move several.
  const size_t under = std::count_if(before.begin(), before.end(),
                                     [](const std::string& x) { return x.rfind("docs\\notes\\", 0) == 0; });
  ASSERT_GT(under, 1u);
  // The parent is kept: "docs\\notes\\x" becomes "docs\\memo\\x".
  Rename(o, "docs\\notes\\", "memo\\");
  ASSERT_FALSE(o->LastReport().Fatal) << o->LastReport().Failures[0].Text;
  const auto after = Names(o);
  EXPECT_EQ(static_cast<size_t>(std::count_if(after.begin(), after.end(), [](const std::string& x) {
              return x.rfind("docs\\memo\\", 0) == 0;
            })),
            under);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                           [](const std::string& x) { return x.rfind("docs\\notes\\", 0) == 0; }));
  // A sibling outside the renamed folder stays unchanged.
  EXPECT_TRUE(Has(after, "docs\\manual.txt"));
}

TEST(VireoRename, UnsafeNamesAndCollisionsAreRefused) {
  // The cases cover separators in the new name, a drive colon, "..", an empty name, a clash with
  // an existing member or folder, a folder renamed upward, and a source that does not exist.
  const struct { const char* from; const char* to; } cases[] = {
      {"one.txt", "a\\b.txt"}, {"one.txt", "a/b.txt"}, {"one.txt", "c:x.txt"}, {"one.txt", ".."},
      {"one.txt", "..\\x"},    {"one.txt", ""},        {"one.txt", "README.txt"},
      {"data\\", "docs\\"},    {"data\\", "../up\\"},  {"nothing.txt", "x.txt"}};
  for (const auto& c : cases) {
    // Each case gets a fresh scratch copy, so a rename that slipped through cannot taint the next
    // case.
    Scratch s;
    Object o(s / "Vireo.ini");
    const fs::path zip = s.Copy("zip/zip_store.zip");
    const std::string bytes = ReadAll(zip);
    Open(o, zip);
    Rename(o, c.from, c.to);
    EXPECT_TRUE(o->LastReport().Fatal) << c.from << " -> " << c.to;
    // The archive must stay unchanged byte for byte.
    EXPECT_EQ(ReadAll(zip), bytes) << c.from << " -> " << c.to;
  }
}

}  // namespace
