// Grouping of a folder's items (ICategorizer per column, their enumerator) and the
// thumbnail extractor of an item.
#pragma once
#include "shell/nse/win/NameSpaceExtension.h"

namespace nse {
// The categorizer identifiers, one per column number 0 to 19.
extern const GUID kCategorizerIds[20];
int CategorizerNumber(const GUID& id);  // -1 when not one of ours
}  // namespace nse

// One categorizer per column number, holding a counted reference to the folder it groups.
class TCategorizer final : public plat::ComObject<ICategorizer> {
 public:
  TCategorizer(TNameSpaceExtension* folder, int number);
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, UINT) override;
  HRESULT STDMETHODCALLTYPE GetCategory(UINT count, PCUITEMID_CHILD_ARRAY ids, DWORD* categories) override;
  HRESULT STDMETHODCALLTYPE GetCategoryInfo(DWORD category, CATEGORY_INFO* info) override;
  HRESULT STDMETHODCALLTYPE CompareCategory(CATSORT_FLAGS, DWORD a, DWORD b) override;

 private:
  ~TCategorizer() override;
  TNameSpaceExtension* folder_;  // counted
  int number_;
};

// Hands out categorizer identifiers as an IEnumGUID, keeping a counted reference to the folder.
class TEnumCategorizers final : public plat::ComObject<IEnumGUID> {
 public:
  TEnumCategorizers(TNameSpaceExtension* folder, int first);
  HRESULT STDMETHODCALLTYPE Next(ULONG count, GUID* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumGUID** out) override;

 private:
  ~TEnumCategorizers() override;
  TNameSpaceExtension* folder_;  // counted
  // first_ is the number the enumeration starts from and current_ its position.
  int first_, current_;
};

class TExtractImage final : public plat::ComObject<IExtractImage2> {
 public:
  TExtractImage(TNameSpaceExtension* folder, std::unique_ptr<TNameSpaceItem> item);
  // Overridden so a caller asking for the base IExtractImage interface reaches this object as well
  // as one asking for IExtractImage2.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;  // IExtractImage too
  HRESULT STDMETHODCALLTYPE GetLocation(LPWSTR buffer, DWORD size, DWORD* priority, const SIZE* wanted, DWORD depth,
                                        DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE Extract(HBITMAP* out) override;
  HRESULT STDMETHODCALLTYPE GetDateStamp(FILETIME* stamp) override;

 private:
  ~TExtractImage() override;
  void DropSource();

  TNameSpaceExtension* folder_;  // counted
  std::unique_ptr<TNameSpaceItem> item_;
  // The size and colour depth last asked for in GetLocation, compared against the next request to
  // decide whether source_ can be reused.
  SIZE size_{};
  DWORD depth_ = 0;
  HBITMAP source_ = nullptr;  // cached until the wanted size or depth changes
};

namespace plat {
// Each specialization gives plat the interface identifier of one interface type, so ComObject can
// answer QueryInterface for it; IEnumGUID uses the IID_IEnumGUID constant instead of __uuidof.
template <> struct InterfaceId<ICategorizer> {
  static const IID& get() { return __uuidof(ICategorizer); }
};
template <> struct InterfaceId<IEnumGUID> {
  static const IID& get() { return IID_IEnumGUID; }
};
template <> struct InterfaceId<IExtractImage> {
  static const IID& get() { return __uuidof(IExtractImage); }
};
template <> struct InterfaceId<IExtractImage2> {
  static const IID& get() { return __uuidof(IExtractImage2); }
};
}  // namespace plat
