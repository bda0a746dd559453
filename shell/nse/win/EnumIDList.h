// The ID-list enumerator the folder hands out for EnumObjects, and the icon extractor.
#pragma once
#include "shell/nse/win/NameSpaceExtension.h"

// Enumeration state (position, current item, finished marks) belongs to the enumerator,
// so two enumerations of one folder never disturb each other.
// In related-places mode it hands out the folder's other-places links instead (absolute
// ID lists, GetRelatedPlaces 0, 1, ...), for the task pane.
class TEnumIDList final : public plat::ComObject<IEnumIDList> {
 public:
  enum class Mode { Items, RelatedPlaces };
  TEnumIDList(TNameSpaceExtension* folder, DWORD flags, Mode mode = Mode::Items);
  HRESULT STDMETHODCALLTYPE Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumIDList** out) override;

 private:
  ~TEnumIDList() override;
  void CloseEnum();
  bool NextItem(std::unique_ptr<TNameSpaceItem>& handedOut);  // false at the end
  HRESULT NextPlaces(ULONG count, PITEMID_CHILD* out, ULONG* fetched);

  TNameSpaceExtension* folder_;  // counted
  DWORD flags_;
  Mode mode_;
  int place_ = 0;  // related-places mode: the next link's number
  std::unique_ptr<TNameSpaceItem> current_;
  uintptr_t cookie_ = 0;
  bool regularDone_ = false;
  bool foldersDone_ = false;
};

class TExtractIcon final : public plat::ComObject<IExtractIconW, IExtractIconA> {
 public:
  TExtractIcon(TNameSpaceExtension* folder, std::unique_ptr<TNameSpaceItem> item);
  HRESULT STDMETHODCALLTYPE GetIconLocation(UINT flags, LPWSTR buffer, UINT size, int* index, UINT* outFlags) override;
  HRESULT STDMETHODCALLTYPE Extract(LPCWSTR, UINT, HICON*, HICON*, UINT) override;
  HRESULT STDMETHODCALLTYPE GetIconLocation(UINT flags, LPSTR buffer, UINT size, int* index, UINT* outFlags) override;
  HRESULT STDMETHODCALLTYPE Extract(LPCSTR, UINT, HICON*, HICON*, UINT) override;

 private:
  ~TExtractIcon() override;
  std::string Location(UINT flags, int& index, UINT& outFlags) const;

  TNameSpaceExtension* folder_;  // counted
  std::unique_ptr<TNameSpaceItem> item_;
};
