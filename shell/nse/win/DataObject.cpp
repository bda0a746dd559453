// The data object half of the UI object: the formats a selection offers ("Shell IDList
// Array", the folder class, file-group descriptors, one "FileContents" stream per file),
// the formats others store on it (up to 10) and the notification that completes a cut.
// Contents are read only when a stream is asked for (delayed extraction).
#include <shlwapi.h>

#include <cstring>

#include "shell/nse/win/ShellUIObject.h"

namespace {

using nse::ClipFormat;

// Returns a new movable, shareable global block holding a copy of `size` bytes, which the caller
// owns. A zero size still allocates one zeroed byte, so every caller gets a lockable handle.
// Allocation failure throws std::bad_alloc rather than returning null.
HGLOBAL Global(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size ? size : 1);
  if (!h) throw std::bad_alloc();
  if (size) {
    void* p = GlobalLock(h);
    std::memcpy(p, data, size);
    GlobalUnlock(h);
  }
  return h;
}

// A copy of a global-memory or stream medium as global memory (null when neither).
HGLOBAL CopyMedium(const STGMEDIUM& m) {
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // GlobalSize can exceed the bytes the writer meant, so the copy may carry trailing bytes.
    const SIZE_T size = GlobalSize(m.hGlobal);
    const void* p = GlobalLock(m.hGlobal);
    // A block that cannot be locked yields null, which DoSetData reports as DV_E_TYMED.
    if (!p) return nullptr;
    HGLOBAL h = Global(p, size);
    GlobalUnlock(m.hGlobal);
    return h;
  }
  if (m.tymed == TYMED_ISTREAM && m.pstm) {
    std::string bytes;
    char buf[4096];
    ULONG got = 0;
    LARGE_INTEGER zero = {};
    // The stream's position may be anywhere, so it is rewound first; it is then read in 4096-byte
    // chunks until a read fails or returns no bytes. An empty stream still yields a one-byte block
    // through Global.
    m.pstm->Seek(zero, STREAM_SEEK_SET, nullptr);
    while (SUCCEEDED(m.pstm->Read(buf, sizeof(buf), &got)) && got) bytes.append(buf, got);
    return Global(bytes.data(), bytes.size());
  }
  return nullptr;
}

// Reads the first four bytes of a global-memory medium; false when the medium is not global
// memory, has no handle, is shorter than a DWORD or cannot be locked.
bool ReadDword(const STGMEDIUM& m, DWORD& out) {
  if (m.tymed != TYMED_HGLOBAL || !m.hGlobal || GlobalSize(m.hGlobal) < sizeof(DWORD)) return false;
  const void* p = GlobalLock(m.hGlobal);
  if (!p) return false;
  std::memcpy(&out, p, sizeof(DWORD));
  GlobalUnlock(m.hGlobal);
  return true;
}

// Serves both FILEDESCRIPTORW and FILEDESCRIPTORA. FD_PROGRESSUI is always set; each other field
// is set, with its flag, only when the find data holds a nonzero value, so a zero-byte file
// carries no FD_FILESIZE.
template <class D>
void FillDescriptor(D& d, const nse::TFindData& fd, bool haveFind) {
  d.dwFlags = FD_PROGRESSUI;
  if (!haveFind) return;
  // Splits a 64-bit time into low and high DWORDs; the size below is split the same way, e.g.
  // 0x100000002 gives high 1 and low 2.
  auto ft = [](uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; };
  if (fd.attributes) d.dwFlags |= FD_ATTRIBUTES, d.dwFileAttributes = fd.attributes;
  if (fd.creationTime) d.dwFlags |= FD_CREATETIME, d.ftCreationTime = ft(fd.creationTime);
  if (fd.accessTime) d.dwFlags |= FD_ACCESSTIME, d.ftLastAccessTime = ft(fd.accessTime);
  if (fd.writeTime) d.dwFlags |= FD_WRITESTIME, d.ftLastWriteTime = ft(fd.writeTime);
  if (fd.size) {
    d.dwFlags |= FD_FILESIZE;
    d.nFileSizeHigh = static_cast<DWORD>(fd.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(fd.size);
  }
}

}  // namespace

namespace nse {

// Trace of "C:/a/../b:c": slashes become backslashes, the drive is dropped ("\a\..\b:c"), the
// empty leading part and the ".." part are skipped without removing "a", and ':' becomes '_',
// giving "a\b_c". Control characters and *?"<>| also become '_'.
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
  // Truncation can cut a component short or leave a separator at the end; trailing separators are
  // then removed.
  if (out.size() > maxChars) out.resize(maxChars);
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

}  // namespace nse

// Folders count as streaming: their files are described one by one.
bool TShellUIObject::AllStream() const {
  // An empty selection offers no file descriptors.
  if (items_.empty()) return false;
  for (auto& item : items_)
    if (!(item->GetAttributes() & SFGAO_FOLDER) && !item->CanProvideContents()) return false;
  return true;
}

// Recursively collects the files under `folder` into files_, each with `path`, the
// backslash-joined parsing names from the selected folder down. Subfolders are gathered during
// enumeration and walked only after the enumerator is released.
void TShellUIObject::Walk(TNameSpaceExtension* folder, const std::wstring& path, bool top) {
  IEnumIDList* e = nullptr;
  if (FAILED(folder->EnumObjects(owner_, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &e)) || !e)
    return;
  bool hasFiles = false;
  std::vector<std::unique_ptr<TNameSpaceItem>> subfolders;
  PITEMID_CHILD id = nullptr;
  while (e->Next(1, &id, nullptr) == S_OK) {
    // Owning the enumerator's list here frees it on every pass, including when no item can be
    // built from it.
    nse::Pidl owned(id);
    auto item = folder->GetItemFromPidl(id);
    if (!item) continue;
    if (item->GetAttributes() & SFGAO_FOLDER) {
      subfolders.push_back(std::move(item));
    } else {
      hasFiles = true;
      files_.push_back({std::move(item), path});
    }
  }
  e->Release();
  for (auto& sub : subfolders) {
    const std::wstring subPath = path + L"\\" + nse::Wide(sub->GetDisplayName(SHGDN_INFOLDER | SHGDN_FORPARSING));
    IShellFolder* child = folder->GetFolder(*sub);
    if (child) {
      // The child folder is converted through IShellFolder2 to TNameSpaceExtension, so GetFolder
      // must return an object of that class.
      Walk(static_cast<TNameSpaceExtension*>(static_cast<IShellFolder2*>(child)), subPath, false);
      child->Release();
    }
  }
  // A selected folder is described when it holds files itself; an inner one when it does
  // not (its files already create it).
  if (top ? hasFiles : !hasFiles) {
    auto self = folder->GetThisItemInParent();
    // An inner folder's own name is appended again in Render, so its entry keeps only the parent
    // path: for "A\B\C" the entry path is "A\B". Inner paths always contain a backslash because
    // subPath adds one.
    if (self) folders_.push_back({std::move(self), top ? std::wstring() : path.substr(0, path.rfind(L'\\'))});
  }
}

// Runs once per object, guarded by listsBuilt_. Selected files go straight into files_ with an
// empty path, their items rebuilt from ids_, which is parallel to items_; selected folders are
// walked.
void TShellUIObject::BuildDescriptorLists() {
  if (listsBuilt_) return;
  listsBuilt_ = true;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if (!(item->GetAttributes() & SFGAO_FOLDER)) {
      files_.push_back({folder_->GetItemFromPidl(ids_[i].get()), std::wstring()});
      continue;
    }
    IShellFolder* child = folder_->GetFolder(*item);
    if (!child) continue;
    Walk(static_cast<TNameSpaceExtension*>(static_cast<IShellFolder2*>(child)),
         nse::Wide(item->GetDisplayName(SHGDN_INFOLDER | SHGDN_FORPARSING)), true);
    child->Release();
  }
}

// The IDList and class-ID formats are always offered. Descriptors and one FileContents entry per
// file, indexed 0 to files_.size() - 1, are offered only when AllStream holds; stored formats come
// last.
std::vector<FORMATETC> TShellUIObject::Formats() {
  std::vector<FORMATETC> out = {
      {ClipFormat(CFSTR_SHELLIDLIST), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
      {ClipFormat(nse::kClassIdFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
  };
  if (AllStream()) {
    // The lists are built here because the number of FileContents entries depends on files_.
    BuildDescriptorLists();
    out.push_back({ClipFormat(CFSTR_FILEDESCRIPTORW), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    out.push_back({ClipFormat(CFSTR_FILEDESCRIPTORA), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    for (size_t i = 0; i < files_.size(); ++i)
      out.push_back({ClipFormat(CFSTR_FILECONTENTS), nullptr, DVASPECT_CONTENT, static_cast<LONG>(i), TYMED_ISTREAM});
  }
  for (auto& s : stored_) out.push_back(s.format);
  return out;
}

HRESULT TShellUIObject::DoQueryGetData(const FORMATETC& f) {
  const CLIPFORMAT cf = f.cfFormat;
  bool supported = cf == ClipFormat(CFSTR_SHELLIDLIST) || cf == ClipFormat(nse::kClassIdFormat);
  // Descriptors are offered only for the whole-object index -1.
  if ((cf == ClipFormat(CFSTR_FILEDESCRIPTORW) || cf == ClipFormat(CFSTR_FILEDESCRIPTORA)) && f.lindex == -1)
    supported = AllStream();
  if (cf == ClipFormat(CFSTR_FILECONTENTS) && AllStream()) {
    BuildDescriptorLists();
    supported = f.lindex >= 0 && static_cast<size_t>(f.lindex) < files_.size();
    // FileContents is answered only as a stream and returns before the stored formats are checked.
    if (supported) return (f.tymed & TYMED_ISTREAM) ? S_OK : DV_E_TYMED;
  }
  for (auto& s : stored_)
    if (s.format.cfFormat == cf && s.format.dwAspect == f.dwAspect && s.format.lindex == f.lindex) supported = true;
  if (!supported) return DV_E_FORMATETC;
  // Global memory or a stream both work here, because DoGetData wraps the block in a stream when
  // global memory is not asked for.
  return (f.tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) ? S_OK : DV_E_TYMED;
}

// Builds the bytes of every non-stream format; a format that is neither built in nor stored gives
// an empty block.
std::vector<BYTE> TShellUIObject::Render(CLIPFORMAT cf) {
  std::vector<BYTE> block;
  if (cf == ClipFormat(CFSTR_SHELLIDLIST)) {
    // CIDA: count, offsets of the parent list and of each item, then the lists.
    block.resize(sizeof(UINT) * (ids_.size() + 2));
    auto put = [&](LPCITEMIDLIST id) {
      const UINT offset = static_cast<UINT>(block.size());
      const BYTE* b = reinterpret_cast<const BYTE*>(id);
      if (id) block.insert(block.end(), b, b + nse::IdSize(id));
      else block.insert(block.end(), sizeof(USHORT), 0);
      return offset;
    };
    std::vector<UINT> offsets{put(parentId_.get())};
    for (auto& id : ids_) offsets.push_back(put(id.get()));
    const UINT count = static_cast<UINT>(ids_.size());
    std::memcpy(block.data(), &count, sizeof(UINT));
    std::memcpy(block.data() + sizeof(UINT), offsets.data(), offsets.size() * sizeof(UINT));
  } else if (cf == ClipFormat(nse::kClassIdFormat)) {
    const CLSID id = folder_ ? folder_->GetClassId() : CLSID{};
    block.assign(reinterpret_cast<const BYTE*>(&id), reinterpret_cast<const BYTE*>(&id) + sizeof(id));
  } else if (cf == ClipFormat(CFSTR_FILEDESCRIPTORW) || cf == ClipFormat(CFSTR_FILEDESCRIPTORA)) {
    const bool wide = cf == ClipFormat(CFSTR_FILEDESCRIPTORW);
    plat_trace(wide ? "GetData CFSTR_FILEDESCRIPTORW" : "GetData CFSTR_FILEDESCRIPTORA");
    BuildDescriptorLists();
    // Files come first, then folders; folder entries are marked with FILE_ATTRIBUTE_DIRECTORY.
    const size_t n = files_.size() + folders_.size();
    const size_t one = wide ? sizeof(FILEDESCRIPTORW) : sizeof(FILEDESCRIPTORA);
    block.assign(sizeof(UINT) + n * one, 0);
    const UINT count = static_cast<UINT>(n);
    std::memcpy(block.data(), &count, sizeof(UINT));
    for (size_t i = 0; i < n; ++i) {
      const bool isFile = i < files_.size();
      const Entry& e = isFile ? files_[i] : folders_[i - files_.size()];
      nse::TFindData fd;
      const bool haveFind = e.item->GetFindData(fd);
      // The find data's file name is preferred; without one the item's in-folder parsing name is
      // used.
      std::wstring name = nse::Wide(fd.fileName.empty() ? e.item->GetDisplayName(SHGDN_INFOLDER | SHGDN_FORPARSING)
                                                         : fd.fileName);
      if (!e.path.empty()) name = e.path + L"\\" + name;
      name = nse::SafeDescriptorName(name, MAX_PATH - 1);
      // A name reduced to nothing becomes "_" so no descriptor is left unnamed.
      if (name.empty()) name = L"_";
      BYTE* at = block.data() + sizeof(UINT) + i * one;
      if (wide) {
        auto* d = reinterpret_cast<FILEDESCRIPTORW*>(at);
        FillDescriptor(*d, fd, haveFind);
        if (!isFile) d->dwFlags |= FD_ATTRIBUTES, d->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
        nse::CopyBounded(name, d->cFileName, MAX_PATH);
      } else {
        auto* d = reinterpret_cast<FILEDESCRIPTORA*>(at);
        FillDescriptor(*d, fd, haveFind);
        if (!isFile) d->dwFlags |= FD_ATTRIBUTES, d->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
        WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, d->cFileName, MAX_PATH, nullptr, nullptr);
        // The last byte is forced to a terminator in case the converted name fills the buffer.
        d->cFileName[MAX_PATH - 1] = '\0';
      }
    }
  } else {
    // Only the first stored entry with this clip format is used, whatever its index or aspect.
    for (auto& s : stored_) {
      if (s.format.cfFormat != cf) continue;
      const SIZE_T size = GlobalSize(s.memory);
      const BYTE* p = static_cast<const BYTE*>(GlobalLock(s.memory));
      if (p) block.assign(p, p + size);
      GlobalUnlock(s.memory);
      break;
    }
  }
  return block;
}

HRESULT TShellUIObject::DoGetData(const FORMATETC& f, STGMEDIUM& m) {
  // The query runs first, so for FileContents the lists are built and lindex is known to be inside
  // files_.
  const HRESULT q = DoQueryGetData(f);
  if (q != S_OK) return q;
  if (f.cfFormat == ClipFormat(CFSTR_FILECONTENTS)) {
    const TNameSpaceItem& item = *files_[static_cast<size_t>(f.lindex)].item;
    std::string path, bytes;
    IStream* s = nullptr;
    // A content file on disk is preferred, then in-memory contents; an item with neither throws.
    // The stream goes to the caller in the medium.
    if (item.GetContentFile(path)) {
      if (FAILED(SHCreateStreamOnFileEx(nse::Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                        FALSE, nullptr, &s)))
        throw nse::Failure(E_FAIL, "cannot open " + path);
    } else if (item.GetContents(bytes)) {
      s = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
      if (!s) throw std::bad_alloc();
    } else {
      throw nse::Failure(E_FAIL, "the item gave no contents");
    }
    m.tymed = TYMED_ISTREAM;
    m.pstm = s;
    return S_OK;
  }
  const std::vector<BYTE> block = Render(f.cfFormat);
  HGLOBAL h = Global(block.data(), block.size());
  if (f.tymed & TYMED_HGLOBAL) {
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = h;
    return S_OK;
  }
  IStream* s = nullptr;
  // The stream is created to free h on its final release, so h is freed here only when creation
  // fails.
  if (FAILED(CreateStreamOnHGlobal(h, TRUE, &s))) {
    GlobalFree(h);
    throw std::bad_alloc();
  }
  m.tymed = TYMED_ISTREAM;
  m.pstm = s;
  return S_OK;
}

HRESULT TShellUIObject::DoSetData(const FORMATETC& f, STGMEDIUM& m, BOOL release) {
  // Only ownership-taking calls are accepted, because the caller's medium is released on success.
  if (!release) return E_NOTIMPL;
  if ((f.tymed & TYMED_HGLOBAL) && (f.tymed & TYMED_ISTREAM)) return E_NOTIMPL;
  // The notification is handled before the copy, so a reported paste acts even if storing then
  // fails.
  OnSetDataNotify(f.cfFormat, m);
  HGLOBAL copy = CopyMedium(m);
  if (!copy) return DV_E_TYMED;
  Stored* slot = nullptr;
  for (auto& s : stored_)
    if (s.format.cfFormat == f.cfFormat && s.format.lindex == f.lindex && s.format.dwAspect == f.dwAspect) slot = &s;
  if (!slot) {
    // At most kMaxStored distinct formats are kept; an existing slot with the same format, index
    // and aspect is replaced instead of counting against the limit.
    if (stored_.size() >= kMaxStored) {
      GlobalFree(copy);
      return E_OUTOFMEMORY;
    }
    stored_.push_back({});
    slot = &stored_.back();
  }
  if (slot->memory) GlobalFree(slot->memory);
  slot->format = f;
  // Every stored entry is recorded as global memory with no target device, whatever medium it
  // arrived in.
  slot->format.ptd = nullptr;
  slot->format.tymed = TYMED_HGLOBAL;
  slot->memory = copy;
  ReleaseStgMedium(&m);
  return S_OK;
}

// Stores a DWORD through the same path as SetData; when DoSetData rejects it, the medium was not
// released there, so the block is freed here.
void TShellUIObject::SetDword(CLIPFORMAT cf, DWORD value) {
  FORMATETC f = {cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m = {};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = Global(&value, sizeof(value));
  if (DoSetData(f, m, TRUE) != S_OK) GlobalFree(m.hGlobal);
}

// A target that pasted what was cut here reports the effect it really had; only a move
// removes the originals (a failed or copying paste must leave them).
void TShellUIObject::OnSetDataNotify(CLIPFORMAT format, const STGMEDIUM& medium) {
  DWORD effect = 0;
  // Only a "Paste Succeeded" format whose medium holds a readable DWORD is acted on.
  if (format == ClipFormat(CFSTR_PASTESUCCEEDED) && ReadDword(medium, effect)) OnPerformedDropEffect(effect);
}

void TShellUIObject::OnPerformedDropEffect(DWORD effect) {
  if (effect == DROPEFFECT_MOVE) OnDelete();
}

HRESULT TShellUIObject::DoEnumFormatEtc(IEnumFORMATETC** out) {
  auto formats = Formats();
  return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
}
