// Grouping by column (the folder's ICategoryProvider, the categorizers and their
// enumerator) and thumbnails (the image extractor).
#include "shell/nse/win/Categories.h"

#include <shellapi.h>

#include <algorithm>

#include "shell/nse/NSEThumbnail.h"

using nse::Guard;

namespace nse {

// Entry i identifies grouping by column i. GetDefaultCategory, GetCategoryForSCID and the
// enumerator index it by column, and CategorizerNumber maps an entry back to its column.
const GUID kCategorizerIds[20] = {
    {0xAFC544A1, 0xDA98, 0x4D1E, {0x8F, 0x86, 0xDA, 0x9A, 0xBD, 0xDB, 0xB9, 0xB1}},
    {0x30A8B79B, 0x94C8, 0x4F76, {0x90, 0x92, 0x14, 0xF9, 0x3E, 0x67, 0x91, 0x30}},
    {0x9BB377BC, 0x69DE, 0x4DC9, {0xA0, 0x71, 0x2C, 0x50, 0xC0, 0xCE, 0x5A, 0x99}},
    {0x7124E7A2, 0xA722, 0x4E7D, {0x9D, 0xF2, 0xB3, 0x38, 0xB5, 0x94, 0xB1, 0x4E}},
    {0x34D9EC74, 0xE497, 0x43A7, {0x89, 0x5D, 0xEC, 0x13, 0xBB, 0x9C, 0xD8, 0x00}},
    {0x98524D10, 0x2677, 0x4970, {0x9C, 0xCB, 0x0D, 0x0F, 0x48, 0x2C, 0x75, 0x01}},
    {0x43ABF93F, 0x5FB8, 0x4932, {0x88, 0xA3, 0x42, 0xCC, 0xC6, 0x33, 0xD4, 0x31}},
    {0x41371BA4, 0xFD8D, 0x4423, {0xA1, 0x35, 0xD5, 0xA8, 0x56, 0xF0, 0x77, 0x35}},
    {0x719F6697, 0xFA4A, 0x44F2, {0x92, 0x14, 0xAF, 0xA6, 0x6B, 0xC6, 0x6E, 0x24}},
    {0xD984765D, 0x5F6B, 0x42F1, {0xAC, 0x7B, 0xCB, 0x17, 0x8A, 0x27, 0x3F, 0x3B}},
    {0x6431B1AA, 0x642D, 0x40E3, {0xA3, 0xAE, 0x0A, 0xE4, 0x82, 0x98, 0xE7, 0x21}},
    {0x3A1DEDCF, 0x4D4B, 0x422D, {0xB1, 0x60, 0xAF, 0xA2, 0x29, 0x61, 0x94, 0x25}},
    {0x778C42F0, 0xCFE0, 0x465D, {0x85, 0x2E, 0xB0, 0x61, 0x85, 0x11, 0x52, 0x98}},
    {0x107DDE5D, 0xEDD3, 0x4916, {0xB9, 0x6F, 0x69, 0xCF, 0x8C, 0x95, 0x61, 0x85}},
    {0x70E58233, 0x5E5F, 0x4D59, {0x95, 0x45, 0xFD, 0x44, 0x37, 0x68, 0x2D, 0x7F}},
    {0x56058E18, 0x3151, 0x49B0, {0xB9, 0xD9, 0x82, 0x89, 0x27, 0xD3, 0x0B, 0x39}},
    {0x9984404C, 0x2D89, 0x4FD8, {0x98, 0x2A, 0x60, 0x59, 0x91, 0x21, 0x10, 0x45}},
    {0x04DF9B61, 0x496D, 0x4E53, {0xA8, 0xCE, 0x79, 0x99, 0xFC, 0x78, 0x06, 0x6A}},
    {0xDD58B0A8, 0x4147, 0x49B7, {0x80, 0x40, 0x1C, 0x40, 0xB3, 0x8C, 0x20, 0x76}},
    {0xFE8242D2, 0xEA57, 0x4093, {0x80, 0xFD, 0xA8, 0x3A, 0x11, 0x27, 0x3C, 0x3F}},
};

// Linear search; -1 marks a GUID outside the table, which callers answer with E_INVALIDARG.
int CategorizerNumber(const GUID& id) {
  for (int i = 0; i < 20; ++i)
    if (IsEqualGUID(id, kCategorizerIds[i])) return i;
  return -1;
}

}  // namespace nse

// ---- ICategoryProvider of the folder ----

namespace {
// Gives the ICategoryProvider methods the folder's hooks (CanCategorizeOn and the others). The
// static cast holds only when this object really is a TNameSpaceExtension.
TNameSpaceExtension& Self(TVirtualNameSpaceExtension* v) { return static_cast<TNameSpaceExtension&>(*v); }
}  // namespace

// pid is the column number. Only keys in the folder's own column format and below 20 are
// considered; S_FALSE means a valid column the folder does not group on.
HRESULT TVirtualNameSpaceExtension::CanCategorizeOnSCID(const SHCOLUMNID* key) {
  return Guard("ICategoryProvider.CanCategorizeOnSCID", "ICategoryProvider.CanCategorizeOnSCID", [&]() -> HRESULT {
    if (!key || !IsEqualGUID(key->fmtid, kNseColumnFormat) || key->pid >= 20) return E_INVALIDARG;
    return Self(this).CanCategorizeOn(static_cast<int>(key->pid)) ? S_OK : S_FALSE;
  });
}

HRESULT TVirtualNameSpaceExtension::GetDefaultCategory(GUID* id, SHCOLUMNID* key) {
  return Guard("ICategoryProvider.GetDefaultCategory", "ICategoryProvider.GetDefaultCategory", [&]() -> HRESULT {
    if (!id || !key) return E_POINTER;
    int column = 0;
    // E_NOTIMPL when the folder names no default grouping column. A column outside 0..19 would
    // index past the table, so it fails instead.
    if (!Self(this).GetDefaultGroupingColumn(column)) return E_NOTIMPL;
    if (column < 0 || column > 19) return E_FAIL;
    *id = nse::kCategorizerIds[column];
    key->fmtid = kNseColumnFormat;
    key->pid = static_cast<DWORD>(column);
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::GetCategoryForSCID(const SHCOLUMNID* key, GUID* id) {
  return Guard("ICategoryProvider.GetCategoryForSCID", "ICategoryProvider.GetCategoryForSCID", [&]() -> HRESULT {
    if (!key || !id) return E_POINTER;
    // A null format GUID is accepted as well as the folder's own; the pid picks the table entry
    // directly, so pid 3 gives kCategorizerIds[3].
    if ((!IsEqualGUID(key->fmtid, kNseColumnFormat) && !IsEqualGUID(key->fmtid, GUID{})) || key->pid >= 20)
      return E_INVALIDARG;
    *id = nse::kCategorizerIds[key->pid];
    plat_trace(("pid = " + std::to_string(key->pid) + ", guid = " + nse::GuidText(key->fmtid)).c_str());
    return S_OK;
  });
}

// Categorizers that are not columns; a folder grouping only by its columns has none.
HRESULT TVirtualNameSpaceExtension::EnumCategories(IEnumGUID** out) {
  // Cleared before Guard runs, so the caller sees null on every failure path. CreateCategory, Next
  // and Extract do the same.
  if (out) *out = nullptr;
  return Guard("ICategoryProvider.EnumCategories", "ICategoryProvider.EnumCategories", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    auto& self = Self(this);
    // The enumerator starts at the first untitled column the folder can group on. Its Next then
    // goes on through the following columns for as long as CanCategorizeOn holds, without checking
    // titles. E_FAIL when no such column exists.
    for (int i = 0; i < 20; ++i)
      if (self.GetColumnTitle(i).empty() && self.CanCategorizeOn(i))
        return plat::CreateComObject<TEnumCategorizers>(IID_IEnumGUID, reinterpret_cast<void**>(out), &self, i);
    return E_FAIL;
  });
}

HRESULT TVirtualNameSpaceExtension::GetCategoryName(const GUID* id, LPWSTR name, UINT size) {
  return Guard("ICategoryProvider.GetCategoryName", "ICategoryProvider.GetCategoryName", [&]() -> HRESULT {
    if (!id || !name) return E_POINTER;
    // An empty name from the folder fails the call. A longer one is cut to size wide characters by
    // CopyBounded.
    const int n = nse::CategorizerNumber(*id);
    if (n < 0) return E_INVALIDARG;
    const std::string text = Self(this).GetCategorizerName(n);
    if (text.empty()) return E_FAIL;
    nse::CopyBounded(nse::Wide(text), name, size);
    return S_OK;
  });
}

HRESULT TVirtualNameSpaceExtension::CreateCategory(const GUID* id, REFIID riid, void** out) {
  if (out) *out = nullptr;
  return Guard("ICategoryProvider.CreateCategory", "ICategoryProvider.CreateCategory", [&]() -> HRESULT {
    if (!id || !out) return E_POINTER;
    const int n = nse::CategorizerNumber(*id);
    if (n < 0) return E_INVALIDARG;
    // The new categorizer keeps n, so each one groups by a single column.
    return plat::CreateComObject<TCategorizer>(riid, out, &Self(this), n);
  });
}

// ---- TCategorizer ----

TCategorizer::TCategorizer(TNameSpaceExtension* folder, int number) : folder_(folder), number_(number) {
  plat_trace("TCategorizor.Create ObjAddRef");
  // Each categorizer holds a reference on its folder until its destructor, so the folder outlives
  // every categorizer it handed out.
  folder_->AddRef();
}
TCategorizer::~TCategorizer() { folder_->Release(); }

HRESULT TCategorizer::GetDescription(LPWSTR, UINT) {
  plat_trace("ICategorizer.GetDescription");
  return E_NOTIMPL;
}

// Every identifier is rebuilt into an item, which answers its category for this categorizer's
// column. A slot whose identifier cannot be rebuilt is left unwritten and turns the result into
// E_INVALIDARG, while the others are still filled. With count 0, null arrays are accepted and the
// answer is S_OK.
HRESULT TCategorizer::GetCategory(UINT count, PCUITEMID_CHILD_ARRAY ids, DWORD* categories) {
  return Guard("ICategorizer.GetCategory", "ICategorizer.GetCategory", [&]() -> HRESULT {
    if (count && (!ids || !categories)) return E_POINTER;
    bool all = true;
    for (UINT i = 0; i < count; ++i) {
      auto item = folder_->GetItemFromPidl(ids[i]);
      if (item) categories[i] = static_cast<DWORD>(item->GetCategory(number_));
      else all = false;
    }
    return all ? S_OK : E_INVALIDARG;
  });
}

HRESULT TCategorizer::GetCategoryInfo(DWORD category, CATEGORY_INFO* info) {
  return Guard("ICategorizer.GetCategoryInfo", "ICategorizer.GetCategoryInfo", [&]() -> HRESULT {
    if (!info) return E_POINTER;
    *info = CATEGORY_INFO{};
    const std::string name = folder_->GetCategoryName(number_, static_cast<int>(category));
    nse::CopyBounded(nse::Wide(name), info->wszName, sizeof(info->wszName) / sizeof(wchar_t));
    return S_OK;
  });
}

HRESULT TCategorizer::CompareCategory(CATSORT_FLAGS, DWORD a, DWORD b) {
  return Guard("ICategorizer.CompareCategory", "ICategorizer.CompareCategory", [&]() -> HRESULT {
    const int r = folder_->CompareCategories(number_, static_cast<int>(a), static_cast<int>(b));
    // Only the sign of the folder's answer matters: -7 becomes -1, which is stored as code 0xFFFF
    // in a success HRESULT (0x0000FFFF). 0 gives S_OK and 5 gives 1.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(static_cast<int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0)));
  });
}

// ---- TEnumCategorizers ----

TEnumCategorizers::TEnumCategorizers(TNameSpaceExtension* folder, int first)
    : folder_(folder), first_(first), current_(first) {
  folder_->AddRef();
}
TEnumCategorizers::~TEnumCategorizers() { folder_->Release(); }

HRESULT TEnumCategorizers::Next(ULONG count, GUID* out, ULONG* fetched) {
  if (fetched) *fetched = 0;
  return Guard("IEnumCategorizers.Next", "IEnumCategorizers.Next", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && current_ < 20 && folder_->CanCategorizeOn(current_)) out[n++] = nse::kCategorizerIds[current_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  });
}

HRESULT TEnumCategorizers::Skip(ULONG n) {
  plat_trace("IEnumCategorizers.Skip");
  // Clamped to 20, so skipping past the end leaves Next nothing to return.
  current_ = static_cast<int>(std::min<ULONG>(20, static_cast<ULONG>(current_) + n));
  return S_OK;
}

HRESULT TEnumCategorizers::Reset() {
  plat_trace("IEnumCategorizers.Reset");
  current_ = first_;
  return S_OK;
}

HRESULT TEnumCategorizers::Clone(IEnumGUID** out) {
  plat_trace("IEnumCategorizers.Clone");
  // The clone starts again at first_, not at this enumerator's current position.
  return plat::CreateComObject<TEnumCategorizers>(IID_IEnumGUID, reinterpret_cast<void**>(out), folder_, first_);
}

// ---- TExtractImage ----

TExtractImage::TExtractImage(TNameSpaceExtension* folder, std::unique_ptr<TNameSpaceItem> item)
    : folder_(folder), item_(std::move(item)) {
  // The folder reference is released in the destructor.
  folder_->AddRef();
}

// Answers IExtractImage itself; every other interface is left to ComObject.
HRESULT TExtractImage::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && IsEqualGUID(riid, __uuidof(IExtractImage))) {
    *ppv = static_cast<IExtractImage*>(this);
    AddRef();
    return S_OK;
  }
  return ComObject::QueryInterface(riid, ppv);
}

// The cached bitmap and the item go before the folder reference. The item's Parent points at the
// folder without counting, so the item must not outlive it.
TExtractImage::~TExtractImage() {
  DropSource();
  item_.reset();
  folder_->Release();
}

void TExtractImage::DropSource() {
  if (source_) DeleteObject(source_);
  source_ = nullptr;
}

HRESULT TExtractImage::GetLocation(LPWSTR buffer, DWORD size, DWORD* priority, const SIZE* wanted, DWORD depth,
                                   DWORD* flags) {
  return Guard("IExtractImage.GetLocation", "IExtractImage.GetLocation", [&]() -> HRESULT {
    if (!item_) return E_FAIL;
    if (!buffer || !wanted) return E_POINTER;
    // A cached picture is reused only for the same size and depth; any change drops it so Extract
    // draws a new one.
    if (source_ && (wanted->cx != size_.cx || wanted->cy != size_.cy || depth != depth_)) DropSource();
    nse::CopyBounded(nse::Wide(item_->GetDisplayName(SHGDN_FORPARSING)), buffer, size);
    if (priority) *priority = IEIT_PRIORITY_NORMAL;
    size_ = *wanted;
    depth_ = depth;
    if (flags) *flags = IEIFLAG_ORIGSIZE;
    return S_OK;
  });
}

HRESULT TExtractImage::Extract(HBITMAP* out) {
  if (out) *out = nullptr;
  return Guard("IExtractImage.Extract", "IExtractImage.Extract", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    // Extract needs the size recorded by GetLocation, so it fails until GetLocation has given a
    // positive size.
    if (!item_ || size_.cx <= 0 || size_.cy <= 0) return E_FAIL;
    // The picture is kept in source_ for later calls and deleted by DropSource.
    if (!source_) source_ = folder_->CreateThumbnailBitmap(*item_, size_, depth_);
    if (!source_) throw nse::Failure(E_FAIL, "no picture for the item");
    BITMAP info = {};
    GetObjectW(source_, sizeof(info), &info);
    // A 200x100 source in a 96x96 frame: 96*100 < 96*200, so the width is 96 and the height
    // 100*96/200 = 48, placed at x 0, y 24.
    const auto fit = nse::FitThumbnail(info.bmWidth, info.bmHeight, size_.cx, size_.cy);
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    HBITMAP frame = CreateCompatibleBitmap(screen, size_.cx, size_.cy);
    ReleaseDC(nullptr, screen);
    // When either DC or the frame failed, nothing is drawn; a frame that exists is still returned,
    // undrawn.
    if (frame && from && to) {
      HGDIOBJ oldFrom = SelectObject(from, source_), oldTo = SelectObject(to, frame);
      RECT all = {0, 0, size_.cx, size_.cy};
      // The window colour fills the margins that the fit leaves around the picture.
      FillRect(to, &all, GetSysColorBrush(COLOR_WINDOW));
      SetStretchBltMode(to, HALFTONE);
      StretchBlt(to, fit.x, fit.y, fit.width, fit.height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(from, oldFrom);
      SelectObject(to, oldTo);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    // Thrown only after both DCs are deleted, so a missing frame leaks none of them.
    if (!frame) throw std::bad_alloc();
    *out = frame;
    return S_OK;
  });
}

HRESULT TExtractImage::GetDateStamp(FILETIME* stamp) {
  return Guard("IExtractImage2.GetDateStamp", "IExtractImage2.GetDateStamp", [&]() -> HRESULT {
    if (!stamp) return E_POINTER;
    nse::TFindData fd;
    if (!item_ || !item_->GetFindData(fd)) return E_NOTIMPL;
    // The write time is preferred and the creation time used as a fallback; with both 0 there is
    // no stamp. t = 0x0000000100000002 gives dwLowDateTime 2 and dwHighDateTime 1.
    const uint64_t t = fd.writeTime ? fd.writeTime : fd.creationTime;
    if (!t) return E_NOTIMPL;
    *stamp = FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    return S_OK;
  });
}

// ---- the folder's default picture ----

HBITMAP TNameSpaceExtension::CreateThumbnailBitmap(const TNameSpaceItem& item, SIZE, DWORD) {
  // The default picture is the item's icon drawn at the system icon size. The requested size and
  // depth are ignored, because Extract scales the result into the frame. With flags 0, a folder
  // asks for index 3.
  uint32_t iconFlags = 0;
  const int index = item.GetIconIndex(0, iconFlags);
  std::string module = item.GetIconModule();
  // Both "*" and an empty module are replaced by the path from ModulePathUtf8, so the index is
  // looked up in that file.
  if (module.empty() || module == "*") module = nse::ModulePathUtf8();
  HICON icon = nullptr;
  ExtractIconExW(nse::Wide(module).c_str(), index, &icon, nullptr, 1);
  const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, cx, cy);
  ReleaseDC(nullptr, screen);
  // The bitmap is returned even if the DC failed, then left undrawn. A null bitmap makes Extract
  // throw.
  if (dc && bmp) {
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, cx, cy};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    if (icon) DrawIconEx(dc, 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
  }
  if (dc) DeleteDC(dc);
  // The icon is only needed for drawing. The bitmap goes to the caller, which keeps it as source_
  // and deletes it in DropSource.
  if (icon) DestroyIcon(icon);
  return bmp;
}
