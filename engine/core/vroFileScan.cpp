/*
 * Collects the files a folder scan selects into a sortable list. Execute clears the results and
 * takes one of three paths: without RecurseDirs, each FileSpec entry matches only its own folder;
 * with a mask string, the tree under RootDir is walked once; otherwise FileSpec entries are
 * grouped by folder and each group is walked with merged masks. Every candidate goes through
 * TestEntry, which filters it, hands it to Callback (AddToOwnList by default) and counts files and
 * bytes. The shared cancel flag is polled between entries.
 */
#include "engine/core/vroFileScan.h"

#include <algorithm>

#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"

namespace {

constexpr uint32_t kNotContentIndexed = 0x2000;

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && !vro::IsSeparator(dir.back())) dir += vro::PlatformSeparator();
  return dir;
}

// "folder/" and "name" of a FileSpec entry in the platform's form.
void SplitFileEntry(const std::string& entry, std::string& folder, std::string& name) {
  // cut is one past the last separator: "sub/dir/a.txt" splits into "sub/dir/" and "a.txt", and a
  // bare name gives an empty folder.
  const std::string p = vro::ToPlatformPath(entry);
  size_t cut = 0;
  for (size_t i = 0; i < p.size(); ++i)
    if (vro::IsSeparator(p[i])) cut = i + 1;
  folder = p.substr(0, cut);
  name = p.substr(cut);
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// An empty mask and "*.*" both become "*", the form MergeGroupMask treats as taking in every other
// mask.
std::string NormalMask(const std::string& m) { return m.empty() || m == "*.*" ? "*" : m; }

bool Present(TvroFileAttribute a, uint32_t attr) {
  switch (a) {
    // A file with no attribute bits, or with only the 0x80 bit, counts as having none.
    case fsZeroAttr: return attr == 0 || attr == 0x80;
    case fsReadOnly: return attr & 0x01;
    case fsHidden: return attr & 0x02;
    case fsSysFile: return attr & 0x04;
    case fsVolumeID: return false;
    case fsDirectory: return attr & 0x10;
    case fsArchive: return attr & 0x20;
    case fsCompressed: return attr & 0x800;
    case fsEncrypted: return attr & 0x4000;
  }
  return false;
}

bool AnyPresent(TvroFileAttributes set, uint32_t attr) {
  // Walks the enum from fsZeroAttr to fsEncrypted, so a new attribute must lie inside that range
  // to be tested.
  for (int a = fsZeroAttr; a <= fsEncrypted; ++a) {
    const auto fa = static_cast<TvroFileAttribute>(a);
    if (set.Has(fa) && Present(fa, attr)) return true;
  }
  return false;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

int CompareText(const std::string& a, const std::string& b) {
  return vro::LowerCase(a).compare(vro::LowerCase(b));
}

// < 0, 0, > 0 as `a` sorts before, with or after `b`.
int Compare(const TFileObject& a, const TFileObject& b, TvroSortOptions order) {
  switch (order) {
    case soByName: return CompareText(a.FileName, b.FileName);
    case soByType: return CompareText(Extension(a.FileName), Extension(b.FileName));
    case soByPath: return CompareText(a.Path, b.Path);
    case soBySize: {
      const auto x = static_cast<int32_t>(a.SizeLow), y = static_cast<int32_t>(b.SizeLow);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case soByTime: {
      const auto x = static_cast<int32_t>(a.DosDateTime), y = static_cast<int32_t>(b.DosDateTime);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case soUnsort: break;
  }
  return 0;
}

}  // namespace

// ---- file list -------------------------------------------------------------------------

void TFilesList::Add(std::unique_ptr<TFileObject> obj, TvroSortOptions order) {
  if (order == soUnsort) {
    items_.push_back(std::move(obj));
    return;
  }
  // lower_bound gives the first element that is not less than the new one, so a new entry goes in
  // front of the existing entries with an equal key.
  const auto at = std::lower_bound(items_.begin(), items_.end(), obj,
                                   [order](const auto& x, const auto& y) {
                                     return Compare(*x, *y, order) < 0;
                                   });
  items_.insert(at, std::move(obj));
}

void TFilesList::Sort(TvroSortOptions order) {
  if (order == soUnsort) return;
  // stable_sort keeps the current order among entries that compare equal, such as two files with
  // the same name.
  std::stable_sort(items_.begin(), items_.end(), [order](const auto& x, const auto& y) {
    return Compare(*x, *y, order) < 0;
  });
}

// ---- masks -----------------------------------------------------------------------------

TMultiMask::TMultiMask(const std::vector<std::string>& masks) {
  for (const std::string& m : masks) {
    texts_.push_back(NormalMask(m));
    masks_.emplace_back(texts_.back());
    wild_.push_back(vro::HasWildcards(texts_.back()));
  }
}

TMultiMask TMultiMask::FromMaskString(const std::string& s) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    std::string m = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only leading spaces are removed. An empty part is kept and becomes "*": "*.txt, *.doc,"
    // gives "*.txt", "*.doc" and "", and the last matches everything.
    m.erase(0, m.find_first_not_of(' ') == std::string::npos ? m.size() : m.find_first_not_of(' '));
    list.push_back(m);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return TMultiMask(list);
}

bool TMultiMask::Matches(const std::string& name, bool inOwnFolder) const {
  for (size_t i = 0; i < masks_.size(); ++i)
    if ((inOwnFolder || wild_[i]) && masks_[i].Matches(name)) return true;
  return false;
}

bool TMultiMask::AnyWildcards() const {
  return std::find(wild_.begin(), wild_.end(), true) != wild_.end();
}

void MergeGroupMask(std::vector<std::string>& masks, const std::string& entry) {
  const std::string m = NormalMask(entry);
  for (const std::string& have : masks) {
    if (have == "*" || vro::SameText(have, m)) return;
    // A plain name that a mask of the group already matches adds nothing.
    if (!vro::HasWildcards(m) && vro::HasWildcards(have) && vro::MatchesMask(have, m)) return;
  }
  // A new "*" replaces the whole group, since it takes in every other mask.
  if (m == "*") masks.clear();
  masks.push_back(m);
}

// ---- scanner ---------------------------------------------------------------------------

TvroFileScan::TvroFileScan() {
  // The default callback keeps every accepted entry in the scanner's own list. A replacement
  // Callback sends entries elsewhere and leaves files_ unchanged.
  Callback = [this](TvroFileScan&, const std::string& dir, plat::FileInfo& fd) {
    return AddToOwnList(dir, fd);
  };
}

void TvroFileScan::SetFileSpec(const std::vector<std::string>& entries) {
  fileSpec_ = entries;
  maskString_.clear();
}

void TvroFileScan::SetRootDir(const std::string& dir) { rootDir_ = WithSeparator(dir); }

void TvroFileScan::SetSorted(TvroSortOptions order) {
  sorted_ = order;
  files_.Sort(order);
  // Resorting fires OnFinished again with the same totals, but only when the list has entries.
  if (OnFinished && files_.Count() > 0) OnFinished(*this, filesCount_, filesSize_);
}

void TvroFileScan::SwitchAttribute(TvroFileAttribute a, bool on) {
  if (on)
    Attributes.Include(a);
  else
    Attributes.Exclude(a);
}

bool TvroFileScan::AddToOwnList(const std::string& dir, const plat::FileInfo& info) {
  auto obj = std::make_unique<TFileObject>();
  // A folder entry keeps an empty FileName; its Path is the folder's own path with a trailing
  // separator, as TestEntry passes it.
  if (!info.IsDirectory()) obj->FileName = info.Name;
  obj->Path = dir;
  obj->SizeLow = static_cast<uint32_t>(info.Size);
  obj->SizeHigh = static_cast<uint32_t>(info.Size >> 32);
  obj->Attr = info.Attributes;
  obj->DosDateTime = vro::UnixToDos(info.MTime);
  files_.Add(std::move(obj), sorted_);
  return true;
}

bool vro::PassesAttributeFilter(TvroFileAttributes include, TvroFileAttributes exclude,
                                uint32_t attr) {
  // An entry with the kNotContentIndexed bit passes the include test on that bit alone. The
  // exclude set is checked in every case.
  return ((attr & kNotContentIndexed) || AnyPresent(include, attr)) && !AnyPresent(exclude, attr);
}

bool TvroFileScan::PassesAttributes(uint32_t attr) const {
  return vro::PassesAttributeFilter(Attributes, AttributesEx, attr);
}

void TvroFileScan::Execute() {
  files_.Clear();
  filesCount_ = 0;
  filesSize_ = 0;
  *cancel_ = false;
  if (!RecurseDirs) {
    ScanFolder({}, {});
  } else if (!maskString_.empty()) {
    if (!rootDir_.empty() && vro::DirectoryExists(rootDir_))
      ScanFolder(rootDir_, TMultiMask::FromMaskString(maskString_));
  } else {
    ScanSpecGroups();
  }
  if (OnFinished) OnFinished(*this, filesCount_, filesSize_);
}

// FileSpec entries sharing a folder are scanned together, once. An entry without a
// folder is relative to RootDir when one was set, otherwise to the current folder: never a
// drive's root.
void TvroFileScan::ScanSpecGroups() {
  struct Pending {
    std::string folder, name;
  };
  std::vector<Pending> pending;
  for (const std::string& s : fileSpec_) {
    if (Trimmed(s).empty()) continue;
    Pending sp;
    SplitFileEntry(s, sp.folder, sp.name);
    // Filling an empty folder before grouping lets "a.txt" share a group with an entry that names
    // RootDir explicitly.
    if (sp.folder.empty()) sp.folder = rootDir_.empty() ? vro::CurrentFolder() : rootDir_;
    pending.push_back(std::move(sp));
  }
  // fileSpec_ is refilled below only with the groups a cancel kept from running, so the next
  // Execute scans just those.
  fileSpec_.clear();
  size_t next = 0;
  std::vector<bool> done(pending.size(), false);
  while (next < pending.size() && !*cancel_) {
    const std::string folder = pending[next].folder;
    std::vector<std::string> masks = {NormalMask(pending[next].name)};
    for (size_t k = next + 1; k < pending.size(); ++k) {
      // Later entries in the same folder, compared by the platform's rules for path names, join
      // this group and are marked done so they are not scanned twice.
      if (done[k] || !plat::PathNamesEqual(pending[k].folder, folder)) continue;
      MergeGroupMask(masks, pending[k].name);
      done[k] = true;
    }
    done[next] = true;
    while (next < pending.size() && done[next]) ++next;
    // rootDir_ takes each group's folder in turn, so after the scan it holds the last folder
    // scanned.
    rootDir_ = folder;
    if (OnRootDirChange) OnRootDirChange(*this, folder);
    ScanFolder(folder, TMultiMask(masks));
  }
  // A cancelled scan leaves the groups it did not reach.
  for (size_t k = 0; k < pending.size(); ++k)
    if (!done[k]) fileSpec_.push_back(pending[k].folder + pending[k].name);
}

void TvroFileScan::ScanFolder(const std::string& folder, const TMultiMask& masks) {
  if (folder.empty()) {
    WalkSpecsFlat();
  } else if (ScanOptions == soScanDrvs) {
    for (const std::string& drive : ScanDrives()) {
      if (*cancel_) return;
      Walk(drive, masks);
    }
  } else {
    Walk(folder, masks);
  }
}

// Pre-order walk with an explicit stack of open folders, so that depth costs no call stack.
// Links and junctions are never entered; a group of plain names stays in its own folder.
void TvroFileScan::Walk(const std::string& top, const TMultiMask& masks) {
  struct Frame {
    std::string dir;  // with a trailing separator
    std::vector<plat::FileInfo> entries;
    size_t next = 0;
  };
  const bool descend = masks.AnyWildcards();
  std::vector<Frame> stack;
  auto open = [&](const std::string& dir) {
    Frame f;
    f.dir = WithSeparator(dir);
    if (OnRecurseDir) OnRecurseDir(*this, f.dir);
    // A folder that cannot be listed is skipped, although OnRecurseDir has already been told of
    // it.
    if (plat::ListFolder(f.dir, f.entries)) stack.push_back(std::move(f));  // else skipped
  };
  open(top);
  while (!stack.empty()) {
    if (*cancel_) return;
    Frame& f = stack.back();
    if (f.next == f.entries.size()) {
      stack.pop_back();
      continue;
    }
    plat::FileInfo info = f.entries[f.next++];
    // dir is copied because open() pushes onto the stack, and the push can move the frames and
    // invalidate f.
    const std::string dir = f.dir;
    const bool own = stack.size() == 1;
    // Links are tested only with IncludeLinks and are never entered. Otherwise OnLinkSkipped hears
    // only of the links the masks would select.
    if (info.IsLink()) {
      if (IncludeLinks)
        TestEntry(dir, info, &masks, own);
      else if (OnLinkSkipped && masks.Matches(info.Name, own))
        OnLinkSkipped(*this, dir + info.Name);
      continue;
    }
    TestEntry(dir, info, &masks, own);
    if (ProcessMessages) ProcessMessages();
    if (!info.IsDirectory() || !descend) continue;
    if ((info.Attributes & plat::faHidden) && !IncludeHiddenDirs) continue;
    // Depth counts open frames. With MaxDepth 0 no subfolder is opened; with MaxDepth 2 the top
    // folder and two levels below it are listed.
    if (static_cast<int32_t>(stack.size()) > MaxDepth) {
      if (OnDepthLimit) OnDepthLimit(*this, dir + info.Name);
      continue;
    }
    open(dir + info.Name);
  }
}

// RecurseDirs off: each FileSpec entry is a pattern over its own folder only.
void TvroFileScan::WalkSpecsFlat() {
  for (const std::string& entry : fileSpec_) {
    if (*cancel_) return;
    if (Trimmed(entry).empty()) continue;
    std::string folder, name;
    SplitFileEntry(entry, folder, name);
    if (folder.empty()) folder = vro::CurrentFolder();
    const vro::TInternalMask mask(NormalMask(name));
    std::vector<plat::FileInfo> entries;
    if (!plat::ListFolder(folder, entries)) continue;
    std::vector<plat::FileInfo> hits;
    for (const plat::FileInfo& e : entries) {
      if (!mask.Matches(e.Name)) continue;
      // Links are filtered here, before TestEntry applies the attribute filter to the rest.
      if (!e.IsLink() || IncludeLinks)
        hits.push_back(e);
      else if (OnLinkSkipped)
        OnLinkSkipped(*this, WithSeparator(folder) + e.Name);
    }
    if (hits.empty()) continue;
    // Fires only for folders that have at least one matching entry.
    if (OnRootDirChange) OnRootDirChange(*this, folder);
    for (plat::FileInfo& e : hits) {
      if (*cancel_) return;
      TestEntry(folder, e, nullptr, true);
    }
  }
}

void TvroFileScan::TestEntry(const std::string& dir, plat::FileInfo& info, const TMultiMask* masks,
                             bool inOwnFolder) {
  // A link met with IncludeLinks is judged by its other attributes.
  if (!PassesAttributes(info.Attributes & ~uint32_t(plat::faReparsePoint))) return;
  const bool haveCallback = UpdateList && static_cast<bool>(Callback);
  if (info.IsDirectory()) {
    // Folders bypass the masks and the counters: they reach Callback with a trailing separator and
    // are never counted.
    if (haveCallback) Callback(*this, WithSeparator(dir + info.Name), info);
    return;
  }
  if (masks && !masks->Matches(info.Name, inOwnFolder)) return;
  if (haveCallback) {
    // When Callback returns false the file is rejected: it is neither counted nor reported to
    // OnScanFile.
    if (!Callback(*this, dir, info)) return;
    ++filesCount_;
    filesSize_ += static_cast<int64_t>(info.Size);
    if (OnScanFile) OnScanFile(*this, info.Name, filesCount_, filesSize_);
    return;
  }
  // Without UpdateList or a Callback, files are only counted and summed, and the list is left as
  // it was.
  ++filesCount_;
  filesSize_ += static_cast<int64_t>(info.Size);
}
