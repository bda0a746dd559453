#include "shell/nse/win/DataObject.h"

#include <shlwapi.h>

#include <cstring>

namespace {

CLIPFORMAT Format(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }
CLIPFORMAT IdListFormat() { return Format(CFSTR_SHELLIDLIST); }
CLIPFORMAT DescriptorFormat() { return Format(CFSTR_FILEDESCRIPTORW); }
CLIPFORMAT ContentsFormat() { return Format(CFSTR_FILECONTENTS); }
CLIPFORMAT PreferredFormat() { return Format(CFSTR_PREFERREDDROPEFFECT); }
CLIPFORMAT PerformedFormat() { return Format(CFSTR_PERFORMEDDROPEFFECT); }
CLIPFORMAT PasteSucceededFormat() { return Format(CFSTR_PASTESUCCEEDED); }

HGLOBAL Global(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!h) throw std::bad_alloc();
  void* p = GlobalLock(h);
  std::memcpy(p, data, size);
  GlobalUnlock(h);
  return h;
}

// A DWORD from an HGLOBAL medium, checked against the block's size.
bool ReadDword(const STGMEDIUM* m, DWORD& out) {
  if (!m || m->tymed != TYMED_HGLOBAL || !m->hGlobal || GlobalSize(m->hGlobal) < sizeof(DWORD)) return false;
  const void* p = GlobalLock(m->hGlobal);
  if (!p) return false;
  std::memcpy(&out, p, sizeof(DWORD));
  GlobalUnlock(m->hGlobal);
  return true;
}

}  // namespace

namespace nse {

std::wstring SafeDescriptorName(const std::wstring& name, size_t maxChars) {
  std::wstring s = name;
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  if (s.size() >= 2 && s[1] == L':') s.erase(0, 2);  // drive
  std::wstring out, part;
  auto flush = [&] {
    if (!part.empty() && part != L"." && part != L"..") out += (out.empty() ? L"" : L"\\") + part;
    part.clear();
  };
  for (wchar_t c : s) {
    if (c == L'\\') flush();
    else if (c >= 32 && c != L':' && c != L'*' && c != L'?' && c != L'"' && c != L'<' && c != L'>' && c != L'|')
      part += c;
    else
      part += L'_';
  }
  flush();
  if (out.size() > maxChars) out.resize(maxChars);
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

}  // namespace nse

TNSEDataObject::TNSEDataObject(TNameSpaceExtension* folder, std::vector<nse::Pidl> ids)
    : folder_(folder), ids_(std::move(ids)) {
  folder_->AddRef();
  for (auto& id : ids_) {
    auto item = folder_->GetItemFromPidl(id.get());
    if (!item) {
      folder_->Release();
      throw nse::Failure(E_INVALIDARG, "not an item of this folder");
    }
    items_.push_back(std::move(item));
  }
}

TNSEDataObject::~TNSEDataObject() {
  items_.clear();
  folder_->Release();
}

std::vector<size_t> TNSEDataObject::ContentItems() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->CanProvideContents()) out.push_back(i);
  return out;
}

HRESULT TNSEDataObject::QueryGetData(FORMATETC* f) {
  if (!f) return E_POINTER;
  const CLIPFORMAT cf = f->cfFormat;
  if (cf == ContentsFormat()) return (f->tymed & TYMED_ISTREAM) ? S_OK : DV_E_TYMED;
  if (cf == IdListFormat() || cf == DescriptorFormat() || cf == PreferredFormat())
    return (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
  return DV_E_FORMATETC;
}

HRESULT TNSEDataObject::GetData(FORMATETC* f, STGMEDIUM* m) {
  return nse::Guard("IDataObject.GetData", "IDataObject.GetData", [&]() -> HRESULT {
    if (!f || !m) return E_POINTER;
    *m = STGMEDIUM{};
    const HRESULT q = QueryGetData(f);
    if (q != S_OK) return q;
    const CLIPFORMAT cf = f->cfFormat;
    if (cf == IdListFormat()) {
      // CIDA: count, offsets of the parent list and of each item, then the lists.
      LPCITEMIDLIST parent = folder_->GetPidl();
      const UINT parentSize = parent ? nse::IdSize(parent) : sizeof(USHORT);
      std::vector<BYTE> block(sizeof(UINT) * (ids_.size() + 2));
      auto put = [&](LPCITEMIDLIST id, UINT size) {
        const UINT offset = static_cast<UINT>(block.size());
        const BYTE* b = reinterpret_cast<const BYTE*>(id);
        if (id) block.insert(block.end(), b, b + size);
        else block.insert(block.end(), size, 0);
        return offset;
      };
      std::vector<UINT> offsets{put(parent, parentSize)};
      for (auto& id : ids_) offsets.push_back(put(id.get(), nse::IdSize(id.get())));
      const UINT count = static_cast<UINT>(ids_.size());
      std::memcpy(block.data(), &count, sizeof(UINT));
      std::memcpy(block.data() + sizeof(UINT), offsets.data(), offsets.size() * sizeof(UINT));
      m->hGlobal = Global(block.data(), block.size());
    } else if (cf == DescriptorFormat()) {
      const auto with = ContentItems();
      std::vector<BYTE> block(sizeof(FILEGROUPDESCRIPTORW) + (with.empty() ? 0 : (with.size() - 1)) * sizeof(FILEDESCRIPTORW));
      auto* g = reinterpret_cast<FILEGROUPDESCRIPTORW*>(block.data());
      g->cItems = static_cast<UINT>(with.size());
      for (size_t i = 0; i < with.size(); ++i) {
        FILEDESCRIPTORW& d = g->fgd[i];
        const TNameSpaceItem& item = *items_[with[i]];
        const std::wstring name = nse::SafeDescriptorName(nse::Wide(item.GetDisplayName(SHGDN_FORPARSING | SHGDN_INFOLDER)),
                                                          sizeof(d.cFileName) / sizeof(wchar_t) - 1);
        nse::CopyBounded(name.empty() ? std::wstring(L"_") : name, d.cFileName, sizeof(d.cFileName) / sizeof(wchar_t));
        d.dwFlags = FD_ATTRIBUTES | FD_PROGRESSUI;
        d.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
      }
      m->hGlobal = Global(block.data(), block.size());
    } else if (cf == PreferredFormat()) {
      const DWORD effect = DROPEFFECT_COPY;
      m->hGlobal = Global(&effect, sizeof(effect));
    } else {  // FileContents: the stream of one content item, read now
      const auto with = ContentItems();
      if (f->lindex < 0 || static_cast<size_t>(f->lindex) >= with.size()) return DV_E_LINDEX;
      std::string bytes;
      if (!items_[with[f->lindex]]->GetContents(bytes)) throw nse::Failure(E_FAIL, "the item gave no contents");
      IStream* s = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
      if (!s) throw std::bad_alloc();
      m->tymed = TYMED_ISTREAM;
      m->pstm = s;
      return S_OK;
    }
    m->tymed = TYMED_HGLOBAL;
    return S_OK;
  });
}

HRESULT TNSEDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT TNSEDataObject::SetData(FORMATETC* f, STGMEDIUM* m, BOOL release) {
  return nse::Guard("IDataObject.SetData", "IDataObject.SetData", [&]() -> HRESULT {
    if (!f || !m) return E_POINTER;
    DWORD value = 0;
    HRESULT hr = S_OK;
    if (f->cfFormat == PerformedFormat() && ReadDword(m, value)) performed_ = value;
    else if (f->cfFormat == PasteSucceededFormat() && ReadDword(m, value)) pasted_ = value;
    else hr = DV_E_FORMATETC;
    if (SUCCEEDED(hr) && release) ReleaseStgMedium(m);
    return hr;
  });
}

HRESULT TNSEDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  FORMATETC f[] = {
      {IdListFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
      {DescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
      {ContentsFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
      {PreferredFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
  };
  return SHCreateStdEnumFmtEtc(4, f, out);
}
