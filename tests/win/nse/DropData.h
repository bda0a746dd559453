// Data dragged in from elsewhere: a data object holding formats as global memory, and the
// CF_HDROP block of a file list, for the drop-target tests.
#pragma once
#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/ComObject.h"
#include "shell/nse/win/NSEWin.h"  // the interface identifiers of the shell interfaces

namespace nsetest {

// A data object from elsewhere holding the given formats as global memory.
class TestData final : public plat::ComObject<IDataObject> {
 public:
  std::map<CLIPFORMAT, std::vector<BYTE>> blocks;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    auto it = blocks.find(f->cfFormat);
    if (it == blocks.end() || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    *m = STGMEDIUM{};
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = GlobalAlloc(GMEM_MOVEABLE, it->second.size());
    std::memcpy(GlobalLock(m->hGlobal), it->second.data(), it->second.size());
    GlobalUnlock(m->hGlobal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    return blocks.count(f->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

inline std::vector<BYTE> HDrop(const std::vector<std::wstring>& files) {
  std::vector<BYTE> b(sizeof(DROPFILES));
  auto* d = reinterpret_cast<DROPFILES*>(b.data());
  d->pFiles = sizeof(DROPFILES);
  d->fWide = TRUE;
  for (auto& f : files) {
    const BYTE* p = reinterpret_cast<const BYTE*>(f.c_str());
    b.insert(b.end(), p, p + (f.size() + 1) * sizeof(wchar_t));
  }
  b.insert(b.end(), sizeof(wchar_t), 0);
  return b;
}

}  // namespace nsetest
