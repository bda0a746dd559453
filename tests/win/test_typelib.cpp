// The registered type libraries of the contract ("base" and "Vireo") must describe the same
// binary interfaces as common/BasePlugin.h: names, vtable offsets, result and argument types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/BasePlugin.h"
#include "common/ComTypes.h"

namespace {

// Owns one ITypeLib reference and releases it at the end of the scope, on every return path.
struct TypeLib {
  ITypeLib* p = nullptr;
  ~TypeLib() {
    if (p) p->Release();
  }
};
// Owns one ITypeInfo reference, the same way TypeLib owns its library.
struct TypeInfo {
  ITypeInfo* p = nullptr;
  ~TypeInfo() {
    if (p) p->Release();
  }
};

std::string Narrow(BSTR s) { return plat::FromBSTR(s); }

// Renders a TYPEDESC as short text, recursing through pointers: a pointer to a pointer to the
// archive interface becomes "IBaseCompressedFile**". User-defined types are named from their
// referenced type info, "?" marks a failed lookup, and any VARTYPE not listed shows as "vt" plus
// its number, so that a mismatch stays readable.
std::string TypeText(ITypeInfo* owner, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return TypeText(owner, *t.lptdesc) + "*";
    case VT_USERDEFINED: {
      // ref releases the referenced type info whichever way this case returns.
      TypeInfo ref;
      BSTR name = nullptr;
      if (FAILED(owner->GetRefTypeInfo(t.hreftype, &ref.p)) ||
          FAILED(ref.p->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
        return "?";
      std::string out = Narrow(name);
      SysFreeString(name);
      return out;
    }
    case VT_VOID: return "void";
    case VT_BSTR: return "BSTR";
    case VT_I4: return "I4";
    case VT_UI4: return "UI4";
    case VT_UI1: return "UI1";
    case VT_DATE: return "DATE";
    case VT_LPSTR: return "LPSTR";
    case VT_HRESULT: return "HRESULT";
    default: return "vt" + std::to_string(t.vt);
  }
}

// "Name@slot: result(arg, arg...)" for every function of an interface, in vtable order.
std::vector<std::string> Describe(ITypeInfo* info) {
  std::vector<std::string> out;
  TYPEATTR* attr = nullptr;
  // A type whose attributes cannot be read gives an empty list, which fails against any expected
  // list.
  if (FAILED(info->GetTypeAttr(&attr))) return out;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    // A function whose description cannot be read is skipped, which shows as a shorter list in the
    // comparison.
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    BSTR name = nullptr;
    UINT got = 0;
    // Only the first name is asked for, the function's own; parameter names are not part of the
    // comparison.
    info->GetNames(f->memid, &name, 1, &got);
    // oVft is a byte offset into the vtable; dividing by the pointer size gives the slot, so 24
    // bytes on a 64-bit build or 12 on a 32-bit one are both slot 3, the first after IUnknown's
    // three methods.
    std::string line = Narrow(name) + "@" + std::to_string(f->oVft / sizeof(void*)) + ": " +
                       TypeText(info, f->elemdescFunc.tdesc) + "(";
    SysFreeString(name);
    for (SHORT a = 0; a < f->cParams; ++a) {
      if (a) line += ", ";
      line += TypeText(info, f->lprgelemdescParam[a].tdesc);
    }
    // A function with another calling convention keeps its line but gets a suffix, so the
    // comparison fails and names it.
    line += f->callconv == CC_STDCALL ? ")" : ") wrong calling convention";
    out.push_back(line);
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

// The expected shape of IBasePlugin, in vtable order from slot 3.
const std::vector<std::string> kPlugin = {
    "GetSupportedExtensions@3: void(BSTR*)",
    "CreateCompressedFile@4: I4(BSTR, IBaseCompressedFile**)",
    "GetEditableExtensions@5: void(BSTR*)",
    "GetViewableExtensions@6: void(BSTR*)",
};

// The expected shape of IBaseCompressedFile, slots 3 to 30 with none skipped; RenameFile is the
// only function that returns nothing.
const std::vector<std::string> kCompressedFile = {
    "GetCount@3: I4()",
    "Extract@4: I4(BSTR, BSTR, I4, I4)",
    "GetFileName@5: I4(I4, BSTR*)",
    "CreateArchive@6: I4(BSTR, I4)",
    "OpenArchive@7: I4(BSTR)",
    "GetImageIndex@8: I4(I4, I4*)",
    "GetFileType@9: I4(I4, BSTR*)",
    "GetCompressedSize@10: I4(I4, UI4*)",
    "GetUncompressedSize@11: I4(I4, UI4*)",
    "DeleteFiles@12: I4(BSTR)",
    "AddFiles@13: I4(BSTR, BSTR, BSTR)",
    "ViewFile@14: I4(BSTR)",
    "GetDate@15: I4(I4, DATE*)",
    "AddFolder@16: I4(BSTR, BSTR, BSTR)",
    "TestArchive@17: I4(BSTR)",
    "GetComment@18: I4(I4, BSTR*)",
    "MakeSelfExtractor@19: I4(BSTR, BSTR)",
    "SetHostData@20: I4(I4)",
    "GetAttributes@21: I4(I4, UI1*, UI1*, UI1*, UI1*)",
    "RenameFile@22: void(BSTR, BSTR)",
    "SetComment@23: I4(I4, BSTR)",
    "AddItems@24: I4(BSTR, BSTR, BSTR)",
    "GetMethod@25: I4(I4, BSTR*)",
    "GetRatio@26: I4(I4, BSTR*)",
    "GetCrc@27: I4(I4, BSTR*)",
    "CancelOperation@28: I4()",
    "GetArchiveName@29: I4(BSTR*)",
    "CloseArchive@30: I4()",
};

// IFolderQuery has a single method after IUnknown's three.
const std::vector<std::string> kFolderQuery = {"IsFolder@3: UI1(LPSTR)"};

std::vector<std::string> DescribeInterface(ITypeLib* lib, const IID& iid) {
  TypeInfo info;
  // An interface the library does not hold gives one "missing" line with its IID, so the
  // comparison fails and says which interface is absent.
  if (FAILED(lib->GetTypeInfoOfGuid(iid, &info.p))) return {"missing " + plat::GuidToString(iid)};
  return Describe(info.p);
}

// Interfaces a coclass implements, "*" marking the default one.
std::vector<std::string> Implemented(ITypeLib* lib, const CLSID& clsid) {
  std::vector<std::string> out;
  TypeInfo info;
  TYPEATTR* attr = nullptr;
  // A class that cannot be found or read gives the single entry "missing".
  if (FAILED(lib->GetTypeInfoOfGuid(clsid, &info.p)) || FAILED(info.p->GetTypeAttr(&attr))) return {"missing"};
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    TypeInfo iface;
    TYPEATTR* ia = nullptr;
    if (FAILED(info.p->GetRefTypeOfImplType(i, &ref)) || FAILED(info.p->GetRefTypeInfo(ref, &iface.p)) ||
        FAILED(iface.p->GetTypeAttr(&ia)))
      continue;
    // The flags mark which implemented interface is the default one.
    info.p->GetImplTypeFlags(i, &flags);
    // The default interface gets "*" after its IID.
    out.push_back(plat::GuidToString(ia->guid) + ((flags & IMPLTYPEFLAG_FDEFAULT) ? "*" : ""));
    iface.p->ReleaseTypeAttr(ia);
  }
  info.p->ReleaseTypeAttr(attr);
  return out;
}

TEST(ContractTypeLibs, BaseDeclaresBothInterfacesAsCompiled) {
  TypeLib lib;
  // The base library is loaded as version 1.0 with locale 0.
  ASSERT_EQ(LoadRegTypeLib(LIBID_base, 1, 0, 0, &lib.p), S_OK) << "base is not registered";
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib.p->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_base)) << "loaded " << plat::GuidToString(attr->guid);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib.p->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  // Index -1 asks for the documentation of the library itself rather than of one of its types.
  ASSERT_EQ(lib.p->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "base");
  SysFreeString(name);
  // A third type in base would fail here even if both interfaces matched.
  EXPECT_EQ(lib.p->GetTypeInfoCount(), 2u) << "base declares exactly the two contract interfaces";
  EXPECT_EQ(DescribeInterface(lib.p, IID_IBasePlugin), kPlugin);
  EXPECT_EQ(DescribeInterface(lib.p, IID_IBaseCompressedFile), kCompressedFile);
}

TEST(ContractTypeLibs, VireoLibraryIdentities) {
  TypeLib lib;
  // Loaded with the version and locale constants it must report back below.
  ASSERT_EQ(LoadRegTypeLib(LIBID_Vireo, 1, 0, plat::kVireoTypeLibLcid, &lib.p), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib.p->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->wMajorVerNum, plat::kVireoTypeLibMajor);
  EXPECT_EQ(attr->wMinorVerNum, plat::kVireoTypeLibMinor);
  EXPECT_EQ(attr->lcid, plat::kVireoTypeLibLcid);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_Vireo)) << "loaded " << plat::GuidToString(attr->guid);
  lib.p->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(lib.p->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "Vireo");
  // The help string is the library's description, which must equal the kit's constant.
  EXPECT_EQ(Narrow(help), plat::kVireoTypeLibHelp);
  SysFreeString(name);
  SysFreeString(help);

  const std::string plugin = plat::GuidToString(IID_IBasePlugin);
  const std::string file = plat::GuidToString(IID_IBaseCompressedFile);
  const std::string query = plat::GuidToString(IID_IFolderQuery);
  // The plug-in class implements IBasePlugin alone, as its default; the archive class has
  // IBaseCompressedFile as default and IFolderQuery second, in that order.
  EXPECT_EQ(Implemented(lib.p, CLSID_VireoPlugin), std::vector<std::string>{plugin + "*"});
  EXPECT_EQ(Implemented(lib.p, CLSID_VireoCompressedFile), (std::vector<std::string>{file + "*", query}));
  EXPECT_EQ(DescribeInterface(lib.p, IID_IFolderQuery), kFolderQuery);
  // The contract interfaces seen from the plug-in's library agree with base's.
  EXPECT_EQ(DescribeInterface(lib.p, IID_IBasePlugin), kPlugin);
  EXPECT_EQ(DescribeInterface(lib.p, IID_IBaseCompressedFile), kCompressedFile);
}

}  // namespace
