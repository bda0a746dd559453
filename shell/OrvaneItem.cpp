/*
 * Archive members as shell items: TOrvaneItem holds one member's column values, and its file and
 * folder subclasses fill them from the plug-in's compressed file or from NBCache, keyed by archive
 * name and WholePath. CompFile supplies that compressed file: the folder's shared one when there
 * is one, else one the item opens itself and closes in its destructor. The column, sort and
 * category answers read only the stored fields, and the category numbers are the codes
 * OrvaneCategoryName turns into titles. Whether an archive takes changes comes from its extension
 * alone and decides both the shell attributes and whether comments are read.
 */
#include "shell/OrvaneItem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "common/Platform.h"
#include "common/Utils.h"
#include "shell/PluginManager.h"
#include "shell/bCaching.h"

namespace {

constexpr uint32_t kFileAttrs = 0x41;            // SFGAO_CANCOPY | SFGAO_HASPROPSHEET
constexpr uint32_t kFileAttrsModifiable = 0x73;  // + SFGAO_CANMOVE, CANRENAME, CANDELETE
constexpr uint32_t kFolderAttrs = 0xA8000041;
constexpr uint32_t kFolderAttrsModifiable = 0xA8000173;  // + SFGAO_DROPTARGET

// Only ASCII letters change, whatever the locale, so ".ZIP" matches ".zip" in
// IsReadOnlyArchiveType.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

template <class T>
int Sign(T a, T b) {
  // Uses only operator<, so the result is -1, 0 or 1 for any ordered type; a NaN date compares
  // equal to anything.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Text comparison of the columns that hold texts: case-sensitive, as the folder sorts them.
int CompareText(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string SizeText(uint32_t size, bool folder) {
  // Folders are stored with size 0, so their size columns stay blank; a file of size 0 shows "0".
  if (size == 0) return folder ? "" : "0";
  return plat::FormatSize(size);
}

// The fields the cache keeps, which carry the same names in items and cache records.
template <class From, class To>
void CopyCachedFields(const From& f, To& t) {
  // One template serves both directions (item to cache record and back), so a field added to this
  // list reaches both.
  t.Root = f.Root;
  t.ImageIndex = f.ImageIndex;
  t.FileName = f.FileName;
  t.FileType = f.FileType;
  t.CompressedSize = f.CompressedSize;
  t.UncompressedSize = f.UncompressedSize;
  t.Date = f.Date;
  t.FileReadOnly = f.FileReadOnly, t.FileHidden = f.FileHidden;
  t.FileArchive = f.FileArchive, t.FileSystem = f.FileSystem;
  t.Comment = f.Comment;
  t.Method = f.Method;
  t.Ratio = f.Ratio;
  t.Crc = f.Crc;
}

TNBCachedItem ToCached(const TOrvaneItem& i) {
  TNBCachedItem c;
  CopyCachedFields(i, c);
  if (i.IsFolder()) c.Cookie = i.Cookie;  // only folders keep the member that revealed them
  return c;
}

void FromCached(const TNBCachedItem& c, TOrvaneItem& i) {
  CopyCachedFields(c, i);
  // A file keeps the Cookie LoadFromArchive just set from its index; a folder takes the cached
  // one.
  if (i.IsFolder()) i.Cookie = c.Cookie;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
  // The year is shifted to start in March so February's leap day comes last; for the first day
  // counted, y is 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Monday 1 ... Sunday 7.
int IsoWeekday(int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1; }

int IsoWeeksInYear(int year) {
  const int jan1 = IsoWeekday(DaysFromCivil(year, 1, 1));
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 53 weeks when January 1 is a Thursday, or a Wednesday in a leap year; otherwise 52.
  return jan1 == 4 || (leap && jan1 == 3) ? 53 : 52;
}

// ISO 8601 week number of a calendar date (weeks begin on Monday; week 1 holds the year's
// first Thursday). Computed, not formatted: not every C runtime knows strftime's %V.
int IsoWeek(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);
  const int ordinal = static_cast<int>(days - DaysFromCivil(year, 1, 1)) + 1;
  // A Friday that is January 1 gives (1-5+10)/7 = 0, so it counts as the last week of the year
  // before; a Monday December 31 in a 52-week year gives (365-1+10)/7 = 53, which becomes week 1.
  const int week = (ordinal - IsoWeekday(days) + 10) / 7;
  if (week < 1) return IsoWeeksInYear(year - 1);
  return week > IsoWeeksInYear(year) ? 1 : week;
}

// The date category: 1 today, 2 yesterday, 7 earlier this week, "<weeks>7" earlier this month,
// "<months>31" earlier this year, "<years>255" before; a date ahead of now gives what the
// differences give.
int DateCategory(double date) {
  // Compares calendar fields, not elapsed time: a December date seen in January has years = 1 and
  // becomes "1255", "Last Year", though only days passed.
  const plat::LocalTime now = plat::Now();
  const plat::LocalTime it = plat::FromDateTime(date);
  const int years = now.Year - it.Year, months = now.Month - it.Month;
  const int weeks = IsoWeek(now.Year, now.Month, now.Day) - IsoWeek(it.Year, it.Month, it.Day);
  const int days = now.Day - it.Day;
  std::string text;
  // Within one ISO week a day two or more back is 7; a later day in the same week returns its
  // negative difference, such as -2.
  if (years != 0)
    text = std::to_string(years) + "255";
  else if (months != 0)
    text = std::to_string(months) + "31";
  else if (weeks != 0)
    text = std::to_string(weeks) + "7";
  else if (days == 0)
    return 1;
  else if (days == 1)
    return 2;
  else
    return days > 1 ? 7 : days;
  try {
    // std::stoi throws when the text exceeds int, giving 0, which OrvaneCategoryName titles "0
    // Days Ago".
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

int SizeCategory(uint32_t size) {
  // Bounds are exclusive: 50000 bytes is category 1, 50001 is category 2.
  if (size > 10000000) return 6;
  if (size > 5000000) return 5;
  if (size > 1000000) return 4;
  if (size > 100000) return 3;
  if (size > 50000) return 2;
  return 1;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return plat::IncludeBackslash(folder) + name;
}

}  // namespace

bool IsReadOnlyArchiveType(const std::string& ext) {
  static const char* const kReadOnly[] = {".arc", ".ace", ".arj", ".gz", ".rar", ".zoo"};
  const std::string e = LowerAscii(ext);
  return std::any_of(std::begin(kReadOnly), std::end(kReadOnly), [&](const char* r) { return e == r; });
}

// ---- TOrvaneItem ------------------------------------------------------------------

TOrvaneItem::~TOrvaneItem() {
  // Only an archive the item opened itself in CompFile is closed; a folder's shared file is left
  // alone, and the plug-in's exceptions are swallowed here.
  if (!ownFile_) return;
  try {
    ownFile_->CloseArchive();
  } catch (...) {
  }
}

void TOrvaneItem::Publish(TPropertyFiler& f) {
  TNameSpaceItem::Publish(f);
  f.Boolean("ValidObject", ValidObject);
  f.AnsiString("Root", Root);
  f.Integer("ImageIndex", ImageIndex);
  f.WideString("FileName", FileName);
  f.WideString("FileType", FileType);
  f.Unsigned("CompressedSize", CompressedSize);
  f.Unsigned("UncompressedSize", UncompressedSize);
  f.Date("Date", Date);
  f.Boolean("FileReadOnly", FileReadOnly);
  f.Boolean("FileHidden", FileHidden);
  f.Boolean("FileArchive", FileArchive);
  f.Boolean("FileSystem", FileSystem);
  f.WideString("Comment", Comment);
  f.WideString("Method", Method);
  f.WideString("Ratio", Ratio);
  f.WideString("Crc", Crc);
  f.Integer("Cookie", Cookie);
  f.AnsiString("ArchiveName", ArchiveName);
  f.WideString("WholePath", WholePath);
}

void TOrvaneItem::SetFolder(IOrvaneFolder* folder) {
  folder_ = folder;
  if (folder_) ArchiveName = plat::ExcludeBackslash(folder_->ArchiveFileName());
}

bool TOrvaneItem::Modifiable() const { return !IsReadOnlyArchiveType(orv::FileExtension(ArchiveName)); }

IBaseCompressedFile* TOrvaneItem::CompFile() const {
  // The folder's shared file wins; the item's own file is made only when there is none, and then
  // once, kept in ownFile_ for later calls.
  if (folder_)
    if (IBaseCompressedFile* f = folder_->FolderCompressedFile()) return f;
  if (ownFile_) return ownFile_.Get();
  ownPlugin_ = GetPluginForFile(ArchiveName);
  if (!ownPlugin_) return nullptr;
  plat::ComRef<IBaseCompressedFile> file;
  const plat::BStr name(FileName);
  ownPlugin_->CreateCompressedFile(name.get(), file.Put());
  if (!file) return nullptr;
  const plat::BStr archive(ArchiveName);
  file->OpenArchive(archive.get());
  ownFile_ = std::move(file);
  return ownFile_.Get();
}

std::string TOrvaneItem::ArchiveNameOf(IBaseCompressedFile& file) const {
  plat::BStr name;
  file.GetArchiveName(name.out());
  return name.str();
}

void TOrvaneItem::ReadMemberDetails(IBaseCompressedFile& file, int32_t index) {
  file.GetDate(index, &Date);
  uint8_t ro = 0, hidden = 0, archive = 0, system = 0;
  file.GetAttributes(index, &ro, &hidden, &archive, &system);
  FileReadOnly = ro, FileHidden = hidden, FileArchive = archive, FileSystem = system;
  plat::BStr text;
  // Comments are read only for archive types that take changes; for the others Comment keeps its
  // value.
  if (Modifiable()) {
    file.GetComment(index, text.out());
    Comment = text.str();
  }
  file.GetMethod(index, text.out());
  Method = text.str();
  file.GetRatio(index, text.out());
  Ratio = text.str();
  file.GetCrc(index, text.out());
  Crc = text.str();
}

bool TOrvaneItem::RenameMember(const std::string& oldPath, const std::string& newPath,
                               const std::string& newName) {
  // Renaming needs the folder's compressed file; an item with only its own file refuses and
  // changes nothing.
  IBaseCompressedFile* file = folder_ ? folder_->FolderCompressedFile() : nullptr;
  if (!file) return false;
  const plat::BStr from(oldPath), to(newPath);
  file->RenameFile(from.get(), to.get());
  FileName = newName;
  // Reloading under the new name moves WholePath, so the member is looked up in the cache under
  // its new key and read from the archive on a miss.
  LoadFromArchive(Cookie, newName, folder_->ArchiveFolderPath());
  return true;
}

std::string TOrvaneItem::GetItemDetail(int column) const {
  switch (column) {
    case 0: return GetDisplayName(0);
    case 1: return IsFolder() ? "Folder" : FileType;
    case 2: return SizeText(CompressedSize, IsFolder());
    case 3: return SizeText(UncompressedSize, IsFolder());
    case 4: return plat::FormatShortDate(Date);
    case 5: {
      std::string a;
      // Letters follow in the order A, R, H, S, so an archived read-only member shows "AR".
      if (FileArchive) a += 'A';
      if (FileReadOnly) a += 'R';
      if (FileHidden) a += 'H';
      if (FileSystem) a += 'S';
      return a;
    }
    case 6: return Comment;
    case 7: return Method;
    case 8: return Ratio;
    case 9: return Crc;
    default: return {};
  }
}

int16_t TOrvaneItem::CompareItems(int column, const TNameSpaceItem& otherItem) const {
  const auto* other = dynamic_cast<const TOrvaneItem*>(&otherItem);
  if (!other) return TNameSpaceItem::CompareItems(column, otherItem);
  // Folders sort before files whatever the column.
  if (IsFolder() != other->IsFolder()) return IsFolder() ? -1 : 1;
  int r = 0;
  switch (column) {
    case 0: r = CompareText(GetDisplayName(0), other->GetDisplayName(0)); break;
    case 1: r = CompareText(FileType, other->FileType); break;
    case 2: r = Sign(CompressedSize, other->CompressedSize); break;
    case 3: r = Sign(UncompressedSize, other->UncompressedSize); break;
    case 4: r = Sign(other->Date, Date); break;  // the newer first
    // Attributes get no order of their own and fall to the name tie-break below.
    case 5: r = 0; break;
    case 6: r = CompareText(Comment, other->Comment); break;
    case 7: r = CompareText(Method, other->Method); break;
    case 8: r = CompareText(Ratio, other->Ratio); break;
    case 9: r = CompareText(Crc, other->Crc); break;
    default: r = CompareText(GetItemDetail(column), other->GetItemDetail(column)); break;
  }
  // Equal values are broken by name, and equal names (column 0) by type.
  if (r == 0)
    r = column != 0 ? CompareText(GetDisplayName(0), other->GetDisplayName(0))
                    : CompareText(FileType, other->FileType);
  return static_cast<int16_t>(r);
}

int TOrvaneItem::GetIconIndex(uint32_t, uint32_t& iconFlags) const {
  iconFlags = 0;
  return ImageIndex;
}

int TOrvaneItem::GetCategory(int categorizer) const {
  switch (categorizer) {
    case 0: {
      const std::string name = GetDisplayName(0);
      // A name's first letter, in either case, gives 1 to 26; anything else gives 0, which the
      // folder titles "Other".
      const char c = name.empty() ? 0 : name[0];
      if (c >= 'a' && c <= 'z') return c - 'a' + 1;
      if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
      return 0;
    }
    case 2: return IsFolder() ? 7 : SizeCategory(CompressedSize);
    case 3: return IsFolder() ? 7 : SizeCategory(UncompressedSize);
    case 4: return DateCategory(Date);
    default: return 0;
  }
}

// ---- files ------------------------------------------------------------------------

uint32_t TOrvaneFileItem::GetAttributes() const { return Modifiable() ? kFileAttrsModifiable : kFileAttrs; }

std::string TOrvaneFileItem::GetStorageType() const {
  const plat::LocalTime t = plat::FromDateTime(Date);
  char time[16];
  std::snprintf(time, sizeof time, "%02d%s%02d", t.Hour, plat::TimeSeparator().c_str(), t.Minute);
  return FileType + "\r\nDate Modified: " + plat::FormatShortDate(Date) + " " + time +
         "\r\nSize: " + plat::FormatSize(UncompressedSize);
}

void TOrvaneFileItem::LoadFromArchive(int32_t index, const std::string& name, const std::string& root) {
  // Set first so Cookie holds the index even when no compressed file is found.
  Cookie = index;
  IBaseCompressedFile* file = CompFile();
  if (!file) return;
  const std::string archive = ArchiveNameOf(*file);
  WholePath = archive + "\\" + root + "\\" + name;
  TNBCachedItem cached;
  // A cache hit replaces the column values, FileName and Root included, and skips every plug-in
  // call.
  if (NBCache().Load(archive, WholePath, cached)) {
    FromCached(cached, *this);
    return;
  }
  file->GetImageIndex(index, &ImageIndex);
  plat::BStr type;
  file->GetFileType(index, type.out());
  FileType = type.str();
  file->GetCompressedSize(index, &CompressedSize);
  file->GetUncompressedSize(index, &UncompressedSize);
  ReadMemberDetails(*file, index);
  FileName = name;
  Root = root;
  NBCache().Store(archive, WholePath, ToCached(*this));
}

bool TOrvaneFileItem::Rename(const std::string& newName) {
  const std::string folder = folder_ ? folder_->ArchiveFolderPath() : std::string();
  // The old path joins the folder's path and the current name; newName is passed both as the new
  // path and as the new name.
  return RenameMember(JoinPath(folder, FileName), newName, newName);
}

bool TOrvaneFileItem::GetContents(std::string& bytes) const {
  // Names come from an item identifier: a component ".." could lead the read elsewhere.
  const std::string member = JoinPath(Root, FileName);
  // Each backslash-separated component is checked, the last one too since the loop runs while at
  // <= size: "a\..\b" is refused, "a\..b" is not.
  for (size_t at = 0; at <= member.size();) {
    const size_t end = std::min(member.find('\\', at), member.size());
    if (member.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  IBaseCompressedFile* file = CompFile();
  if (!file) return false;
  // A folder of its own for this extraction, removed once the bytes are read.
  const std::string work = plat::CreateWorkFolder();
  if (work.empty()) return false;
  const plat::BStr fileSpec(member), dest(work);
  file->Extract(fileSpec.get(), dest.get(), 0, plat::kOverwriteAlways);
  std::string path = work + member;
#ifndef _WIN32
  // Member paths use backslashes; other systems need slashes to open the extracted copy.
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  std::ifstream in(path, std::ios::binary);
  const bool ok = static_cast<bool>(in);
  if (ok) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  // The work folder is removed whether or not the file could be read; bytes is left untouched when
  // it could not.
  plat::RemoveWorkFolder(work);
  return ok;
}

// ---- folders ----------------------------------------------------------------------

uint32_t TOrvaneFolderItem::GetAttributes() const {
  return Modifiable() ? kFolderAttrsModifiable : kFolderAttrs;
}

void TOrvaneFolderItem::LoadFromArchive(int32_t index, const std::string& name, const std::string& root) {
  try {  // a folder that cannot be loaded keeps what it had
    Cookie = index;
    IBaseCompressedFile* file = CompFile();
    if (!file) return;
    const std::string archive = ArchiveNameOf(*file);
    // A top-level folder's key is archive\name\, a nested one's archive\root\name\, both ending in
    // a backslash.
    WholePath = root.empty() ? archive + "\\" + name + "\\" : archive + "\\" + root + "\\" + name + "\\";
    TNBCachedItem cached;
    if (NBCache().Load(archive, WholePath, cached)) {
      FromCached(cached, *this);
      return;
    }
    FileType = "Folder";
    ReadMemberDetails(*file, index);
    CompressedSize = UncompressedSize = 0;
    FileName = name;
    // Unlike a file, whose Root is its parent, a folder's Root is its own path inside the archive.
    Root = root.empty() ? name : root + "\\" + name;
    ImageIndex = plat::SystemIconIndex(plat::WindowsFolder());
    NBCache().Store(archive, WholePath, ToCached(*this));
  } catch (...) {
  }
}

bool TOrvaneFolderItem::Rename(const std::string& newName) {
  const std::string folder = folder_ ? folder_->ArchiveFolderPath() : std::string();
  // Both the old and the new path get a trailing backslash, unlike a file's rename.
  return RenameMember(plat::IncludeBackslash(folder) + plat::IncludeBackslash(FileName),
                      plat::IncludeBackslash(newName), newName);
}

namespace {
// Atomic so a creator set on one thread is seen by items on others; null until
// SetOrvaneFolderCreator runs, and then CreateFolderExtension returns null.
std::atomic<TOrvaneFolderCreator> folderCreator{nullptr};
}  // namespace

void SetOrvaneFolderCreator(TOrvaneFolderCreator creator) { folderCreator = creator; }

TNameSpaceExtension* TOrvaneFolderItem::CreateFolderExtension() const {
  const TOrvaneFolderCreator create = folderCreator;
  return create ? create(*this) : nullptr;
}

void RegisterOrvaneItemClasses() {
  // A function-local static runs the registration once, even when several threads call at the same
  // time.
  static const bool once = [] {
    nse::RegisterItemClass("TOrvaneFileItem", [] { return std::make_unique<TOrvaneFileItem>(); });
    nse::RegisterItemClass("TOrvaneFolderItem", [] { return std::make_unique<TOrvaneFolderItem>(); });
    return true;
  }();
  (void)once;
}
