// The plug-in contract is a binary one: these tests pin every method to its vtable slot
// and argument types, and the fixed texts to their exact bytes, in both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/BasePlugin.h"
#include "common/ComObject.h"

namespace {

// Slot of a virtual member in the Itanium C++ ABI's member-pointer form (GCC and Clang,
// mingw included): the pointer word holds 1 + the slot's byte offset in the vtable.
template <class I, class R, class... A>
size_t DeclaredSlot(R (STDMETHODCALLTYPE I::*pmf)(A...)) {
  // Two words: the function word, or 1 plus the vtable byte offset for a virtual member, then the
  // this-adjustment.
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  // Copying the raw words is only meaningful when the member pointer has exactly this two-word
  // layout.
  static_assert(sizeof(pmf) == sizeof(Rep));
  std::memcpy(&rep, &pmf, sizeof rep);
  // A non-virtual pointer (even word) or one needing a this-adjustment gives SIZE_MAX, which never
  // equals a contract slot, so the test fails instead of reporting a wrong number.
  if (!(rep.ptr & 1) || rep.adj != 0) return SIZE_MAX;
  // With 8-byte pointers, slot 3 is stored as 1 + 24 = 25, and (25 - 1) / 8 gives back 3.
  return (rep.ptr - 1) / sizeof(void*);
}

// Calls vtable slot `slot` of a COM object the way a foreign caller does: a plain function
// pointer taken from the table, the object as first argument.
template <class R, class... A>
R CallSlot(void* self, size_t slot) {
  using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
  // The object's first word points at its vtable.
  void** vtable = *static_cast<void***>(self);
  // Every argument is value-initialised (null pointers, zero integers), so the probe methods must
  // not use them.
  return reinterpret_cast<Fn>(vtable[slot])(self, A{}...);
}

// One row of a contract table, built by ORV_SLOT.
struct SlotCase {
  const char* name;
  // Slots 0 to 2 belong to IUnknown, so interface methods start at 3.
  size_t slot;          // as the contract fixes it
  size_t declared;      // as the C++ declaration places it
  // Calls the object through the raw slot and discards any result; only the name the method
  // records matters.
  void (*call)(void* self, size_t slot);
};

// Each entry names the method, its contract slot and its exact signature; a wrong
// argument or result type does not compile (the member pointer must match exactly).
#define ORV_SLOT(I, Name, Slot, R, ...)                                        \
  SlotCase {                                                                   \
    #Name, Slot, DeclaredSlot<I, R, ##__VA_ARGS__>(&I::Name),                  \
        [](void* self, size_t s) { CallSlot<R, ##__VA_ARGS__>(self, s); }      \
  }

// Must list the methods in slot order, because ExpectSlots requires consecutive slots.
std::vector<SlotCase> PluginSlots() {
  return {
      ORV_SLOT(IBasePlugin, GetSupportedExtensions, 3, void, BSTR*),
      ORV_SLOT(IBasePlugin, CreateCompressedFile, 4, int32_t, BSTR, IBaseCompressedFile**),
      ORV_SLOT(IBasePlugin, GetEditableExtensions, 5, void, BSTR*),
      ORV_SLOT(IBasePlugin, GetViewableExtensions, 6, void, BSTR*),
  };
}

// Twenty-eight methods in slots 3 to 30, in contract order.
std::vector<SlotCase> CompressedFileSlots() {
  using C = IBaseCompressedFile;
  return {
      ORV_SLOT(C, GetCount, 3, int32_t),
      ORV_SLOT(C, Extract, 4, int32_t, BSTR, BSTR, int32_t, int32_t),
      ORV_SLOT(C, GetFileName, 5, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, CreateArchive, 6, int32_t, BSTR, int32_t),
      ORV_SLOT(C, OpenArchive, 7, int32_t, BSTR),
      ORV_SLOT(C, GetImageIndex, 8, int32_t, int32_t, int32_t*),
      ORV_SLOT(C, GetFileType, 9, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, GetCompressedSize, 10, int32_t, int32_t, uint32_t*),
      ORV_SLOT(C, GetUncompressedSize, 11, int32_t, int32_t, uint32_t*),
      ORV_SLOT(C, DeleteFiles, 12, int32_t, BSTR),
      ORV_SLOT(C, AddFiles, 13, int32_t, BSTR, BSTR, BSTR),
      ORV_SLOT(C, ViewFile, 14, int32_t, BSTR),
      ORV_SLOT(C, GetDate, 15, int32_t, int32_t, double*),
      ORV_SLOT(C, AddFolder, 16, int32_t, BSTR, BSTR, BSTR),
      ORV_SLOT(C, TestArchive, 17, int32_t, BSTR),
      ORV_SLOT(C, GetComment, 18, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, MakeSelfExtractor, 19, int32_t, BSTR, BSTR),
      ORV_SLOT(C, SetHostData, 20, int32_t, int32_t),
      ORV_SLOT(C, GetAttributes, 21, int32_t, int32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*),
      ORV_SLOT(C, RenameFile, 22, void, BSTR, BSTR),
      ORV_SLOT(C, SetComment, 23, int32_t, int32_t, BSTR),
      ORV_SLOT(C, AddItems, 24, int32_t, BSTR, BSTR, BSTR),
      ORV_SLOT(C, GetMethod, 25, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, GetRatio, 26, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, GetCrc, 27, int32_t, int32_t, BSTR*),
      ORV_SLOT(C, CancelOperation, 28, int32_t),
      ORV_SLOT(C, GetArchiveName, 29, int32_t, BSTR*),
      ORV_SLOT(C, CloseArchive, 30, int32_t),
  };
}

// IFolderQuery has a single method after IUnknown.
std::vector<SlotCase> FolderQuerySlots() {
  return {ORV_SLOT(IFolderQuery, IsFolder, 3, uint8_t, const char*)};
}

// Only the declared positions of these are checked; they are never called through CallSlot.
std::vector<SlotCase> UnknownSlots() {
  return {
      ORV_SLOT(IUnknown, QueryInterface, 0, HRESULT, REFIID, void**),
      ORV_SLOT(IUnknown, AddRef, 1, ULONG),
      ORV_SLOT(IUnknown, Release, 2, ULONG),
  };
}
#undef ORV_SLOT

// Test implementations: every method records its own name, so a call made through a raw
// vtable slot shows which method sits there.
std::string g_called;

// Each probe overrides one method, stores its name in g_called and returns a value-initialised R;
// with R as void, return R() is still valid.
#define ORV_PROBE(R, Name, ...)                                   \
  R STDMETHODCALLTYPE Name(__VA_ARGS__) override {                \
    g_called = #Name;                                             \
    return R();                                                   \
  }

// Probe for IBasePlugin; each of its four methods records its own name.
class ProbePlugin final : public plat::ComObject<IBasePlugin> {
 public:
  ORV_PROBE(void, GetSupportedExtensions, BSTR*)
  ORV_PROBE(int32_t, CreateCompressedFile, BSTR, IBaseCompressedFile**)
  ORV_PROBE(void, GetEditableExtensions, BSTR*)
  ORV_PROBE(void, GetViewableExtensions, BSTR*)
};

// One object serving two interfaces, so QueryInterface can be checked across them.
class ProbeCompressedFile final : public plat::ComObject<IBaseCompressedFile, IFolderQuery> {
 public:
  ORV_PROBE(int32_t, GetCount)
  ORV_PROBE(int32_t, Extract, BSTR, BSTR, int32_t, int32_t)
  ORV_PROBE(int32_t, GetFileName, int32_t, BSTR*)
  ORV_PROBE(int32_t, CreateArchive, BSTR, int32_t)
  ORV_PROBE(int32_t, OpenArchive, BSTR)
  ORV_PROBE(int32_t, GetImageIndex, int32_t, int32_t*)
  ORV_PROBE(int32_t, GetFileType, int32_t, BSTR*)
  ORV_PROBE(int32_t, GetCompressedSize, int32_t, uint32_t*)
  ORV_PROBE(int32_t, GetUncompressedSize, int32_t, uint32_t*)
  ORV_PROBE(int32_t, DeleteFiles, BSTR)
  ORV_PROBE(int32_t, AddFiles, BSTR, BSTR, BSTR)
  ORV_PROBE(int32_t, ViewFile, BSTR)
  ORV_PROBE(int32_t, GetDate, int32_t, double*)
  ORV_PROBE(int32_t, AddFolder, BSTR, BSTR, BSTR)
  ORV_PROBE(int32_t, TestArchive, BSTR)
  ORV_PROBE(int32_t, GetComment, int32_t, BSTR*)
  ORV_PROBE(int32_t, MakeSelfExtractor, BSTR, BSTR)
  ORV_PROBE(int32_t, SetHostData, int32_t)
  ORV_PROBE(int32_t, GetAttributes, int32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*)
  ORV_PROBE(void, RenameFile, BSTR, BSTR)
  ORV_PROBE(int32_t, SetComment, int32_t, BSTR)
  ORV_PROBE(int32_t, AddItems, BSTR, BSTR, BSTR)
  ORV_PROBE(int32_t, GetMethod, int32_t, BSTR*)
  ORV_PROBE(int32_t, GetRatio, int32_t, BSTR*)
  ORV_PROBE(int32_t, GetCrc, int32_t, BSTR*)
  ORV_PROBE(int32_t, CancelOperation)
  ORV_PROBE(int32_t, GetArchiveName, BSTR*)
  ORV_PROBE(int32_t, CloseArchive)
  ORV_PROBE(uint8_t, IsFolder, const char*)
};
#undef ORV_PROBE

// For each row, three things must hold: slots run on from firstSlot with no gap, the C++
// declaration sits in the contract slot, and a raw call through that slot reaches the method with
// the same name.
void ExpectSlots(void* iface, const std::vector<SlotCase>& cases, size_t firstSlot) {
  size_t expected = firstSlot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot, expected) << "contract table out of order";
    EXPECT_EQ(c.declared, c.slot) << "declared in the wrong vtable slot";
    // Cleared first, so a slot whose call records no name shows up as an empty string in the
    // failure message.
    g_called.clear();
    c.call(iface, c.slot);
    EXPECT_EQ(g_called, c.name) << "slot " << c.slot << " dispatches to " << g_called;
    ++expected;
  }
}

template <class I>
I* Query(IUnknown* unk) {
  void* p = nullptr;
  EXPECT_EQ(unk->QueryInterface(plat::InterfaceId<I>::get(), &p), S_OK);
  return static_cast<I*>(p);
}

// The creator holds one reference and the query adds another, so both are released.
TEST(Contract, BasePluginSlotsAndTypes) {
  auto* obj = new ProbePlugin;
  IBasePlugin* plugin = Query<IBasePlugin>(obj->Unknown());
  ExpectSlots(plugin, PluginSlots(), 3);
  plugin->Release();
  obj->Release();
}

// The same object is checked through IBaseCompressedFile and, queried from that interface, through
// IFolderQuery.
TEST(Contract, BaseCompressedFileSlotsAndTypes) {
  auto* obj = new ProbeCompressedFile;
  IBaseCompressedFile* file = Query<IBaseCompressedFile>(obj->Unknown());
  ExpectSlots(file, CompressedFileSlots(), 3);
  // ExpectSlots checks order but not length, so this pins the last slot at 30.
  EXPECT_EQ(CompressedFileSlots().back().slot, 30u);
  IFolderQuery* query = Query<IFolderQuery>(file);
  ExpectSlots(query, FolderQuerySlots(), 3);
  query->Release();
  file->Release();
  obj->Release();
}

// Only the declared positions are compared.
TEST(Contract, UnknownLeadsEveryInterface) {
  const auto slots = UnknownSlots();
  for (const auto& c : slots) EXPECT_EQ(c.declared, c.slot) << c.name;
}

// The exact text of each interface, library and class GUID, and of the two ProgIDs.
TEST(Contract, Identities) {
  struct Case {
    const GUID& id;
    const char* text;
  } cases[] = {
      {IID_IBasePlugin, "{E00BEB37-C7B3-4FFF-A141-2E3D71C24BB5}"},
      {IID_IBaseCompressedFile, "{D966F6BE-B3CC-4699-8EAE-5E7708D763DE}"},
      {IID_IFolderQuery, "{AC2D6C76-F17D-4312-BE29-C76DC457C676}"},
      {LIBID_base, "{5CF9584C-B515-4128-A61F-31A4D7CC86B5}"},
      {LIBID_Vireo, "{1F317252-2F82-4101-B1C7-D4FF07DA04ED}"},
      {CLSID_VireoPlugin, "{065354F2-0925-413C-9D7F-3E408D8CC1E8}"},
      {CLSID_VireoCompressedFile, "{6020B8B9-5E73-4C7C-A102-7D6A9397772D}"},
  };
  // GuidToString must produce the braced, upper-case form shown in the table.
  for (const auto& c : cases) EXPECT_EQ(plat::GuidToString(c.id), c.text);
  EXPECT_STREQ(plat::kVireoPluginProgID, "Vireo.VireoPlugin");
  EXPECT_STREQ(plat::kVireoCompressedFileProgID, "Vireo.VireoCompressedFile");
  // Fixes the byte sizes of the argument types used in the slot tables above.
  static_assert(sizeof(uint8_t) == 1 && sizeof(double) == 8 && sizeof(int32_t) == 4);
}

// Lines of a list, each of which must end with CR LF.
std::vector<std::string> Lines(const std::string& list) {
  // Empty input gives an empty vector, and a trailing piece without CR LF fails the test and is
  // dropped. For ".zip\r\n.cab\r\n" the result is {".zip", ".cab"}, each line keeping its leading
  // dot.
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t end = list.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "entry without CR LF: " << list.substr(pos);
      break;
    }
    out.push_back(list.substr(pos, end - pos));
    // Skip the two bytes of CR LF.
    pos = end + 2;
  }
  return out;
}

// Each list must end in CR LF, contain no reversed "\n\r" pair, have every line start with a dot
// and contain no upper-case letters, and hold exactly the expected entries in that order.
TEST(Contract, ExtensionListsAreExactTexts) {
  struct Case {
    const char* list;
    std::vector<std::string> entries;
  } cases[] = {
      {plat::kSupportedExtensions,
       {"arc", "ace", "arj", "bh", "cab", "gz", "jar", "lha", "lhz", "rar", "tar", "tar.gz", "zoo", "zip"}},
      {plat::kEditableExtensions, {"bh", "cab", "jar", "lha", "lhz", "tar.gz", "zip"}},
      {plat::kViewableExtensions, {"arc", "ace", "arj", "gz", "rar", "tar.gz", "zoo"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.list;
    SCOPED_TRACE(text);
    // Guards the substr below, which reads the last two characters.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\n\r"), std::string::npos);
    // Callers strip the first character (the dot) of every line.
    std::vector<std::string> stripped;
    for (const auto& line : Lines(text)) {
      // An empty line would come from two CR LF pairs in a row.
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line[0], '.');
      for (char ch : line) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << line;
      stripped.push_back(line.substr(1));
    }
    EXPECT_EQ(stripped, c.entries);
  }
  // ".tar.gz" is both editable and viewable; ".tar" is neither; every list is supported.
  const auto supported = Lines(plat::kSupportedExtensions);
  const std::set<std::string> all(supported.begin(), supported.end());
  for (const char* list : {plat::kEditableExtensions, plat::kViewableExtensions}) {
    const auto lines = Lines(list);
    for (const auto& l : lines) EXPECT_TRUE(all.count(l)) << l;
    // Each of the two lists must hold ".tar.gz" exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ".tar.gz"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ".tar"), 0);
  }
}

// Checks that the module count rises by one per live object and falls back on its last Release.
// Also checks that QueryInterface hands out one IUnknown identity, nulls its output on refusal and
// rejects a null output pointer.
TEST(ComObject, QueryInterfaceAndReferenceCounting) {
  const long before = plat::ComModuleCount();
  auto* obj = new ProbeCompressedFile;
  EXPECT_EQ(plat::ComModuleCount(), before + 1);

  IUnknown* unk1 = Query<IUnknown>(obj->Unknown());
  IFolderQuery* query = Query<IFolderQuery>(obj->Unknown());
  IUnknown* unk2 = Query<IUnknown>(query);
  EXPECT_EQ(unk1, unk2) << "IUnknown identity must not depend on the interface asked through";
  // Preset to a non-null value, so the check below proves that a refusal writes null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(obj->Unknown()->QueryInterface(IID_IBasePlugin, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null output pointer gives E_POINTER instead of a write through it.
  EXPECT_EQ(obj->Unknown()->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(unk1->AddRef(), 5u);  // creator + three queries + this one
  EXPECT_EQ(unk1->Release(), 4u);
  unk1->Release();
  unk2->Release();
  query->Release();
  // The creator's reference still keeps the object, and its module count, alive.
  EXPECT_EQ(plat::ComModuleCount(), before + 1);
  // The fifth and last Release returns 0 and destroys the object.
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_EQ(plat::ComModuleCount(), before);
}

// CreateComObject returns the asked interface holding the only reference, so a single Release ends
// the object.
TEST(ComObject, CreateComObjectHandsOutTheAskedInterface) {
  const long before = plat::ComModuleCount();
  void* p = nullptr;
  ASSERT_EQ(plat::CreateComObject<ProbePlugin>(IID_IBasePlugin, &p), S_OK);
  auto* plugin = static_cast<IBasePlugin*>(p);
  EXPECT_EQ(plat::ComModuleCount(), before + 1);
  EXPECT_EQ(plugin->Release(), 0u);
  EXPECT_EQ(plat::ComModuleCount(), before);

  p = reinterpret_cast<void*>(1);
  // A probe plugin does not serve IBaseCompressedFile: the output is nulled and the module count
  // is unchanged.
  EXPECT_EQ(plat::CreateComObject<ProbePlugin>(IID_IBaseCompressedFile, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(plat::ComModuleCount(), before) << "a refused object must not leak";
}

}  // namespace
