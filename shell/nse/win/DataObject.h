// The data object of a selection: "Shell IDList Array", "FileGroupDescriptorW" and one
// "FileContents" stream per item that can provide contents. Contents are read only when a
// stream is asked for (delayed extraction).
#pragma once
#include <vector>

#include "shell/nse/win/NameSpaceExtension.h"

namespace nse {
// A member name made fit for a file descriptor: no drive, no leading separator, no "." or
// ".." component, backslashes only, and at most `maxChars` characters.
std::wstring SafeDescriptorName(const std::wstring& name, size_t maxChars = MAX_PATH - 1);
}  // namespace nse

class TNSEDataObject final : public plat::ComObject<IDataObject> {
 public:
  // `ids` are one-element lists relative to `folder`.
  TNSEDataObject(TNameSpaceExtension* folder, std::vector<nse::Pidl> ids);
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  // What the drop target reported ("Performed DropEffect", "Paste Succeeded"); 0 until then.
  DWORD PerformedEffect() const { return performed_; }
  DWORD PasteSucceeded() const { return pasted_; }

 private:
  ~TNSEDataObject() override;
  std::vector<size_t> ContentItems() const;  // indexes of the items with contents

  TNameSpaceExtension* folder_;  // counted
  std::vector<nse::Pidl> ids_;
  std::vector<std::unique_ptr<TNameSpaceItem>> items_;
  DWORD performed_ = 0, pasted_ = 0;
};
