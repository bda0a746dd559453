/*
 * Enumerates a folder's children for the shell, asking the folder for each next item through a
 * cookie the enumerator keeps, regular items first and folder items after, as SHCONTF flags allow.
 * current_ holds the last item returned, and Next turns it into a child ID list. In related-places
 * mode it instead hands out numbered links from GetRelatedPlaces. The icon extractor takes its
 * icon location from the item, or from the folder when it has no item, and leaves the extraction
 * itself to the shell.
 */
#include "shell/nse/win/EnumIDList.h"

#include <climits>

TEnumIDList::TEnumIDList(TNameSpaceExtension* folder, DWORD flags, Mode mode)
    : folder_(folder), flags_(flags), mode_(mode) {
  folder_->AddRef();
  // Without non-folders asked for, the regular items count as finished from the start.
  regularDone_ = !(flags_ & SHCONTF_NONFOLDERS);
  foldersDone_ = !(flags_ & SHCONTF_FOLDERS);
}

TEnumIDList::~TEnumIDList() {
  plat_trace("TEnumIdList.Destroy");
  try {
    // Only item mode opens an enumeration on the folder. Failures are logged and swallowed so none
    // leaves the destructor.
    if (mode_ == Mode::Items) folder_->OnCloseEnum(cookie_);
  } catch (const std::exception& e) {
    nse::LogFailure("TEnumIDList.Destroy", e.what());
  } catch (...) {
  }
  current_.reset();
  folder_->Release();
}

void TEnumIDList::CloseEnum() {
  folder_->OnCloseEnum(cookie_);
  // A zero cookie and no current item make the next step begin with a GetFirst call.
  cookie_ = 0;
  current_.reset();
}

bool TEnumIDList::NextItem(std::unique_ptr<TNameSpaceItem>& out) {
  // One step of one phase: GetFirst when there is no current item, otherwise GetNext from it. A
  // failed GetNext closes the folder's enumeration. A failure or an empty result clears current_,
  // so the next phase starts with its own GetFirst.
  auto step = [&](bool folders) {
    std::unique_ptr<TNameSpaceItem> next;
    bool ok;
    if (!current_) {
      ok = folders ? folder_->GetFirstFolderItem(next, cookie_, flags_)
                   : folder_->GetFirstRegularItem(next, cookie_, flags_);
      plat_trace(folders ? (ok ? "First Folder Success" : "First folder Failed")
                         : (ok ? "First Item Success" : "First item Failed"));
    } else {
      ok = folders ? folder_->GetNextFolderItem(*current_, next, flags_, cookie_)
                   : folder_->GetNextRegularItem(*current_, next, flags_, cookie_);
      plat_trace(folders ? (ok ? "Next Folder Success" : "Next Folder Failed")
                         : (ok ? "Next Item Success" : "Next Item Failed"));
      if (!ok) CloseEnum();
    }
    if (!ok || !next) {
      current_.reset();
      return false;
    }
    current_ = std::move(next);
    return true;
  };
  // Regular items are finished before any folder item is requested.
  if (!regularDone_) {
    if (step(false)) {
      out.reset();  // the caller builds the identifier from current_
      return true;
    }
    regularDone_ = true;
  }
  if (!foldersDone_) {
    if (step(true)) return true;
    foldersDone_ = true;
  }
  return false;
}

HRESULT TEnumIDList::Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched) {
  if (fetched) *fetched = 0;
  return nse::Guard("TEnumIdList.Next", "IEnumIDList.Next", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;  // the COM rule for enumerators
    if (mode_ == Mode::RelatedPlaces) return NextPlaces(count, out, fetched);
    ULONG n = 0;
    try {
      std::unique_ptr<TNameSpaceItem> unused;
      // Each ID list is built from current_, which NextItem has just advanced. If any step throws,
      // the lists already built are freed and *fetched stays 0.
      while (n < count && NextItem(unused)) {
        out[n] = folder_->CreatePidl(*current_).release();
        ++n;
      }
    } catch (...) {
      for (ULONG i = 0; i < n; ++i) CoTaskMemFree(out[i]);
      throw;
    }
    if (fetched) *fetched = n;
    // A batch cut short by the end of the items answers S_FALSE.
    return n == count ? S_OK : S_FALSE;
  });
}

// Links up to the first index without one. As for tasks, a batch cut short answers
// S_FALSE (the lists it holds are the caller's), and nothing left answers E_FAIL.
HRESULT TEnumIDList::NextPlaces(ULONG count, PITEMID_CHILD* out, ULONG* fetched) {
  ULONG n = 0;
  try {
    // Stops at the first number without a link or at INT_MAX; place_ advances only for links
    // handed out.
    for (; n < count && place_ < INT_MAX; ++n) {
      nse::Pidl place = folder_->GetRelatedPlaces(place_);
      if (!place) break;
      out[n] = place.release();
      ++place_;
    }
  } catch (...) {
    for (ULONG i = 0; i < n; ++i) CoTaskMemFree(out[i]);
    throw;
  }
  if (fetched) *fetched = n;
  // Example: asking for 3 with two links left gives 2 and S_FALSE, and with none left E_FAIL.
  return n == count ? S_OK : n ? S_FALSE : E_FAIL;
}

HRESULT TEnumIDList::Skip(ULONG n) {
  return nse::Guard("TEnumIdList.Skip", "IEnumIDList.Skip", [&]() -> HRESULT {
    if (mode_ == Mode::RelatedPlaces) {
      // Saturating add: place_ 10 and a skip larger than INT_MAX - 10 leave place_ at INT_MAX.
      place_ = n > static_cast<ULONG>(INT_MAX - place_) ? INT_MAX : place_ + static_cast<int>(n);
      return S_OK;
    }
    std::unique_ptr<TNameSpaceItem> unused;
    for (ULONG i = 0; i < n; ++i)
      if (!NextItem(unused)) return S_FALSE;
    return S_OK;
  });
}

HRESULT TEnumIDList::Reset() {
  return nse::Guard("TEnumIdList.Reset", "IEnumIDList.Reset", [&]() -> HRESULT {
    place_ = 0;
    // An open folder enumeration is closed, and the finished marks are restored from the flags as
    // in the constructor.
    if (mode_ == Mode::Items && (current_ || cookie_)) CloseEnum();
    regularDone_ = !(flags_ & SHCONTF_NONFOLDERS);
    foldersDone_ = !(flags_ & SHCONTF_FOLDERS);
    return S_OK;
  });
}

HRESULT TEnumIDList::Clone(IEnumIDList** out) {
  if (out) *out = nullptr;
  return nse::Guard("TEnumIdList.Clone", "IEnumIDList.Clone", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    // The clone shares folder, flags and mode but starts from the beginning; neither position nor
    // current item is copied.
    return plat::CreateComObject<TEnumIDList>(__uuidof(IEnumIDList), reinterpret_cast<void**>(out), folder_, flags_,
                                             mode_);
  });
}

// ---- TExtractIcon ----

TExtractIcon::TExtractIcon(TNameSpaceExtension* folder, std::unique_ptr<TNameSpaceItem> item)
    : folder_(folder), item_(std::move(item)) {
  folder_->AddRef();
}

TExtractIcon::~TExtractIcon() {
  plat_trace("TExtractIcon.Destroy");
  item_.reset();
  folder_->Release();
}

std::string TExtractIcon::Location(UINT flags, int& index, UINT& outFlags) const {
  uint32_t iconFlags = 0;
  // The item's icon index, or the folder's when there is no item.
  index = item_ ? item_->GetIconIndex(flags, iconFlags) : folder_->GetIconIndex();
  std::string location = item_ ? item_->GetIconModule() : std::string();
  outFlags = iconFlags;
  // A location of "*" replaces the item's flags with GIL_NOTFILENAME and is handed out as it
  // stands; an empty location falls back to this module's path.
  if (location == "*") outFlags = GIL_NOTFILENAME;
  if (location.empty()) location = nse::ModulePathUtf8();
  return location;
}

HRESULT TExtractIcon::GetIconLocation(UINT flags, LPWSTR buffer, UINT size, int* index, UINT* outFlags) {
  return nse::Guard("TExtractIcon.ExtractIconWGetIconlocation", "IExtractIcon.ExtractIconWGetIconLocation",
                    [&]() -> HRESULT {
                      if (!buffer || !index || !outFlags) return E_POINTER;
                      nse::CopyBounded(nse::Wide(Location(flags, *index, *outFlags)), buffer, size);
                      return S_OK;
                    });
}

HRESULT TExtractIcon::GetIconLocation(UINT flags, LPSTR buffer, UINT size, int* index, UINT* outFlags) {
  return nse::Guard("TExtractIcon.ExtractIconAGetIconLocation", "IExtractIcon.ExtractIconAGetIconLocation",
                    [&]() -> HRESULT {
                      if (!buffer || !index || !outFlags) return E_POINTER;
                      const std::wstring w = nse::Wide(Location(flags, *index, *outFlags));
                      const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
                      // n counts the terminator, so the string holds n - 1 characters; a failed
                      // conversion (n of 0) leaves it empty.
                      std::string ansi(n > 0 ? n - 1 : 0, '\0');
                      if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, ansi.data(), n, nullptr, nullptr);
                      nse::CopyBounded(ansi, buffer, size);
                      return S_OK;
                    });
}

// The shell extracts the icon itself from the location.
HRESULT TExtractIcon::Extract(LPCWSTR, UINT, HICON*, HICON*, UINT) {
  plat_trace("TExtractIcon.ExtractIconWExtract");
  // S_FALSE tells the shell to extract the icon itself from the location.
  return S_FALSE;
}
HRESULT TExtractIcon::Extract(LPCSTR, UINT, HICON*, HICON*, UINT) {
  plat_trace("TExtractIcon.ExtractIconAExtract");
  return S_FALSE;
}
