// The shared pieces of the namespace framework's Wine tests: a counted-reference holder,
// text and log helpers, and the fixture that opens the test folder application's root.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "shell/nse/win/NSEServer.h"
#include "shell/nse/win/ShellUIObject.h"
#include "tests/win/nse/NseTestIds.h"

namespace nsetest {

template <class I>
struct Ref {
  I* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  I* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
  I** pp() { return &p; }
};

inline std::string Text(STRRET& sr) {
  EXPECT_EQ(sr.uType, static_cast<UINT>(STRRET_WSTR));
  wchar_t* w = nullptr;
  if (FAILED(StrRetToStrW(&sr, nullptr, &w))) return "<none>";
  std::string s = nse::Utf8(w);
  CoTaskMemFree(w);
  return s;
}

inline std::string LogPath() {
  std::string p = ORV_NSE_TEST_DLL;
  return p.substr(0, p.rfind('.')) + ".log";
}

inline std::vector<std::string> LogLines() {
  std::ifstream in(LogPath(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A foreign one-element ID list: not the framework's signature.
inline std::vector<BYTE> Foreign() { return {8, 0, 'X', 'Y', 'Z', 'W', 1, 2, 0, 0}; }
inline LPCITEMIDLIST AsPidl(const std::vector<BYTE>& b) { return reinterpret_cast<LPCITEMIDLIST>(b.data()); }

// What the test application reported through one of its exports since the last call.
inline std::string TakeFromApp(const char* exportName) {
  using Fn = int(__stdcall*)(char*, int);
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"orv_nse_test.dll"), exportName)));
  if (!fn) return "<no export>";
  char buf[1024] = {};
  fn(buf, sizeof(buf));
  return buf;
}
// The commands, drops, page requests and tasks the test application saw
// ("command;move from sub: a;").
inline std::string TakeEvents() { return TakeFromApp("NseTestTakeEvents"); }
// Titles the test application deleted ("a;b;").
inline std::string TakeDeleted() { return TakeFromApp("NseTestTakeDeleted"); }

class NseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    archive_ = std::wstring(dir) + L"nse-test.orvnsetest";
    HANDLE h = CreateFileW(archive_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_EQ(SHParseDisplayName(archive_.c_str(), nullptr, &root_, 0, nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_OrvNseTestFolder, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder2, folder_.out()),
              S_OK);
    Ref<IPersistFolder> pf;
    ASSERT_EQ(folder_->QueryInterface(IID_IPersistFolder, pf.out()), S_OK);
    ASSERT_EQ(pf->Initialize(root_), S_OK);
  }
  void TearDown() override {
    if (folder_.p) folder_.p->Release();
    folder_.p = nullptr;
    CoTaskMemFree(root_);
    DeleteFileW(archive_.c_str());
    CoUninitialize();
  }
  // Every identifier the folder hands out for `flags`, in order.
  std::vector<nse::Pidl> Enum(IShellFolder* f, SHCONTF flags) {
    std::vector<nse::Pidl> out;
    Ref<IEnumIDList> e;
    EXPECT_EQ(f->EnumObjects(nullptr, flags, e.pp()), S_OK);
    PITEMID_CHILD id = nullptr;
    while (e.p && e->Next(1, &id, nullptr) == S_OK) out.emplace_back(id);
    return out;
  }
  // The data object of `names` in `folder`.
  void DataOf(IShellFolder* folder, std::initializer_list<const wchar_t*> names, Ref<IDataObject>& out) {
    std::vector<nse::Pidl> ids;
    std::vector<LPCITEMIDLIST> raw;
    for (const wchar_t* n : names) {
      std::wstring buf = n;
      PIDLIST_RELATIVE id = nullptr;
      ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, buf.data(), nullptr, &id, nullptr), S_OK);
      ids.emplace_back(id);
      raw.push_back(id);
    }
    ASSERT_EQ(folder->GetUIObjectOf(nullptr, static_cast<UINT>(raw.size()), raw.data(), IID_IDataObject, nullptr,
                                    out.out()),
              S_OK);
  }
  std::string Name(IShellFolder* f, LPCITEMIDLIST id, SHGDNF flags = SHGDN_INFOLDER) {
    STRRET sr = {};
    EXPECT_EQ(f->GetDisplayNameOf(id, flags, &sr), S_OK);
    return Text(sr);
  }
  nse::Pidl Parse(const wchar_t* name, HRESULT expect = S_OK) {
    std::wstring buf = name;
    PIDLIST_RELATIVE id = nullptr;
    ULONG eaten = 0, attrs = 0;
    EXPECT_EQ(folder_->ParseDisplayName(nullptr, nullptr, buf.data(), &eaten, &id, &attrs), expect);
    return nse::Pidl(id);
  }

  std::wstring archive_;
  PIDLIST_ABSOLUTE root_ = nullptr;
  Ref<IShellFolder2> folder_;
};

}  // namespace nsetest
